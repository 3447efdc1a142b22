#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace bk::StateBlob
{

/** The host state blob: the magic number 0x21324356 ("VC2!") and the length
    of the XML text, both little-endian 32-bit, then the XML text in UTF-8 on a
    single line without declaration, then one zero byte. */
juce::MemoryBlock write (const juce::ValueTree& state);

/** The "State" tree inside a blob, or an invalid tree when the blob is
    damaged: too short, another magic number, a zero or negative length, text
    that is not valid UTF-8 or not XML, nesting deeper than any saved state, or another root
    element. The root is compared without regard to letter case. A length
    larger than the data uses the bytes present. */
juce::ValueTree read (const void* data, int sizeInBytes);

/** The "State" tree in XML text (with or without an XML declaration), or an
    invalid tree when the text is not valid UTF-8, is cut off, declares a
    document type, nests deeper than any saved state, does not parse, or has
    another root element. Both the host state blob and preset files are read
    through it. */
juce::ValueTree readText (const char* utf8, size_t numBytes);

/** Deepest element nesting accepted when reading. */
constexpr int maximumNestingDepth = 32;

} // namespace bk::StateBlob
