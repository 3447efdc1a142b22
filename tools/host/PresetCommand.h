#pragma once

#include "CommandLine.h"

#include <ostream>

namespace vendrel::host
{

/** Runs `presets`: prints the folders, lists, saves, loads or deletes a
    preset file through the plug-in's own preset-file code (core/PresetFiles),
    so that its folders, names and recycle bin can be checked on the platform
    the host runs on. Throws HostError on failure. Message thread. */
void runPresets (const PresetsOptions& options, std::ostream& out);

} // namespace vendrel::host
