#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

namespace vendrel::host
{

/** The numeric VST3 ParamID that JUCE's VST3 wrapper gives the parameter with
    this string ID: the ID's juce::String hash, with the top bit cleared (the
    wrapper's default Studio One compatible IDs). */
juce::uint32 vst3ParamIdFor (const juce::String& stringId);

/** The numeric VST3 ParamID of a parameter of a hosted VST3 plug-in, or
    nullopt for a parameter that is not a hosted one. */
std::optional<juce::uint32> numericIdOf (const juce::AudioProcessorParameter& parameter);

/** Recovers the string IDs of a JUCE plug-in's parameters from its state.

    Through VST3 a host only sees numeric ParamIDs. A JUCE plug-in's saved state
    (for instance AudioProcessorValueTreeState's <PARAM id="..." value="..."/>
    elements) names its parameters by string ID; hashing every "id" attribute in
    the state the way the wrapper does and matching the hashes to the numeric
    IDs gives back the string IDs. Works for any plug-in whose state is XML. */
class ParameterIdMap
{
public:
    ParameterIdMap() = default;
    explicit ParameterIdMap (const juce::XmlElement& pluginState);

    /** The string ID whose hash is this numeric ID, or an empty string. */
    juce::String stringIdFor (juce::uint32 numericId) const;

private:
    std::map<juce::uint32, juce::String> stringIds;
};

} // namespace vendrel::host
