#include "PluginState.h"

#include "HostError.h"

namespace vendrel::host
{
namespace
{

constexpr auto hostStateTag = "VST3PluginState";
constexpr auto componentStateTag = "IComponent";

std::unique_ptr<juce::XmlElement> hostStateDocument (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (xml == nullptr || ! xml->hasTagName (hostStateTag))
        return nullptr;

    return xml;
}

/** The first copyXmlToBinary blob ("VC2!", length, XML text) in the data. */
std::unique_ptr<juce::XmlElement> findXmlBlob (const juce::MemoryBlock& data)
{
    static constexpr char magic[] = { 'V', 'C', '2', '!' };
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    for (size_t offset = 0; offset + 8 < size; ++offset)
    {
        if (std::memcmp (bytes + offset, magic, sizeof (magic)) != 0)
            continue;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + offset, (int) (size - offset)))
            return xml;
    }

    return nullptr;
}

} // namespace

juce::MemoryBlock saveHostState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

void loadHostState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    if (hostStateDocument (state) == nullptr)
        throw HostError ("not a VST3 plug-in state saved by vendrel-host");

    instance.setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock readStateFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        throw HostError ("cannot read state file " + path + ": no such file");

    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        throw HostError ("cannot read state file " + path);

    if (hostStateDocument (state) == nullptr)
        throw HostError (path + " is not a VST3 plug-in state saved by vendrel-host");

    return state;
}

std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState)
{
    const auto document = hostStateDocument (hostState);

    if (document == nullptr)
        return nullptr;

    const auto* component = document->getChildByName (componentStateTag);

    if (component == nullptr)
        return nullptr;

    juce::MemoryBlock componentState;

    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;

    return findXmlBlob (componentState);
}

} // namespace vendrel::host
