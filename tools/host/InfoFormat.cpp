/*
 * Renders a finished plug-in report either as aligned text for reading or as a JSON value for
 * other programs. Both paths only read the report: formatReportText turns each section into rows
 * of strings for formatTable, while reportToJson builds nested objects through one converter per
 * item type. Values that are absent take different forms in the two, such as a missing tail
 * length, which is "infinite" in text and null in JSON.
 */
#include "InfoFormat.h"

namespace vendrel::host
{
namespace
{

juce::String yesNo (bool value)
{
    return value ? "yes" : "no";
}

// A parameter with a list of value texts shows that list, such as "Off, On"; the others show their
// limits, such as "-60 .. 0".
juce::String rangeText (const ParameterDescription& parameter)
{
    if (! parameter.valueTexts.isEmpty())
        return parameter.valueTexts.joinIntoString (", ");

    return parameter.minText + " .. " + parameter.maxText;
}

juce::String stepsText (const ParameterDescription& parameter)
{
    return parameter.discrete ? juce::String (parameter.numValues) + " values" : juce::String ("continuous");
}

/** Left-aligned columns separated by two spaces; the last column is not padded. */
juce::String formatTable (const std::vector<juce::StringArray>& rows, const juce::String& indent)
{
    // Widths are collected over all rows before any text is produced, since a later row may hold
    // the longest cell of a column.
    std::vector<int> widths;

    for (const auto& row : rows)
        for (int column = 0; column < row.size(); ++column)
        {
            // Rows may differ in length. Columns are visited from left to right, so adding one
            // entry is enough to make the index valid.
            if ((int) widths.size() <= column)
                widths.push_back (0);

            widths[(size_t) column] = std::max (widths[(size_t) column], row[column].length());
        }

    juce::String text;

    for (const auto& row : rows)
    {
        juce::String line = indent;

        // With "Instrument:" as the longest label, 11 characters, every cell in that column is
        // padded to 13, which leaves the two-space gap after it.
        for (int column = 0; column < row.size(); ++column)
            line << (column + 1 < row.size() ? row[column].paddedRight (' ', widths[(size_t) column] + 2) : row[column]);

        // An empty last cell would leave the padding of the column before it at the end of the
        // line, as for parameters without the "bypass" mark.
        text << line.trimEnd() << "\n";
    }

    return text;
}

// An empty var is written as null in JSON, so the property stays present even when there is no
// number.
juce::var optionalNumber (const std::optional<double>& value)
{
    return value.has_value() ? juce::var (*value) : juce::var();
}

juce::var toVar (const juce::StringArray& strings)
{
    juce::Array<juce::var> array;

    for (const auto& string : strings)
        array.add (string);

    return array;
}

// Applies one of the converters below to each item and keeps the order of the list. An empty list
// gives an empty array, not null.
template <typename Item, typename Convert>
juce::var arrayOf (const std::vector<Item>& items, Convert convert)
{
    juce::Array<juce::var> array;

    for (const auto& item : items)
        array.add (convert (item));

    return array;
}

juce::var busToJson (const BusSummary& bus)
{
    // DynamicObject is reference counted, and the var made by the return statement takes hold of
    // it, so no delete is needed. The other converters rely on the same rule.
    auto* object = new juce::DynamicObject();
    object->setProperty ("direction", bus.isInput ? "input" : "output");
    object->setProperty ("index", bus.index);
    object->setProperty ("name", bus.name);
    object->setProperty ("defaultLayout", bus.defaultLayout);
    object->setProperty ("enabledByDefault", bus.enabledByDefault);
    return object;
}

juce::var layoutToJson (const LayoutCheck& check)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", check.name);
    object->setProperty ("input", check.input);
    object->setProperty ("sidechain", check.sidechain);
    object->setProperty ("output", check.output);
    object->setProperty ("supported", check.supported);
    return object;
}

juce::var parameterToJson (const ParameterDescription& parameter)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("index", parameter.index);
    object->setProperty ("id", parameter.displayId());
    // The ID is unsigned 32-bit, so it is widened to 64 bits: 3000000000 does not fit a signed int
    // and would come out negative. An unknown ID becomes null.
    object->setProperty ("numericId", parameter.numericId.has_value() ? juce::var ((juce::int64) *parameter.numericId) : juce::var());
    // Unlike "id", which falls back to the numeric ID or the index, this is null when no string ID
    // was resolved, so a reader can tell the cases apart.
    object->setProperty ("stringId", parameter.stringId.isNotEmpty() ? juce::var (parameter.stringId) : juce::var());
    object->setProperty ("name", parameter.name);
    object->setProperty ("label", parameter.label);
    object->setProperty ("default", parameter.defaultText);
    object->setProperty ("min", parameter.minText);
    object->setProperty ("max", parameter.maxText);
    object->setProperty ("minValue", optionalNumber (parameter.minValue));
    object->setProperty ("maxValue", optionalNumber (parameter.maxValue));
    object->setProperty ("discrete", parameter.discrete);
    // This is 0 for a continuous parameter, so it should be read together with "discrete".
    object->setProperty ("steps", parameter.numValues);
    object->setProperty ("values", toVar (parameter.valueTexts));
    object->setProperty ("automatable", parameter.automatable);
    object->setProperty ("bypass", parameter.isBypass);
    return object;
}

} // namespace

