#include "core/StateBlob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace bk::StateBlob
{

namespace
{
    constexpr juce::uint32 magicNumber = 0x21324356;
    constexpr int headerSize = 8;

    /** True when the bytes are UTF-8 as RFC 3629 defines it: shortest forms
        only, no UTF-16 surrogates, nothing above U+10FFFF, and no zero byte
        (the parser walks the text by code points and stops at one). */
    bool isStrictUtf8 (const unsigned char* bytes, size_t numBytes)
    {
        for (size_t i = 0; i < numBytes;)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra;
            juce::uint32 codePoint, smallest;

            if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
            else return false;

            if (numBytes - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    /** Checks the markup before JUCE's parser sees it and finds what is
        dropped to keep the document within the counts. The parser and the
        tree conversion recurse per level and trust the markup: they loop
        forever on some processing instructions, accept mismatched closing
        tags, and expand entities of a document type. This accepts plain
        element markup only. */
    class MarkupScanner
    {
    public:
        struct Range { size_t start, end; };

        MarkupScanner (const char* textToScan, size_t numBytes) : text (textToScan), size (numBytes) {}

        /** False when the markup is refused. */
        bool scan()
        {
            skipWhitespace();

            if (startsWith ("<?xml") && pos + 5 < size && (isWhitespace (text[pos + 5]) || text[pos + 5] == '?'))
                if (! skipPast ("?>"))
                    return false;

            while (pos < size)
            {
                const auto c = text[pos];

                if (c == '<')
                {
                    if (! readMarkup())
                        return false;
                }
                else if (open.empty())
                {
                    // Outside the root only whitespace (and comments) may appear.
                    if (! isWhitespace (c))
                        return false;

                    ++pos;
                }
                else if (c == '&')
                {
                    if (! readEntity())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }

            return rootClosed && open.empty();
        }

        std::vector<Range> dropped;
        int droppedElements = 0, droppedAttributes = 0;

    private:
        struct OpenElement
        {
            size_t nameStart, nameLength;
            int children = 0;
        };

        static bool isWhitespace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        static bool endsName (char c) noexcept
        {
            return isWhitespace (c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\''
                || c == '&' || c == '?' || c == '!';
        }

        bool startsWith (const char* literal) const noexcept
        {
            const auto length = std::strlen (literal);
            return size - pos >= length && std::memcmp (text + pos, literal, length) == 0;
        }

        bool skipPast (const char* literal) noexcept
        {
            const auto length = std::strlen (literal);

            for (; pos + length <= size; ++pos)
            {
                if (std::memcmp (text + pos, literal, length) == 0)
                {
                    pos += length;
                    return true;
                }
            }

            return false;
        }

        bool skipWhitespace() noexcept
        {
            const auto start = pos;

            while (pos < size && isWhitespace (text[pos]))
                ++pos;

            return pos > start;
        }

        size_t readName() noexcept
        {
            const auto start = pos;

            while (pos < size && ! endsName (text[pos]))
                ++pos;

            return pos - start;
        }

        bool dropping() const noexcept { return dropDepth != noDrop; }

        /** The five predefined entities and character references to a
            character other than zero; nothing else is defined without a
            document type. */
        bool readEntity()
        {
            const auto start = ++pos;

            while (pos < size && pos - start < 12 && text[pos] != ';')
                ++pos;

            if (pos >= size || text[pos] != ';')
                return false;

            const juce::String name (text + start, pos - start);
            ++pos;

            if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos")
                return true;

            if (! name.startsWithChar ('#') || name.length() < 2)
                return false;

            const auto hex = name[1] == 'x';
            const auto digits = name.substring (hex ? 2 : 1);

            if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") || digits.length() > 8)
                return false;

            const auto value = hex ? digits.getHexValue64() : digits.getLargeIntValue();
            return value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
        }

        bool readMarkup()
        {
            if (startsWith ("<!--"))
            {
                pos += 4;
                return skipPast ("-->");
            }

            // Document types, CDATA and processing instructions are refused.
            if (pos + 1 >= size || text[pos + 1] == '!' || text[pos + 1] == '?')
                return false;

            if (text[pos + 1] == '/')
                return readClosingTag();

            return readOpeningTag();
        }

        bool readClosingTag()
        {
            pos += 2;
            const auto nameStart = pos;
            const auto nameLength = readName();
            skipWhitespace();

            if (nameLength == 0 || pos >= size || text[pos] != '>' || open.empty())
                return false;

            const auto& top = open.back();

            if (top.nameLength != nameLength || std::memcmp (text + top.nameStart, text + nameStart, nameLength) != 0)
                return false;

            ++pos;
            open.pop_back();
            elementEnded();
            return true;
        }

        bool readOpeningTag()
        {
            if (rootClosed || (int) open.size() >= maximumNestingDepth)
                return false;

            const auto tagStart = pos++;
            const auto nameStart = pos;
            const auto nameLength = readName();

            if (nameLength == 0)
                return false;

            if (dropping())
            {
                ++droppedElements;
            }
            else if ((! open.empty() && ++open.back().children > maximumChildrenPerElement) || elements >= maximumElements)
            {
                dropStart = tagStart;
                dropDepth = open.size();
                ++droppedElements;
            }
            else
            {
                ++elements;
            }

            for (int attributesOfElement = 0;;)
            {
                const auto attributeStart = pos;
                const auto separated = skipWhitespace();

                if (pos >= size)
                    return false;

                if (text[pos] == '>')
                {
                    ++pos;
                    open.push_back ({ nameStart, nameLength });
                    return true;
                }

                if (startsWith ("/>"))
                {
                    pos += 2;
                    elementEnded();
                    return true;
                }

                if (! separated || readName() == 0)
                    return false;

                skipWhitespace();

                if (pos >= size || text[pos] != '=')
                    return false;

                ++pos;
                skipWhitespace();

                if (pos >= size || (text[pos] != '"' && text[pos] != '\''))
                    return false;

                const auto quote = text[pos++];

                while (pos < size && text[pos] != quote)
                {
                    if (text[pos] == '<')
                        return false;

                    if (text[pos] == '&')
                    {
                        if (! readEntity())
                            return false;
                    }
                    else
                    {
                        ++pos;
                    }
                }

                if (pos >= size)
                    return false;

                ++pos;

                if (dropping())
                    continue;

                if (++attributesOfElement > maximumAttributesPerElement || attributes >= maximumAttributes)
                {
                    dropped.push_back ({ attributeStart, pos });
                    ++droppedAttributes;
                }
                else
                {
                    ++attributes;
                }
            }
        }

        void elementEnded()
        {
            if (dropping() && open.size() == dropDepth)
            {
                dropped.push_back ({ dropStart, pos });
                dropDepth = noDrop;
            }

            if (open.empty())
                rootClosed = true;
        }

        static constexpr size_t noDrop = std::numeric_limits<size_t>::max();

        const char* const text;
        const size_t size;
        size_t pos = 0;
        std::vector<OpenElement> open;
        int elements = 0, attributes = 0;
        size_t dropStart = 0, dropDepth = noDrop;
        bool rootClosed = false;
    };

    /** The text without the dropped ranges. */
    std::string withoutRanges (const char* text, size_t numBytes, const std::vector<MarkupScanner::Range>& ranges)
    {
        std::string kept;
        kept.reserve (numBytes);
        size_t from = 0;

        for (const auto& range : ranges)
        {
            kept.append (text + from, range.start - from);
            from = range.end;
        }

        kept.append (text + from, numBytes - from);
        return kept;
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

std::unique_ptr<juce::XmlElement> readXmlBlob (const void* data, size_t sizeInBytes, size_t maximumBytes)
{
    if (data == nullptr || sizeInBytes <= (size_t) headerSize || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return nullptr;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    // A length with the top bit set would be negative as JUCE reads it.
    if (length == 0 || length > 0x7fffffffu || length > maximumBytes + 1)
        return nullptr;

    const auto* textStart = static_cast<const char*> (data) + headerSize;
    return readXml (textStart, juce::jmin (sizeInBytes - (size_t) headerSize, length), maximumBytes);
}

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return {};

    const auto xml = readXmlBlob (data, (size_t) sizeInBytes, maximumTextBytes);

    if (xml == nullptr || ! xml->hasTagName ("State"))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

juce::ValueTree readText (const char* utf8, size_t numBytes)
{
    const auto xml = readXml (utf8, numBytes);

    if (xml == nullptr || ! xml->hasTagName ("State"))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

std::unique_ptr<juce::XmlElement> readXml (const char* utf8, size_t numBytes)
{
    return readXml (utf8, numBytes, maximumTextBytes);
}

std::unique_ptr<juce::XmlElement> readXml (const char* utf8, size_t numBytes, size_t maximumBytes)
{
    // A length that counts the closing zero byte is accepted.
    while (utf8 != nullptr && numBytes > 0 && utf8[numBytes - 1] == 0)
        --numBytes;

    static constexpr char byteOrderMark[] = "\xef\xbb\xbf";

    if (utf8 != nullptr && numBytes >= 3 && std::memcmp (utf8, byteOrderMark, 3) == 0)
    {
        utf8 += 3;
        numBytes -= 3;
    }

    if (utf8 == nullptr || numBytes == 0 || numBytes > maximumBytes || numBytes > (size_t) std::numeric_limits<int>::max()
        || ! isStrictUtf8 (reinterpret_cast<const unsigned char*> (utf8), numBytes))
        return nullptr;

    if ((size_t) std::count (utf8, utf8 + numBytes, '&') > maximumCharacterReferences)
        return nullptr;

    MarkupScanner scanner (utf8, numBytes);

    if (! scanner.scan())
        return nullptr;

    if (scanner.dropped.empty())
        return juce::parseXML (juce::String::fromUTF8 (utf8, (int) numBytes));

    juce::Logger::writeToLog ("Vendrel: the saved state holds more than it keeps; dropped "
                              + juce::String (scanner.droppedElements) + " elements and "
                              + juce::String (scanner.droppedAttributes) + " attributes");

    const auto kept = withoutRanges (utf8, numBytes, scanner.dropped);
    return juce::parseXML (juce::String::fromUTF8 (kept.data(), (int) kept.size()));
}

} // namespace bk::StateBlob
