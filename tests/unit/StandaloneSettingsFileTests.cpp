// The standalone app's settings file: what JUCE's PropertiesFile wrote loads
// with the same values and the other way round; anything else in its place
// (damaged, cut off, oversized, claiming a huge plug-in state, a FIFO, a
// device, a folder) is moved aside as it was and a fresh file written.

#include "standalone/SettingsFile.h"
#include "support/HostileInputs.h"
#include "support/TemporaryFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <functional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace vendrel
{
namespace
{

class Folder
{
public:
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively (false); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** The names in the folder besides `except`. */
    juce::StringArray othersThan (const juce::String& except) const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != except)
                names.add (entry.getFile().getFileName());

        return names;
    }

private:
    const juce::File folder = test::uniqueTemporaryFolder ("vendrel-settings");
};

/** A plug-in state as the standalone holder saves it: base-64 of a state blob. */
juce::String savedPluginState()
{
    return test::hostile::pluginBlob (test::hostile::state()).toBase64Encoding();
}

/** The settings JUCE's standalone holder writes, through JUCE's own PropertiesFile. */
void writeWithJuce (const juce::File& file, const juce::String& pluginState)
{
    juce::PropertiesFile::Options options;
    juce::PropertiesFile properties (file, options);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioDeviceRate", 48000.0);
    properties.setValue ("audioSetup", &setup);
    properties.setValue ("shouldMuteInput", true);
    properties.setValue ("filterState", pluginState);
    properties.setValue ("windowX", 40);
    properties.setValue ("lastStateFile", "/music/a & b <c>.state");
    ASSERT_TRUE (properties.save());
}

TEST (StandaloneSettingsFile, ReadsWhatJucesPropertiesFileWroteAndWritesWhatItReads)
{
    const Folder folder;
    const auto file = folder.file ("Vendrel.settings");
    writeWithJuce (file, savedPluginState());
    const auto before = file.loadFileAsString();

    {
        SettingsFile settings (file);
        EXPECT_EQ (settings.getOutcome(), SettingsFile::Outcome::loaded);
        EXPECT_EQ (settings.getValue ("filterState"), savedPluginState());
        EXPECT_TRUE (settings.getBoolValue ("shouldMuteInput"));
        EXPECT_EQ (settings.getIntValue ("windowX"), 40);
        EXPECT_EQ (settings.getValue ("lastStateFile"), "/music/a & b <c>.state");

        const auto setup = settings.getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
        EXPECT_EQ (setup->getDoubleAttribute ("audioDeviceRate"), 48000.0);

        // Nothing changed: nothing is written, the file stays as it was.
        EXPECT_TRUE (settings.saveIfNeeded());
    }

    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (folder.othersThan ("Vendrel.settings").isEmpty());

    // A change is written so that JUCE's own reader finds the same values.
    {
        SettingsFile settings (file);
        settings.setValue ("windowX", 77);
        ASSERT_TRUE (settings.save());
    }

    juce::PropertiesFile::Options options;
    juce::PropertiesFile reread (file, options);
    EXPECT_EQ (reread.getIntValue ("windowX"), 77);
    EXPECT_EQ (reread.getValue ("filterState"), savedPluginState());
    EXPECT_EQ (reread.getValue ("lastStateFile"), "/music/a & b <c>.state");
    const auto setup = reread.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
}

TEST (StandaloneSettingsFile, NoFileIsAFirstStartAndWritesOnlyWhenSomethingIsSet)
{
    const Folder folder;
    const auto file = folder.file ("Vendrel.settings");

    {
        SettingsFile settings (file);
        EXPECT_EQ (settings.getOutcome(), SettingsFile::Outcome::noFile);
        EXPECT_EQ (settings.getXmlValue ("audioSetup"), nullptr);
    }

    EXPECT_FALSE (file.exists());

    {
        SettingsFile settings (file);
        settings.setValue ("windowY", 12);
    }

    EXPECT_EQ (SettingsFile (file).getIntValue ("windowY"), 12);
}

//==============================================================================
struct DamagedSettings
{
    const char* name;
    std::function<bool (const juce::File&)> make;   ///< puts the damaged thing at the path
};

void PrintTo (const DamagedSettings& damaged, std::ostream* os) { *os << damaged.name; }

bool writeBytes (const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

std::string settingsWith (const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + entries + "</PROPERTIES>\n";
}

std::string entry (const std::string& name, const std::string& value)
{
    return "  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n";
}

/** What is at the path, without following or opening it. */
std::string describe (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.isDirectory() ? "directory" : file.loadFileAsString().toStdString();
   #else
    struct stat information {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &information) != 0)
        return "nothing";

    if (S_ISFIFO (information.st_mode))
        return "fifo";

    if (S_ISLNK (information.st_mode))
        return "link to " + file.getLinkedTarget().getFullPathName().toStdString();

    if (S_ISDIR (information.st_mode))
        return "directory";

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString() + " (" + std::to_string (bytes.getSize()) + " bytes)";
   #endif
}

class DamagedSettingsFile : public ::testing::TestWithParam<DamagedSettings> {};

