#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace bk::presets
{

/** Files that a scan lists as presets; new presets are always ".preset". */
inline constexpr const char* filePattern = "*.preset;*.flavor";
inline constexpr const char* extension = ".preset";

/** A preset is a few kilobytes; larger files are refused before reading. */
inline constexpr juce::int64 maximumFileBytes = 1 << 20;

/** The longest name a preset is saved under, in UTF-8 bytes: with
    ".preset" it fills the 255 bytes a file name may have on Linux file
    systems (on Windows 255 UTF-16 units, never fewer than the bytes). */
inline constexpr int maximumNameBytes = 255 - 7;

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
    file-name comparison); empty when the folder does not exist. Only regular
    files (or links to them) are listed: a FIFO or a device under a preset's
    name is left out. */
juce::Array<juce::File> findPresetFiles (const juce::File& folder);

/** The sub-folders of `folder` (not recursive), sorted like the files. */
juce::Array<juce::File> findCategoryFolders (const juce::File& folder);

/** The name shown for a file or folder: its file name without the extension. */
juce::String displayName (const juce::File& file);

/** The name a typed text is saved under: digits, Latin letters, underscore,
    hyphen and space only, trimmed, at most maximumNameBytes long; empty when
    nothing is left. */
juce::String sanitiseName (const juce::String& typed);

/** Why `name` cannot be a preset's name as it is ("is empty", "holds a
    control character", ...), or an empty string when it can: a name holds
    no folder separator or control character, is not "." or "..", and is at
    most maximumNameBytes long. */
juce::String nameProblem (const juce::String& name);

/** The file of the preset `name` in `folder`, the name taken literally
    (one that starts with "~" stays in the folder). */
juce::File presetFile (const juce::File& folder, const juce::String& name);

/** The name used when none was typed: day-Mon-year-hour-minute-second in
    local time, numbers without leading zeros ("4-Mar-2025-9-5-7"). */
juce::String dateTimeName (juce::Time time);

/** A preset file read: the "State" tree, or an invalid tree and why. */
struct ReadPreset
{
    juce::ValueTree state;
    juce::String problem;   // empty when the state is valid
};

/** The "State" tree of a preset file, or an invalid tree when the path is
    not a regular file (a FIFO or a device is never opened for reading), the
    file is larger than maximumFileBytes or unreadable, or its text fails the
    saved-state reader's checks. */
ReadPreset readPreset (const juce::File& file);
juce::ValueTree readPresetFile (const juce::File& file);

/** True when `file` exists and nobody may write it (no write permission
    bit; the read-only attribute on Windows). Saving never replaces it. */
bool isReadOnly (const juce::File& file);

/** Writes `state` as an XML document through a temporary file that replaces
    `file` only when written completely: a failed write creates nothing and
    leaves an existing file as it was. The temporary file has a short hidden
    name of its own, so any name the file system takes can be written. The
    parent folder is created when missing. A read-only file or anything but
    a regular file at `file` is left as it is. Returns whether the file now
    holds the state. */
bool writePresetFile (const juce::File& file, const juce::ValueTree& state);

/** Moves `file` where the user can restore it from. Linux: the XDG trash of
    the user ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash) with its
    .trashinfo entry, creating the folders as needed; elsewhere the system's
    recycle bin. Returns false, leaving the file in place, when that fails. */
bool moveToTrash (const juce::File& file);

/** The XDG trash folder of the user ($XDG_DATA_HOME/Trash). */
juce::File userTrashFolder();

} // namespace bk::presets
