#include "core/PresetFiles.h"

#include "core/StateBlob.h"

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

    bool moveToXdgTrash (const juce::File& file)
    {
        const auto trash = userTrashFolder();
        const auto files = trash.getChildFile ("files");
        const auto info = trash.getChildFile ("info");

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
            const auto name = attempt == 1 ? file.getFileName()
                                           : stem + "." + juce::String (attempt) + suffix;
            const auto infoFile = info.getChildFile (name + ".trashinfo");
            const auto target = files.getChildFile (name);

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
    return typed.retainCharacters ("1234567890qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM_- ").trim();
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

juce::ValueTree readPresetFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maximumFileBytes)
        return {};

    juce::MemoryBlock data;
    juce::FileInputStream in (file);

    // The size is checked again on what was read: the file may have grown.
    if (! in.openedOk() || in.readIntoMemoryBlock (data, maximumFileBytes + 1) > (size_t) maximumFileBytes)
        return {};

    return StateBlob::readText (static_cast<const char*> (data.getData()), data.getSize());
}

bool writePresetFile (const juce::File& file, const juce::ValueTree& state)
{
    const auto xml = state.createXml();

    if (xml == nullptr || ! file.getParentDirectory().createDirectory())
        return false;

    const auto text = xml->toString (juce::XmlElement::TextFormat());
    const auto numBytes = text.getNumBytesAsUTF8();
    const auto existed = file.existsAsFile();

    // Written beside the target and renamed over it only when complete.
    // JUCE's XmlElement::writeTo does the same but reports success after a
    // short write (a full disk), so the temporary file's size is checked too.
    juce::TemporaryFile temporary (file);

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
