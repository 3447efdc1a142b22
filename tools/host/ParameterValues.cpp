/*
 * Converts between parameter texts and normalised values from 0 to 1. normalisedValueFor asks
 * discreteValueTexts for a list of value texts and matches against it if there is one; otherwise
 * it treats the text as a number. A discrete parameter with more than maxValues steps has no list,
 * so it takes the numeric path too.
 */
#include "ParameterValues.h"

#include "HostError.h"

#include <cmath>
#include <cstdlib>

namespace vendrel::host
{
namespace
{

bool isContinuous (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
}

std::optional<float> toggleValueFor (const juce::String& text)
{
    static const juce::StringArray onTexts { "on", "true", "yes", "1" };
    static const juce::StringArray offTexts { "off", "false", "no", "0" };

    if (onTexts.contains (text, true))
        return 1.0f;

    if (offTexts.contains (text, true))
        return 0.0f;

    return std::nullopt;
}

float discreteValueFor (const juce::StringArray& texts,
                        const juce::String& text,
                        const juce::String& displayId)
{
    const auto index = texts.indexOf (text, true);

    // Mirrors the even spacing used in discreteValueTexts: with three texts, a match at index 1
    // gives 1 / 2 = 0.5. A single text gives 0, which avoids dividing by zero.
    if (index >= 0)
        return texts.size() > 1 ? (float) index / (float) (texts.size() - 1) : 0.0f;

    // Tried only after the parameter's own texts, so those win: if they are "1" and "0" in that
    // order, "1" means index 0 and gives 0.
    if (texts.size() == 2)
        if (const auto toggle = toggleValueFor (text))
            return *toggle;

    throw HostError ("bad value \"" + text + "\" for " + displayId
                     + ": expected one of " + texts.joinIntoString (", "));
}

float continuousValueFor (const juce::AudioProcessorParameter& parameter,
                          const juce::String& text,
                          const juce::String& displayId)
{
    const auto number = parseNumber (text);

    if (! number.has_value())
        throw HostError ("bad value \"" + text + "\" for " + displayId + ": expected a number");

    // The range comes from the display texts at both ends. If either is not a finite number, such
    // as "-inf dB", the range check is skipped and only the final clamp applies.
    const auto low = parseNumber (parameter.getText (0.0f, 1024));
    const auto high = parseNumber (parameter.getText (1.0f, 1024));

    if (low.has_value() && high.has_value())
    {
        const auto lowest = std::min (*low, *high);
        const auto highest = std::max (*low, *high);
        // Allows for rounding in the displayed limits. A range of 20 to 20000 tolerates about
        // 0.02, and a span of 1 or less tolerates 0.000001.
        const auto tolerance = 1.0e-6 * std::max (1.0, highest - lowest);

        if (*number < lowest - tolerance || *number > highest + tolerance)
            throw HostError ("value " + text + " for " + displayId + " is out of range ["
                             + juce::String (lowest) + ", " + juce::String (highest) + "]");
    }

    // The number is passed on without the unit that was typed, so "50%" arrives as 50.
    return juce::jlimit (0.0f, 1.0f, parameter.getValueForText (juce::String (*number)));
}

} // namespace

juce::StringArray discreteValueTexts (const juce::AudioProcessorParameter& parameter, int maxValues)
{
    const auto numValues = parameter.getNumSteps();

    if (isContinuous (parameter) || numValues < 2 || numValues > maxValues)
        return {};

    juce::StringArray texts;

    for (int i = 0; i < numValues; ++i)
        texts.add (parameter.getText ((float) i / (float) (numValues - 1), 1024));

    return texts;
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    // Must stay alive while end is in use, because end points into its buffer.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // An unmoved end means no number was read. The finite check also rejects overflow such as
    // "1e999".
    if (end == utf8.c_str() || ! std::isfinite (value))
        return std::nullopt;

    // Whatever follows the number must be a unit ("dB", "%", "ms"), not more digits or signs.
    const auto rest = juce::String (end).trim();

    if (rest.isNotEmpty() && ! rest.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%"))
        return std::nullopt;

    if (rest.equalsIgnoreCase ("inf") || rest.equalsIgnoreCase ("nan"))
        return std::nullopt;

    return value;
}

float normalisedValueFor (const juce::AudioProcessorParameter& parameter,
                          const juce::String& text,
                          const juce::String& displayId)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        throw HostError ("empty value for " + displayId);

    const auto texts = discreteValueTexts (parameter);

    if (! texts.isEmpty())
        return discreteValueFor (texts, trimmed, displayId);

    return continuousValueFor (parameter, trimmed, displayId);
}

} // namespace vendrel::host
