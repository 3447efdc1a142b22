#include "core/StateBlob.h"

#include <cstring>
#include <limits>

namespace bk::StateBlob
{

namespace
{
    constexpr juce::uint32 magicNumber = 0x21324356;
    constexpr int headerSize = 8;

    /** True when `xml` is plain element markup whose nesting stays within
        `limit`. The parser and the tree conversion both recurse per level, so
        deeper text is refused before it reaches them, and so is a document
        type declaration, whose entities could expand into more markup. */
    bool isShallowPlainMarkup (const juce::String& xml, int limit)
    {
        int depth = 0;
        bool inTag = false, closingTag = false;
        juce::juce_wchar quote = 0, previous = 0;

        for (auto p = xml.getCharPointer(); ! p.isEmpty(); previous = *p, ++p)
        {
            const auto c = *p;

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
                continue;
            }

            if (! inTag)
            {
                if (c != '<')
                    continue;

                const auto next = *(p + 1);

                if (next == '!')
                {
                    // Comments are skipped whole; any other declaration is refused.
                    if (! (*(p + 2) == '-' && *(p + 3) == '-'))
                        return false;

                    const auto end = (p + 4).indexOf (juce::CharPointer_ASCII ("-->"));

                    if (end < 0)
                        return false;

                    p += 4 + end + 2;   // onto the comment's closing '>'
                    continue;
                }

                inTag = true;
                closingTag = (next == '/');

                if (next != '/' && next != '?' && ++depth > limit)
                    return false;

                continue;
            }

            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
            {
                inTag = false;
                if (closingTag || previous == '/')
                    --depth;
            }
        }

        return true;
    }

    /** True when the text holds a processing instruction other than a leading
        XML declaration. JUCE's parser loops forever when text follows one
        inside an element, and nothing this plug-in writes has one. */
    bool hasInnerProcessingInstruction (const juce::String& xml)
    {
        auto body = xml.trimStart();

        if (body.startsWith ("<?"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);

        return body.contains ("<?");
    }

    /** A text cut off inside its last tag, which the lenient parser would still accept. */
    bool isCutOff (const juce::String& xml)
    {
        return ! xml.trimEnd().endsWithChar ('>');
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

    const auto* textStart = static_cast<const char*> (data) + headerSize;
    const auto textBytes = juce::jmin (sizeInBytes - headerSize, length);

    return readText (textStart, (size_t) textBytes);
}

juce::ValueTree readText (const char* utf8, size_t numBytes)
{
    // A length that counts the closing zero byte is accepted.
    while (utf8 != nullptr && numBytes > 0 && utf8[numBytes - 1] == 0)
        --numBytes;

    if (utf8 == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    // The parser walks the text by code points and would run past the end of
    // a broken multi-byte sequence; the validity check stops at a zero byte,
    // so text holding one inside is refused as well.
    if (std::memchr (utf8, 0, numBytes) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return {};

    const auto text = juce::String::fromUTF8 (utf8, (int) numBytes);

    if (isCutOff (text) || hasInnerProcessingInstruction (text) || ! isShallowPlainMarkup (text, maximumNestingDepth))
        return {};

    const auto xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->hasTagName ("State"))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

} // namespace bk::StateBlob
