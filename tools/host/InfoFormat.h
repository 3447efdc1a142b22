#pragma once

#include "InfoReport.h"

namespace vendrel::host
{

/** The report as aligned, human-readable text. */
juce::String formatReportText (const PluginReport& report);

/** The report as one JSON object (see juce::JSON::toString). Parameters carry
    "id" (the string ID when resolved, else the numeric one) and "numericId". */
juce::var reportToJson (const PluginReport& report);

} // namespace vendrel::host
