#include "PluginState.h"

#include "HostError.h"

#include "core/PresetFiles.h"
#include "core/RegularFile.h"
#include "core/StateBlob.h"

#include <optional>

namespace vendrel::host
{
namespace
{

constexpr auto hostStateTag = "VST3PluginState";
constexpr auto componentStateTag = "IComponent";

/** The largest plug-in state read back: the plug-in's own limit on its XML
    text, plus room for JUCE's private data and a VST2-compatible header. */
constexpr size_t maximumComponentBytes = bk::StateBlob::maximumTextBytes + (64 << 10);

/** A host state holds the component and controller states in base-64 text,
    a third larger than the bytes. */
constexpr size_t maximumHostStateBytes = 3 * maximumComponentBytes;

/** The bytes of JUCE's base-64 text ("size.characters"), or nothing when
    the text is not such or its size is larger than the characters can hold
    or than `maximumBytes`. JUCE's own decoder allocates whatever size the
    text claims before reading a character. */
std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text, size_t maximumBytes)
{
    const auto trimmed = text.trim();
    const auto dot = trimmed.indexOfChar ('.');

    if (dot <= 0 || dot > 10 || ! trimmed.substring (0, dot).containsOnly ("0123456789"))
        return std::nullopt;

    const auto claimed = (size_t) trimmed.substring (0, dot).getLargeIntValue();
    const auto characters = (size_t) (trimmed.length() - dot - 1);

    if (claimed > maximumBytes || claimed > (characters * 6) / 8 + 1)
        return std::nullopt;

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (trimmed))
        return std::nullopt;

    return bytes;
}

/** The host's state document, read by the plug-in's guarded reader, with
    every base-64 child checked before JUCE's VST3 host decodes it. */
std::unique_ptr<juce::XmlElement> hostStateDocument (const juce::MemoryBlock& state)
{
    auto xml = bk::StateBlob::readXmlBlob (state.getData(), state.getSize(), maximumHostStateBytes);

    if (xml == nullptr || ! xml->hasTagName (hostStateTag))
        return nullptr;

    for (auto* child : xml->getChildIterator())
    {
        for (auto* grandchild : child->getChildIterator())
            if (! grandchild->isTextElement())
                return nullptr;

        if (! decodeBase64 (child->getAllSubText(), maximumComponentBytes).has_value())
            return nullptr;
    }

    return xml;
}

/** Where the first copyXmlToBinary blob starts in the data and how many bytes
    it takes (header, text and closing zero byte); size 0 when there is none.
    The blob starts the data, or follows a short header: only the first few
    places with the magic number are tried. */
std::pair<size_t, size_t> findXmlBlobRange (const juce::MemoryBlock& data)
{
    static constexpr char magic[] = { 'V', 'C', '2', '!' };
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    int candidates = 0;

    for (size_t offset = 0; offset + 8 < size && candidates < 4; ++offset)
    {
        if (std::memcmp (bytes + offset, magic, sizeof (magic)) != 0)
            continue;

        ++candidates;

        if (bk::StateBlob::readXmlBlob (bytes + offset, size - offset, bk::StateBlob::maximumTextBytes) == nullptr)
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

    return bk::StateBlob::readXmlBlob (static_cast<const char*> (data.getData()) + offset,
                                       data.getSize() - offset, bk::StateBlob::maximumTextBytes);
}

} // namespace

std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file)
{
    // Only a regular file is read (a FIFO or a device is never opened for
    // reading), by the plug-in's own reader with its limits.
    const auto read = bk::presets::readPreset (file);
    auto xml = read.state.isValid() ? read.state.createXml() : nullptr;

    if (xml == nullptr)
        throw HostError ("cannot read preset " + file.getFullPathName() + ": " + read.problem);

    return xml;
}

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

    const auto decoded = component != nullptr ? decodeBase64 (component->getAllSubText(), maximumComponentBytes) : std::nullopt;

    if (! decoded.has_value())
        throw HostError ("the hosted plug-in's state holds no component state");

    componentState = *decoded;

    const auto [offset, size] = findXmlBlobRange (componentState);

    if (size == 0)
        throw HostError ("the hosted plug-in's state is not JUCE XML");

    // Keep the editor attributes of the current state: a preset holds none.
    const auto current = bk::StateBlob::readXmlBlob (juce::addBytesToPointer (componentState.getData(), offset), size,
                                                     bk::StateBlob::maximumTextBytes);

    if (current == nullptr)
        throw HostError ("the hosted plug-in's state is not JUCE XML");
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
    auto contents = bk::files::readRegularFile (file, maximumHostStateBytes);

    if (contents.status == bk::files::ReadStatus::tooLarge)
        throw HostError (path + " is larger than " + bk::files::describeByteLimit ((juce::int64) maximumHostStateBytes)
                         + ": not a VST3 plug-in state saved by vendrel-host");

    if (! contents.ok())
        throw HostError ("cannot read state file " + path + ": " + contents.problemText);

    if (hostStateDocument (contents.data) == nullptr)
        throw HostError (path + " is not a VST3 plug-in state saved by vendrel-host");

    return std::move (contents.data);
}

std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState)
{
    const auto document = hostStateDocument (hostState);

    if (document == nullptr)
        return nullptr;

    const auto* component = document->getChildByName (componentStateTag);

    if (component == nullptr)
        return nullptr;

    const auto componentState = decodeBase64 (component->getAllSubText(), maximumComponentBytes);

    if (! componentState.has_value())
        return nullptr;

    return findXmlBlob (*componentState);
}

} // namespace vendrel::host
