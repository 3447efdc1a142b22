#include "core/StateBlob.h"

namespace bk::StateBlob
{

namespace
{
    constexpr juce::uint32 magicNumber = 0x21324356;
    constexpr int headerSize = 8;

    /** True when the element nesting of `xml` stays within `limit`. The parser
        and the tree conversion both recurse per level, so deeper text is
        refused before it reaches them. */
    bool nestingWithinLimit (const juce::String& xml, int limit)
    {
        int depth = 0;

        for (auto p = xml.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p != '<')
                continue;

            const auto next = *(p + 1);

            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > limit)
                return false;
        }

        return true;
    }
}

juce::MemoryBlock write (const juce::ValueTree& state)
{
    juce::MemoryBlock blob;

    if (auto xml = state.createXml())
    {
        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        const auto textBytes = text.getNumBytesAsUTF8();

        juce::MemoryOutputStream out (blob, false);
        out.writeInt ((int) magicNumber);
        out.writeInt ((int) textBytes);
        out.write (text.toRawUTF8(), textBytes);
        out.writeByte (0);
    }

    return blob;
}

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + headerSize,
                                              juce::jmin (sizeInBytes - headerSize, length));

    if (! nestingWithinLimit (text, maximumNestingDepth))
        return {};

    const auto xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->hasTagName ("State"))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

} // namespace bk::StateBlob
