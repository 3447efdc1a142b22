#include "core/PresetFiles.h"

#include "core/FilePaths.h"
#include "core/RegularFile.h"
#include "core/StateBlob.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace bk::presets
{

namespace
{
    juce::File vendrelFolderIn (const juce::File& applicationData)
    {
        return applicationData.getChildFile ("Brennick").getChildFile ("Vendrel").getChildFile ("Presets");
    }

    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        juce::Array<juce::File> found;

        if (folder.isDirectory())
            found = folder.findChildFiles (whatToLookFor, false, pattern);

        // JUCE lists everything that is not a folder as a file.
        if (whatToLookFor == juce::File::findFiles)
            found.removeIf ([] (const juce::File& file) { return files::kindOf (file) != files::Kind::regular; });

        found.sort();   // juce::File's ordering: the platform's file-name comparison
        return found;
    }

    /** The per-user application-data folder. On Linux JUCE 7.0.5 ignores
        $XDG_CONFIG_HOME and always answers ~/.config; the variable is honoured
        here as the XDG base-directory rules ask. */
    juce::File userApplicationData()
    {
       #if JUCE_LINUX || JUCE_BSD
        const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        if (configHome.startsWithChar ('/'))
            return juce::File (configHome);
       #endif

        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

   #if JUCE_LINUX || JUCE_BSD
    /** The path written into a .trashinfo entry: percent-encoded UTF-8 bytes,
        with the path's slashes and the unreserved characters kept. */
    juce::String encodeTrashPath (const juce::String& path)
    {
        juce::String encoded;
        const auto* bytes = path.toRawUTF8();

        for (auto i = (size_t) 0; bytes[i] != 0; ++i)
        {
            const auto c = (unsigned char) bytes[i];

            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
                encoded << (char) c;
            else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                encoded << (char) c;
            else
                encoded << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return encoded;
    }

    /** Creates `file` only if nothing is there yet (the reservation of a name
        in the trash) and writes `text` into it. */
    bool createExclusively (const juce::File& file, const juce::String& text)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

        if (fd < 0)
            return false;

        const auto* bytes = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();
        const auto written = ::write (fd, bytes, size);
        const auto closed = ::close (fd) == 0;

        if (written != (ssize_t) size || ! closed)
        {
            file.deleteFile();
            return false;
        }

        return true;
    }

    /** The name of the `attempt`th try in the trash: "Name.preset", then
        "Name.2.preset", ..., with the stem shortened so that the entry's
        name ("<name>.trashinfo") still fits a file name's 255 bytes. */
    juce::String trashName (const juce::String& stem, const juce::String& suffix, int attempt)
    {
        constexpr int longestName = 255 - 10;   // ".trashinfo"
        const auto counter = attempt == 1 ? juce::String() : "." + juce::String (attempt);
        auto shortened = stem;

        while (shortened.isNotEmpty()
               && (shortened + counter + suffix).getNumBytesAsUTF8() > (size_t) longestName)
            shortened = shortened.dropLastCharacters (1);

        return shortened + counter + suffix;
    }

    bool moveToXdgTrash (const juce::File& file)
    {
        const auto trash = userTrashFolder();
        const auto files = files::childFile (trash, "files");
        const auto info = files::childFile (trash, "info");

        if (! files.createDirectory() || ! info.createDirectory())
            return false;

        const auto now = juce::Time::getCurrentTime();
        const auto entry = "[Trash Info]\nPath=" + encodeTrashPath (file.getFullPathName())
                         + "\nDeletionDate=" + now.formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

        // Reserve a free name: "Name.preset", then "Name.2.preset", ...
        const auto stem = file.getFileNameWithoutExtension();
        const auto suffix = file.getFileExtension();

        for (int attempt = 1; attempt <= 1000; ++attempt)
        {
            // Joined literally: a name such as "~draft.preset" stays in the trash.
            const auto name = trashName (stem, suffix, attempt);
            const auto infoFile = files::childFile (info, name + ".trashinfo");
            const auto target = files::childFile (files, name);

            if (target.exists() || ! createExclusively (infoFile, entry))
                continue;

            if (file.moveFileTo (target))
                return true;

            infoFile.deleteFile();
            return false;
        }

        return false;
    }
   #endif
}

/** The factory presets' folder. On Linux packages install shared read-only
    data under /usr/share (JUCE's machine-wide folder there is /opt, which
    distribution packages must not use); elsewhere it is the machine-wide
    application-data folder (%ProgramData% on Windows). */
static juce::File machineWideFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    return juce::File ("/usr/share/vendrel/presets");
   #else
    return vendrelFolderIn (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory));
   #endif
}

