/*
 * Connects the numeric IDs a VST3 host sees with the string IDs found in a plug-in's state.
 * ParameterIdMap hashes the IDs once, when it is built, and a number from numericIdOf can then be
 * looked up with stringIdFor.
 */
#include "ParameterIds.h"

namespace vendrel::host
{

juce::uint32 vst3ParamIdFor (const juce::String& stringId)
{
    constexpr juce::uint32 topBit = 1u << 31;
    // The hash is signed, so it is made unsigned before masking: a hash of -1 becomes 0xFFFFFFFF
    // and then 0x7FFFFFFF.
    return static_cast<juce::uint32> (stringId.hashCode()) & ~topBit;
}

std::optional<juce::uint32> numericIdOf (const juce::AudioProcessorParameter& parameter)
{
    const auto* hosted = dynamic_cast<const juce::AudioPluginInstance::HostedParameter*> (&parameter);

    if (hosted == nullptr)
        return std::nullopt;

    // JUCE's VST3 host reports the ParamID as its decimal text.
    const auto text = hosted->getParameterID();

    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    return static_cast<juce::uint32> (text.getLargeIntValue());
}

ParameterIdMap::ParameterIdMap (const juce::XmlElement& pluginState)
{
    // A lambda cannot name itself, so it receives itself as an argument to recurse.
    auto collect = [this] (const juce::XmlElement& element, auto& recurse) -> void
    {
        if (element.hasAttribute ("id"))
        {
            const auto id = element.getStringAttribute ("id");
            // emplace keeps the first string when two share a hash.
            stringIds.emplace (vst3ParamIdFor (id), id);
        }

        for (auto* child : element.getChildIterator())
            recurse (*child, recurse);
    };

    collect (pluginState, collect);
}

juce::String ParameterIdMap::stringIdFor (juce::uint32 numericId) const
{
    const auto found = stringIds.find (numericId);
    return found != stringIds.end() ? found->second : juce::String();
}

} // namespace vendrel::host
