/*
 * Formats parameter values as text with a unit and parses typed text back. The constructor gives
 * JUCE formatValueText for display, and getValueForText runs parseValueText with the same unit, so
 * uncut displayed text reads back as the value rounded to a tenth. Rejected text comes back as
 * nullopt, which getValueForText answers with the current value.
 */
#include "core/UnitFloatParameter.h"

#include <cmath>

namespace bk
{

juce::String formatValueText (float value, const juce::String& unit)
{
    auto rounded = std::round (value * 10.0f) / 10.0f;

    // Negative zero compares equal to zero, so -0.04, which rounds to -0.0, is caught here too.
    if (rounded == 0.0f)
        rounded = 0.0f;   // no "-0.0"

    return juce::String (rounded, 1) + " " + unit;
}

std::optional<float> parseValueText (const juce::String& text, const juce::String& unit)
{
    auto number = text.trim();

    if (unit.isNotEmpty() && number.endsWithIgnoreCase (unit))
        number = number.dropLastCharacters (unit.length()).trimEnd();

    // Checked by hand rather than with strtod, which would follow the host's
    // locale and accept exponents, "inf" and hexadecimal.
    auto remaining = number.getCharPointer();
    juce::String normalised;

    // Takes one sign at most; a second one, or a space after it, is rejected by the loop.
    if (*remaining == '+' || *remaining == '-')
        normalised << (juce::juce_wchar) remaining.getAndAdvance();

    int digits = 0, separators = 0;

    for (; ! remaining.isEmpty(); ++remaining)
    {
        const auto c = *remaining;

        if (c >= '0' && c <= '9')
        {
            ++digits;
            normalised << (juce::juce_wchar) c;
        }
        else if ((c == '.' || c == ',') && ++separators == 1)
        {
            // A comma becomes a point for the conversion below, so "12,5" reads as 12.5. A second
            // separator fails the count and is rejected.
            normalised << '.';
        }
        else
        {
            return std::nullopt;
        }
    }

    // Catches empty text, a lone sign or separator, and a unit without a number.
    if (digits == 0)
        return std::nullopt;

    const auto value = (float) normalised.getDoubleValue();   // locale-independent

    // A very long run of digits can overflow to infinity.
    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}

UnitFloatParameter::UnitFloatParameter (const juce::ParameterID& parameterId, const juce::String& parameterName,
                                        juce::NormalisableRange<float> valueRange, float defaultValue, const juce::String& unitText)
    : juce::AudioParameterFloat (parameterId, parameterName, valueRange, defaultValue,
                                 juce::AudioParameterFloatAttributes().withStringFromValueFunction ([unitText] (float plain, int maximumLength)
                                 {
                                     const auto text = formatValueText (plain, unitText);
                                     // A maximum length of zero or less means no limit.
                                     return maximumLength > 0 ? text.substring (0, maximumLength) : text;
                                 })),
      unit (unitText)
{
}

float UnitFloatParameter::getValueForText (const juce::String& text) const
{
    if (const auto typed = parseValueText (text, unit))
        return convertTo0to1 (*typed);   // snapped into the range

    return convertTo0to1 (get());
}

} // namespace bk
