#pragma once

// Reads the parameters out of a Vendrel LV2 state as hosts store it: the
// state's Turtle holds the plug-in's state blob as JUCE's base-64 text, and
// the blob holds the parameters' XML behind an 8-byte header.

#include <juce_core/juce_core.h>

#include <map>

namespace vendrel::e2e
{

inline void collectParameters (const juce::XmlElement& element, std::map<juce::String, double>& values)
{
    if (element.hasTagName ("PARAM"))
        values[element.getStringAttribute ("id")] = element.getDoubleAttribute ("value");
    for (auto* child : element.getChildIterator())
        collectParameters (*child, values);
}

/** The parameter values (ID to plain value) in the state, empty when the
    text holds no readable state. */
inline std::map<juce::String, double> parametersInLv2State (const juce::String& turtle)
{
    const auto text = turtle.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock blob;
    if (text.isEmpty() || ! blob.fromBase64Encoding (text) || blob.getSize() <= 8)
        return {};

    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 8));
    std::map<juce::String, double> values;
    if (xml != nullptr)
        collectParameters (*xml, values);
    return values;
}

} // namespace vendrel::e2e