juce::String formatReportText (const PluginReport& report)
{
    juce::String text;

    text << formatTable ({ { "Name:", report.name },
                           { "Vendor:", report.vendor },
                           { "Version:", report.version },
                           { "Category:", report.category },
                           { "Instrument:", yesNo (report.isInstrument) },
                           { "Editor:", yesNo (report.hasEditor) },
                           { "Latency:", juce::String (report.latencySamples) + " samples" },
                           { "Tail:", report.tailSeconds.has_value() ? juce::String (*report.tailSeconds) + " s" : juce::String ("infinite") } },
                         {});

    std::vector<juce::StringArray> busRows;

    for (const auto& bus : report.buses)
        busRows.push_back ({ bus.isInput ? "in" : "out", juce::String (bus.index), bus.name, bus.defaultLayout,
                             bus.enabledByDefault ? "enabled" : "disabled by default" });

    text << "\nBuses:\n" << formatTable (busRows, "  ");

    std::vector<juce::StringArray> layoutRows;

    for (const auto& check : report.layouts)
        layoutRows.push_back ({ check.name, check.supported ? "supported" : "rejected" });

    text << "\nLayouts:\n" << formatTable (layoutRows, "  ");

    // The heading is an ordinary row, so it takes part in the width calculation and lines up with
    // the data. Its last title is empty because that column holds only the bypass mark.
    std::vector<juce::StringArray> parameterRows { { "#", "ID", "Name", "Default", "Range", "Steps", "" } };

    // The unit is appended to the default, giving for example "0.0 dB". Trimming removes the space
    // that is left over when a parameter has no unit.
    for (const auto& parameter : report.parameters)
        parameterRows.push_back ({ juce::String (parameter.index), parameter.displayId(), parameter.name,
                                   (parameter.defaultText + " " + parameter.label).trim(), rangeText (parameter),
                                   stepsText (parameter), parameter.isBypass ? "bypass" : "" });

    text << "\nParameters (" << (int) report.parameters.size() << "):\n" << formatTable (parameterRows, "  ");
    return text;
}

// Property names here and in the converters are what readers of the JSON output look up, so
// renaming one changes the format for them.
juce::var reportToJson (const PluginReport& report)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", report.name);
    object->setProperty ("vendor", report.vendor);
    object->setProperty ("version", report.version);
    object->setProperty ("category", report.category);
    object->setProperty ("isInstrument", report.isInstrument);
    object->setProperty ("hasEditor", report.hasEditor);
    object->setProperty ("latencySamples", report.latencySamples);
    // Null here stands for the tail that the text report calls infinite; it does not mean a tail
    // of zero, which is written as a number.
    object->setProperty ("tailSeconds", optionalNumber (report.tailSeconds));
    object->setProperty ("buses", arrayOf (report.buses, busToJson));
    object->setProperty ("layouts", arrayOf (report.layouts, layoutToJson));
    object->setProperty ("parameters", arrayOf (report.parameters, parameterToJson));
    return object;
}

} // namespace vendrel::host
