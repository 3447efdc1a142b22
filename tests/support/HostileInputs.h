#pragma once

// Hostile saved states and preset files, built at run time: damaged, cut off,
// oversized, deeply nested, wrongly encoded or crafted to make a parser loop
// or grow quadratically. Every document either is refused whole or applies
// the same two values (TapeDrive 64, DelayFeedback 33), so one check tells
// which happened.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vendrel::test::hostile
{

enum class Outcome
{
    refused,   // nothing of the document is applied
    applied    // the document's parameters arrive (the excess of a big one is dropped)
};

struct Document
{
    std::string name;
    std::string text;   // bytes of the XML text, as they would be in a file
    Outcome outcome;
};

/** The plug-in's state blob around an XML text, as getStateInformation
    writes it: JUCE's binary-XML magic number, the text's length, the text and
    a terminating zero. */
inline juce::MemoryBlock pluginBlob (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline constexpr float appliedDrive = 64.0f;
inline constexpr float appliedFeedback = 33.0f;

inline std::string parameters()
{
    return "<Parameters><PARAM id=\"TapeDrive\" value=\"64\"/><PARAM id=\"DelayFeedback\" value=\"33\"/></Parameters>";
}

/** A state document that applies the two values, with `properties` as its
    "Properties" element and `inside` placed before the parameters. */
inline std::string state (const std::string& properties = "<Properties/>", const std::string& inside = {})
{
    return "<State>" + inside + parameters() + properties + "</State>";
}

inline std::string repeated (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** A "Properties" element with `count` distinct attributes. */
inline std::string manyAttributes (int count)
{
    std::string text = "<Properties";

    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";

    return text + "/>";
}

/** The documents; `manyCount` sets the size of the big ones (a preset file
    must stay under its 1 MiB limit to reach the parser). */
inline std::vector<Document> documents (int manyCount)
{
    const auto good = state();

    return {
        { "CutOff", good.substr (0, good.size() / 2), Outcome::refused },
        { "DeeplyNested", "<State>" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</State>", Outcome::refused },
        { "InstructionThenText", state ("<Properties/>", "<?x?>text"), Outcome::refused },
        { "InstructionInAChild", state ("<Properties><?pi data?></Properties>"), Outcome::refused },
        { "InstructionAfterTheDeclaration", "<?xml version=\"1.0\"?><?other?>" + good, Outcome::refused },
        { "InstructionAfterTheRoot", good + "<?x?>", Outcome::refused },
        { "UnterminatedInstruction", "<State><Parameters><?x", Outcome::refused },
        { "InvalidUtf8", state ("<Properties a=\"\xe2\x82\"/>"), Outcome::refused },
        { "OverlongUtf8", state ("<Properties a=\"\xc0\xaf\"/>"), Outcome::refused },
        { "EncodedSurrogate", state ("<Properties a=\"\xed\xa0\x80\"/>"), Outcome::refused },
        { "ZeroByteInside", state (std::string ("<Properties a=\"x\0y\"/>", 21)), Outcome::refused },
        { "MismatchedClosingTag", "<State>" + parameters() + "<Properties></Serialized></State>", Outcome::refused },
        { "DocumentTypeWithEntities", "<!DOCTYPE State [<!ENTITY a \"aaaa\">]>" + state ("<Properties a=\"&a;\"/>"), Outcome::refused },
        { "UnknownEntity", state ("<Properties a=\"&bogus;\"/>"), Outcome::refused },
        { "CharacterReferenceToZero", state ("<Properties a=\"&#0;\"/>"), Outcome::refused },
        { "LessThanInAValue", state ("<Properties a=\"<\"/>"), Outcome::refused },
        { "TextAfterTheRoot", good + "junk", Outcome::refused },
        { "TwoRoots", good + good, Outcome::refused },
        { "CData", state ("<Properties><![CDATA[x]]></Properties>"), Outcome::refused },
        { "CommentThenText", state ("<Properties/>", "<!-- c -->text"), Outcome::applied },
        { "ByteOrderMark", "\xef\xbb\xbf" + good, Outcome::applied },
        { "ByteOrderMarkAndDeclaration", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + good, Outcome::applied },
        { "ManyAttributes", state (manyAttributes (manyCount)), Outcome::applied },
        { "ManyChildren", state ("<Properties>" + repeated ("<c/>", manyCount) + "</Properties>"), Outcome::applied },
        { "ManyChildrenWithAttributes", state ("<Properties>" + repeated ("<c a=\"1\" b=\"2\"/>", manyCount / 4) + "</Properties>"), Outcome::applied },
    };
}

/** The documents sized for a saved state (100,000 of the repeated item) and
    for a preset (70,000, under the preset file's size limit), made once. */
inline const std::vector<Document>& stateDocuments()
{
    static const auto made = documents (100000);
    return made;
}

inline const std::vector<Document>& presetDocuments()
{
    static const auto made = documents (70000);
    return made;
}

} // namespace vendrel::test::hostile
