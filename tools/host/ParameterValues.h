#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vendrel::host
{

/** The display texts of every value of a discrete parameter with at most
    maxValues values, lowest first; empty for continuous parameters. */
juce::StringArray discreteValueTexts (const juce::AudioProcessorParameter& parameter, int maxValues = 256);

/** The number in a parameter text such as "40", "-12.5 dB" or "50%" (an
    optional unit after the number is ignored), or nullopt for text that is not
    a number. */
std::optional<double> parseNumber (const juce::String& text);

/** The normalised value for a value given in the parameter's own units or
    texts: a number within the parameter's range for continuous parameters, one
    of the value texts for discrete ones (case-insensitive), and also
    on/off/true/false/yes/no/1/0 for two-valued ones. Throws HostError naming
    the parameter by displayId when the text is not a valid value. */
float normalisedValueFor (const juce::AudioProcessorParameter& parameter,
                          const juce::String& text,
                          const juce::String& displayId);

} // namespace vendrel::host