TEST_P (DamagedSettingsFile, IsMovedAsideAsItWasAndAFreshFileTakesItsPlace)
{
    const Folder folder;
    const auto file = folder.file ("Vendrel.settings");
    ASSERT_TRUE (GetParam().make (file));
    const auto original = describe (file);

    {
        SettingsFile settings (file);
        EXPECT_EQ (settings.getOutcome(), SettingsFile::Outcome::damaged);
        EXPECT_TRUE (settings.getDamage().isNotEmpty());
        EXPECT_TRUE (settings.getAllProperties().size() == 0) << "nothing of a damaged file is used";
        EXPECT_EQ (settings.getValue ("filterState"), juce::String());

        const auto aside = settings.getMovedAsideFile();
        ASSERT_EQ (folder.othersThan ("Vendrel.settings"), juce::StringArray (aside.getFileName()));
        EXPECT_TRUE (aside.getFileName().startsWith ("Vendrel.settings.damaged-"));
        EXPECT_EQ (describe (aside), original);
        EXPECT_TRUE (file.existsAsFile()) << "a fresh file is written at once";

        settings.setValue ("windowX", 5);
    }

    // The fresh file is a good one, with what was set since.
    const SettingsFile reread (file);
    EXPECT_EQ (reread.getOutcome(), SettingsFile::Outcome::loaded) << reread.getDamage();
    EXPECT_EQ (reread.getIntValue ("windowX"), 5);
}

const auto hugeClaim = [] (const juce::String& claim)
{
    const auto state = savedPluginState();
    return settingsWith (entry ("filterState", (claim + state.fromFirstOccurrenceOf (".", true, false)).toStdString()));
};

INSTANTIATE_TEST_SUITE_P (Kinds, DamagedSettingsFile, ::testing::Values (
    DamagedSettings { "PluginStateClaimingFourGigabytes", [] (const juce::File& f) { return writeBytes (f, hugeClaim ("4294967295")); } },
    DamagedSettings { "PluginStateClaimingMoreThanItsText", [] (const juce::File& f) { return writeBytes (f, hugeClaim ("3000000")); } },
    DamagedSettings { "PluginStateClaimingTenDigitsOfTooMuch", [] (const juce::File& f) { return writeBytes (f, hugeClaim ("9999999999")); } },
    DamagedSettings { "PluginStateThatIsNotBase64", [] (const juce::File& f) { return writeBytes (f, settingsWith (entry ("filterState", "12.@@@@"))); } },
    DamagedSettings { "HundredThousandKeys", [] (const juce::File& f)
        {
            std::string entries;

            for (int i = 0; i < 100000; ++i)
                entries += entry ("key" + std::to_string (i), "value");

            return writeBytes (f, settingsWith (entries));
        } },
    DamagedSettings { "ValueOfDeeplyNestedXmlText", [] (const juce::File& f)
        {
            // JUCE's parser would recurse once per level when the holder reads it as XML.
            const auto text = test::hostile::repeated ("&lt;a&gt;", 1000);
            return writeBytes (f, settingsWith (entry ("audioSetup", text)));
        } },
    DamagedSettings { "ManyCharacterReferences", [] (const juce::File& f)
        {
            return writeBytes (f, settingsWith (entry ("lastStateFile", test::hostile::repeated ("&amp;", 200000))));
        } },
    DamagedSettings { "Truncated", [] (const juce::File& f)
        {
            const auto text = settingsWith (entry ("filterState", savedPluginState().toStdString()) + entry ("windowX", "1"));
            return writeBytes (f, text.substr (0, text.size() / 2));
        } },
    DamagedSettings { "Garbage", [] (const juce::File& f)
        {
            std::string bytes;

            for (int i = 0; i < 20000; ++i)
                bytes += (char) ((i * 131 + 7) % 251);

            return writeBytes (f, bytes);
        } },
    DamagedSettings { "Empty", [] (const juce::File& f) { return f.create().wasOk(); } },
    DamagedSettings { "AnotherDocument", [] (const juce::File& f) { return writeBytes (f, test::hostile::state()); } },
    DamagedSettings { "LargerThanEightMegabytes", [] (const juce::File& f)
        {
            juce::MemoryBlock bytes ((size_t) SettingsFile::maximumFileBytes + 1);
            juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
            return f.replaceWithData (bytes.getData(), bytes.getSize());
        } },
    DamagedSettings { "Folder", [] (const juce::File& f) { return f.createDirectory().wasOk() && f.getChildFile ("inside").create().wasOk(); } }
   #if ! JUCE_WINDOWS
    , DamagedSettings { "FifoWithNoWriter", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } }
    , DamagedSettings { "LinkToDevZero", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, false); } }
   #endif
    ),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (StandaloneSettingsFile, ADamagedFileNeverReplacesAnEarlierCopy)
{
    const Folder folder;
    const auto file = folder.file ("Vendrel.settings");
    juce::StringArray copies;

    for (const auto* text : { "first damage", "second damage", "third damage" })
    {
        ASSERT_TRUE (writeBytes (file, text));
        const SettingsFile settings (file);
        copies.add (settings.getMovedAsideFile().getFileName());
        EXPECT_EQ (settings.getMovedAsideFile().loadFileAsString(), text);
    }

    copies.sort (false);
    auto present = folder.othersThan ("Vendrel.settings");
    present.sort (false);
    EXPECT_EQ (present, copies);
    EXPECT_EQ (present.size(), 3);
}

TEST (StandaloneSettingsFile, MovedAsideNameCarriesTheDateAndTime)
{
    const juce::Time time (2026, 10, 9, 8, 7, 6, 0, true);   // months count from 0
    EXPECT_EQ (SettingsFile::movedAsideName (juce::File ("/home/me/.config/Vendrel.settings"), time),
               "Vendrel.settings.damaged-20261109-080706");
}

} // namespace
} // namespace vendrel
