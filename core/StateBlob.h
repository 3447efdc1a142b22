#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace bk::StateBlob
{

/** The host state blob: the magic number 0x21324356 ("VC2!") and the length
    of the XML text, both little-endian 32-bit, then the XML text in UTF-8 on a
    single line without declaration, then one zero byte. */
juce::MemoryBlock write (const juce::ValueTree& state);

/** The "State" tree inside a blob, or an invalid tree when the blob is
    damaged: too short, another magic number, a zero, negative or larger than
    maximumTextBytes length, or text that readText refuses. A length larger
    than the data uses the bytes present. */
juce::ValueTree read (const void* data, int sizeInBytes);

/** The XML document of a blob of this format (whatever its root element), or
    nullptr when the blob is too short, has another magic number, a zero,
    negative or larger than `maximumBytes` length, or text that readXml
    refuses. A length larger than the data uses the bytes present. */
std::unique_ptr<juce::XmlElement> readXmlBlob (const void* data, size_t sizeInBytes, size_t maximumBytes);

/** The "State" tree in XML text (with or without an XML declaration), or an
    invalid tree when readXml refuses the text or its root element is not
    "State" (compared without regard to letter case). Both the host state
    blob and preset files are read through it. */
juce::ValueTree readText (const char* utf8, size_t numBytes);

/** The XML document in `utf8`, or nullptr when the text is longer than
    `maximumBytes` (by default maximumTextBytes), is not strictly valid UTF-8 (overlong forms, surrogates
    and zero bytes included), is cut off, holds a document type, CDATA, a
    processing instruction other than a leading XML declaration, an unknown
    entity, text outside the root element, a closing tag that does not match
    its opening tag, holds more than maximumCharacterReferences character
    references, or nests deeper than maximumNestingDepth. One leading
    UTF-8 byte-order mark is skipped.

    An element keeps at most maximumAttributesPerElement attributes and
    maximumChildrenPerElement children, and the document at most
    maximumElements elements and maximumAttributes attributes; the excess is
    dropped (whole sub-trees, in document order) and reported to the log. */
std::unique_ptr<juce::XmlElement> readXml (const char* utf8, size_t numBytes, size_t maximumBytes);
std::unique_ptr<juce::XmlElement> readXml (const char* utf8, size_t numBytes);

/** Deepest element nesting accepted when reading. */
constexpr int maximumNestingDepth = 32;

/** The longest XML text read; a saved state is a few kilobytes. */
constexpr size_t maximumTextBytes = 4 << 20;

/** The most character references ("&amp;", "&#38;") a text may hold: JUCE's
    parser takes time that grows with the square of their number (800,000 in
    a 4 MB text took 7.5 s), and a real state holds a handful. */
constexpr size_t maximumCharacterReferences = 65536;

/** What a read document keeps. The conversions between XML and trees grow
    with the square of an element's attributes and children, so the counts are
    bounded; a saved state holds a few dozen of each. */
constexpr int maximumAttributesPerElement = 1024;
constexpr int maximumChildrenPerElement = 4096;
constexpr int maximumElements = 16384;
constexpr int maximumAttributes = 16384;

} // namespace bk::StateBlob