juce::File presetsFolder (bool user)
{
    juce::File folder;

    if (user)
        folder = vendrelFolderIn (userApplicationData());
    else
    {
        const auto overridden = juce::SystemStats::getEnvironmentVariable (factoryFolderVariable, {});

        folder = juce::File::isAbsolutePath (overridden) ? juce::File (overridden) : machineWideFolder();
    }

    // Only the user's folder is made: the factory folder belongs to the
    // installer, and the plug-in never writes there.
    if (user)
        folder.createDirectory();   // a failure is ignored

    return folder;
}

juce::Array<juce::File> findPresetFiles (const juce::File& folder)
{
    return sortedChildren (folder, juce::File::findFiles, filePattern);
}

juce::Array<juce::File> findCategoryFolders (const juce::File& folder)
{
    return sortedChildren (folder, juce::File::findDirectories, "*");
}

juce::String displayName (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::String sanitiseName (const juce::String& typed)
{
    // Only ASCII is kept, so characters and bytes count the same.
    return typed.retainCharacters ("1234567890qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM_- ")
        .trim().substring (0, maximumNameBytes).trim();
}

juce::String nameProblem (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "is empty";

    if (name.containsAnyOf ("/\\") || name == "." || name == "..")
        return "is a path, not a name (no folders)";

    for (const auto c : name)
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return "holds a control character";

    if (name.getNumBytesAsUTF8() > (size_t) maximumNameBytes)
        return "is " + juce::String ((int) name.getNumBytesAsUTF8()) + " bytes long; a preset name has at most "
             + juce::String (maximumNameBytes) + " (UTF-8)";

    return {};
}

juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    return files::childFile (folder, name + extension);
}

juce::String dateTimeName (juce::Time time)
{
    return juce::StringArray { juce::String (time.getDayOfMonth()),
                               juce::Time::getMonthName (time.getMonth(), true),
                               juce::String (time.getYear()),
                               juce::String (time.getHours()),
                               juce::String (time.getMinutes()),
                               juce::String (time.getSeconds()) }
        .joinIntoString ("-");
}

ReadPreset readPreset (const juce::File& file)
{
    const auto read = files::readRegularFile (file, (size_t) maximumFileBytes);

    if (! read.ok())
        return { {}, files::describe (read.status, (size_t) maximumFileBytes) };

    auto state = StateBlob::readText (static_cast<const char*> (read.data.getData()), read.data.getSize());

    if (! state.isValid())
        return { {}, "not a Vendrel preset (no readable <State> document)" };

    return { state, {} };
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    return readPreset (file).state;
}

bool isReadOnly (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile() && ! file.hasWriteAccess();
   #else
    // Not access(): it answers yes for root whatever the file's mode.
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
   #endif
}

bool writePresetFile (const juce::File& file, const juce::ValueTree& state)
{
    const auto xml = state.createXml();

    if (xml == nullptr || ! file.getParentDirectory().createDirectory())
        return false;

    const auto kind = files::kindOf (file);

    if ((kind != files::Kind::missing && kind != files::Kind::regular) || isReadOnly (file))
        return false;

    // A name longer than the file system takes is refused before writing:
    // JUCE retries a failed rename five times, 100 ms apart.
   #if JUCE_WINDOWS
    if (juce::CharPointer_UTF16::getBytesRequiredFor (file.getFileName().getCharPointer()) / 2 > 255)
   #else
    if (file.getFileName().getNumBytesAsUTF8() > 255)
   #endif
        return false;

    const auto text = xml->toString (juce::XmlElement::TextFormat());
    const auto numBytes = text.getNumBytesAsUTF8();
    const auto existed = kind == files::Kind::regular;

    // Written beside the target and renamed over it only when complete.
    // JUCE's XmlElement::writeTo does the same but reports success after a
    // short write (a full disk), so the temporary file's size is checked too.
    // JUCE's own temporary name adds 13 characters to the target's, which
    // pushed names near the file system's limit over it; this one is short,
    // hidden and not a preset's.
    juce::File temporaryFile;

    do
        temporaryFile = files::childFile (file.getParentDirectory(),
                                          ".vendrel-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    while (temporaryFile.exists());

    juce::TemporaryFile temporary (file, temporaryFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (text.toRawUTF8(), numBytes))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) numBytes || ! temporary.overwriteTargetFileWithTemporary())
        return false;

    const auto now = juce::Time::getCurrentTime();

    if (! existed)
        file.setCreationTime (now);

    file.setLastModificationTime (now);
    return true;
}

juce::File userTrashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    const auto base = dataHome.startsWithChar ('/')
                        ? juce::File (dataHome)
                        : juce::File ("~/.local/share");

    return base.getChildFile ("Trash");
}

bool moveToTrash (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    // JUCE's own move on Linux only uses a trash folder that already exists
    // and writes no .trashinfo, so file managers could not restore the file.
    return moveToXdgTrash (file);
   #else
    return file.moveToTrash();
   #endif
}

} // namespace bk::presets
