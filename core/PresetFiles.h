#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace bk::presets
{

/** Files that a scan lists as presets; new presets are always ".preset". */
inline constexpr const char* filePattern = "*.preset;*.flavor";
inline constexpr const char* extension = ".preset";

/** A preset is a few kilobytes; larger files are refused before reading. */
inline constexpr juce::int64 maximumFileBytes = 1 << 20;

/** Environment variable that replaces the machine-wide factory folder, so
    tests and scripts can point the plug-in at presets without installing them. */
inline constexpr const char* factoryFolderVariable = "VENDREL_FACTORY_PRESETS";

/** The user's presets folder, Brennick/Vendrel/Presets in the per-user
    application-data folder ($XDG_CONFIG_HOME, default ~/.config, on Linux),
    created when missing (a failure is ignored); or the factory folder
    (VENDREL_FACTORY_PRESETS when set, else /usr/share/vendrel/presets on
    Linux and Brennick/Vendrel/Presets in the machine-wide application-data
    folder elsewhere), never created. */
juce::File presetsFolder (bool user);

/** The preset files directly in `folder`, sorted by full path (the platform's
    file-name comparison); empty when the folder does not exist. */
juce::Array<juce::File> findPresetFiles (const juce::File& folder);

/** The sub-folders of `folder` (not recursive), sorted like the files. */
juce::Array<juce::File> findCategoryFolders (const juce::File& folder);

/** The name shown for a file or folder: its file name without the extension. */
juce::String displayName (const juce::File& file);

/** The name a typed text is saved under: digits, Latin letters, underscore,
    hyphen and space only, trimmed; empty when nothing is left. */
juce::String sanitiseName (const juce::String& typed);

/** The name used when none was typed: day-Mon-year-hour-minute-second in
    local time, numbers without leading zeros ("4-Mar-2025-9-5-7"). */
juce::String dateTimeName (juce::Time time);

/** The "State" tree of a preset file, or an invalid tree when the path is
    not a file, the file is larger than maximumFileBytes or unreadable, or its
    text fails the saved-state reader's checks. */
juce::ValueTree readPresetFile (const juce::File& file);

/** Writes `state` as an XML document through a temporary file that replaces
    `file` only when written completely: a failed write creates nothing and
    leaves an existing file as it was. The parent folder is created when
    missing. Returns whether the file now holds the state. */
bool writePresetFile (const juce::File& file, const juce::ValueTree& state);

/** Moves `file` where the user can restore it from. Linux: the XDG trash of
    the user ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash) with its
    .trashinfo entry, creating the folders as needed; elsewhere the system's
    recycle bin. Returns false, leaving the file in place, when that fails. */
bool moveToTrash (const juce::File& file);

/** The XDG trash folder of the user ($XDG_DATA_HOME/Trash). */
juce::File userTrashFolder();

} // namespace bk::presets
