#pragma once

#include "core/StateBlob.h"

#include <juce_events/juce_events.h>

namespace vendrel
{

/** The standalone app's settings (the audio set-up, the plug-in's state, the
    window position), in the file format of JUCE's PropertiesFile as XML, so
    that files of earlier versions load and theirs read this one's.

    What the file holds is never trusted: only a regular file of at most
    maximumFileBytes is opened (its type checked before it is opened, and it
    is opened without blocking), its XML is read by the plug-in's guarded
    reader, and a file with more than maximumKeys entries or
    maximumCharacterReferences character references, a saved plug-in
    state that is not well-formed base-64 or claims more than
    maximumStateBytes, or a value that looks like XML but is not, is damaged.
    A damaged file (or a FIFO, device or folder in its place) is moved aside,
    next to it, as "<name>.damaged-YYYYMMDD-HHMMSS", and a fresh file with the
    defaults written in its place; if it cannot be moved, the app starts with
    the defaults and never writes the file.

    Changes are written three seconds after the last one, as PropertiesFile
    does, and when the object is deleted. */
class SettingsFile : public juce::PropertySet,
                     private juce::Timer
{
public:
    enum class Outcome
    {
        noFile,   ///< a first start: nothing there
        loaded,
        damaged   ///< moved aside (or left alone when that failed)
    };

    explicit SettingsFile (const juce::File& file);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }
    Outcome getOutcome() const noexcept { return outcome; }

    /** Why the file was damaged ("it is a FIFO (named pipe), not a regular
        file", "it is not a settings document", ...); empty otherwise. */
    const juce::String& getDamage() const noexcept { return damage; }

    /** Where a damaged file was moved; File() when it was not moved. */
    const juce::File& getMovedAsideFile() const noexcept { return movedAside; }

    /** Writes the settings now (through a temporary file beside it, renamed
        over it only once written completely). False when it failed or
        writing is off because a damaged file could not be moved aside. */
    bool save();

    bool saveIfNeeded();

    /** The XML text save() writes. */
    juce::String toXmlText() const;

    static constexpr juce::int64 maximumFileBytes = 8 << 20;
    static constexpr int maximumKeys = 1024;
    static constexpr int maximumCharacterReferences = 4096;   ///< "&amp;", "&lt;", ...

    /** A saved plug-in state: the plug-in's own limit on its XML text, plus
        room for its header and JUCE's private data. */
    static constexpr juce::int64 maximumStateBytes = (juce::int64) bk::StateBlob::maximumTextBytes + (64 << 10);

    /** The name a damaged file is moved to at `time`, before any suffix that
        keeps it from replacing an earlier one. */
    static juce::String movedAsideName (const juce::File& file, juce::Time time);

private:
    void load();
    void moveAside (const juce::String& reason);
    void propertyChanged() override;
    void timerCallback() override;

    const juce::File file;
    Outcome outcome = Outcome::noFile;
    juce::String damage;
    juce::File movedAside;
    bool writable = true;
    bool needsWriting = false;
};

} // namespace vendrel
