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

/** Where the first copyXmlToBinary blob starts in the data and how many bytes
    it takes (header, text and closing zero byte); size 0 when there is none. */
std::pair<size_t, size_t> findXmlBlobRange (const juce::MemoryBlock& data)
{
    static constexpr char magic[] = { 'V', 'C', '2', '!' };
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    for (size_t offset = 0; offset + 8 < size; ++offset)
    {
        if (std::memcmp (bytes + offset, magic, sizeof (magic)) != 0)
            continue;

        if (juce::AudioProcessor::getXmlFromBinary (bytes + offset, (int) (size - offset)) == nullptr)
            continue;

        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + offset + 4);
        return { offset, std::min (8 + length + 1, size - offset) };
    }

    return { 0, 0 };
}

/** The first copyXmlToBinary blob ("VC2!", length, XML text) in the data. */
std::unique_ptr<juce::XmlElement> findXmlBlob (const juce::MemoryBlock& data)
{
    const auto [offset, length] = findXmlBlobRange (data);

    if (length == 0)
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (data.getData()) + offset,
                                                   (int) (data.getSize() - offset));
}

std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        throw HostError ("cannot read preset " + path + ": no such file");

    if (file.getSize() > (1 << 20))
        throw HostError (path + " is larger than 1 MiB: not a preset");

    auto xml = juce::parseXML (file);

    if (xml == nullptr || ! xml->hasTagName ("State"))
        throw HostError (path + " is not a Vendrel preset (no <State> document)");

    return xml;
}

} // namespace

juce::MemoryBlock hostStateWithPreset (const juce::MemoryBlock& hostState, const juce::File& presetFile)
{
    return hostStateWithPreset (hostState, *readPresetDocument (presetFile), presetFile);
}

juce::MemoryBlock hostStateWithPreset (const juce::MemoryBlock& hostState, const juce::XmlElement& presetDocument,
                                       const juce::File& presetFile)
{
    auto preset = std::make_unique<juce::XmlElement> (presetDocument);
    auto document = hostStateDocument (hostState);
    auto* component = document != nullptr ? document->getChildByName (componentStateTag) : nullptr;
    juce::MemoryBlock componentState;

    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        throw HostError ("the hosted plug-in's state holds no component state");

    const auto [offset, size] = findXmlBlobRange (componentState);

    if (size == 0)
        throw HostError ("the hosted plug-in's state is not JUCE XML");

    // Keep the editor attributes of the current state: a preset holds none.
    const auto current = juce::AudioProcessor::getXmlFromBinary (juce::addBytesToPointer (componentState.getData(), offset), (int) size);
    preset->deleteAllChildElementsWithTagName ("Attributes");
    auto* attributes = preset->createNewChildElement ("Attributes");

    if (const auto* currentAttributes = current->getChildByName ("Attributes"))
        for (int i = 0; i < currentAttributes->getNumAttributes(); ++i)
            attributes->setAttribute (currentAttributes->getAttributeName (i), currentAttributes->getAttributeValue (i));

    attributes->setAttribute ("preset", presetFile.getFullPathName());
    attributes->setAttribute ("dirty", 0);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*preset, blob);

    // The plug-in's blob is followed by JUCE's own data (bypass), kept as it was.
    juce::MemoryBlock replaced;
    replaced.append (componentState.getData(), offset);
    replaced.append (blob.getData(), blob.getSize());
    replaced.append (juce::addBytesToPointer (componentState.getData(), offset + size), componentState.getSize() - offset - size);

    component->deleteAllTextElements();
    component->addTextElement (replaced.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*document, result);
    return result;
}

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
