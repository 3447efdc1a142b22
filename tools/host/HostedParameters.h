#pragma once

#include "ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace vendrel::host
{

/** What a host can learn about one parameter of a hosted plug-in. */
struct ParameterDescription
{
    int index = 0;
    std::optional<juce::uint32> numericId;
    juce::String stringId;      ///< empty when the numeric ID could not be resolved
    juce::String name;
    juce::String label;         ///< unit text, e.g. "dB"
    juce::String defaultText;
    juce::String minText, maxText;
    std::optional<double> minValue, maxValue;   ///< when the min/max texts are numbers
    bool discrete = false;
    int numValues = 0;          ///< distinct values of a discrete parameter, 0 when continuous
    juce::StringArray valueTexts;
    bool automatable = true;
    bool isBypass = false;

    /** The string ID when known, else the numeric ID, else "#index". */
    juce::String displayId() const;
};

/** A parameter to set by ID or name, with its value as text. */
struct ParameterSetting
{
    juce::String key;
    juce::String valueText;
};

/** The parameters of a hosted plug-in in host order, with string IDs resolved
    from the plug-in's state. */
class HostedParameters
{
public:
    HostedParameters (juce::AudioPluginInstance& instance, ParameterIdMap ids);

    /** Resolves IDs from the instance's current state. */
    static HostedParameters forInstance (juce::AudioPluginInstance& instance);

    std::vector<ParameterDescription> describe() const;
    ParameterDescription describe (const juce::AudioProcessorParameter& parameter) const;

    /** The string ID when known, else the numeric ID, else "#index". */
    juce::String displayIdOf (const juce::AudioProcessorParameter& parameter) const;

    /** The parameter with this string ID, else this exact name, else this
        numeric ID. Throws HostError when there is none. */
    juce::AudioProcessorParameter& find (const juce::String& key) const;

    /** Sets each parameter from its text, in order, after checking all of them;
        throws HostError (setting nothing) if any key or value is bad. */
    void apply (const std::vector<ParameterSetting>& settings) const;

private:
    juce::String stringIdOf (const juce::AudioProcessorParameter& parameter) const;

    juce::AudioPluginInstance& instance;
    ParameterIdMap ids;
};

} // namespace vendrel::host
