// Preset files without a window: names, scanning, the guarded reader, the
// write through a temporary file and the user's trash.

#include "core/PresetFiles.h"
#include "support/PresetFolders.h"
#include "dsp/ParameterDefinitions.h"

#if JUCE_LINUX
 #include "support/SpecialFiles.h"
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#if JUCE_LINUX
 #include <sys/resource.h>
#endif

namespace
{

using namespace vendrel::test;
namespace presets = bk::presets;

// Builds the smallest state these tests need: a "State" root with one PARAM under "Parameters",
// and a "Properties" child. The root's name matters, because the reader refuses a document with
// another root. Callers tell their files apart by the drive value.
juce::ValueTree makeState (float drive)
{
    juce::ValueTree parameters { "Parameters" };
    parameters.appendChild (juce::ValueTree { "PARAM", { { "id", params::tapeDrive.id }, { "value", drive } } }, nullptr);

    juce::ValueTree state { "State" };
    state.appendChild (parameters, nullptr);
    // Letters outside ASCII, so that the round trip through the file also shows that such text
    // survives encoding and decoding.
    state.appendChild (juce::ValueTree { "Properties", { { "note", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")) } } }, nullptr);
    return state;
}

// An invalid tree yields an empty child at each step and finally 0.0f, so a failed read does not
// crash here. Tests must therefore compare with a value other than 0, or a failed read would look
// like a good one.
float driveIn (const juce::ValueTree& state)
{
    return (float) state.getChildWithName ("Parameters").getChildWithProperty ("id", params::tapeDrive.id)["value"];
}

// --- names ------------------------------------------------------------------

struct NameCase { const char* typed; const char* saved; };

class PresetNameFilter : public ::testing::TestWithParam<NameCase> {};

TEST_P (PresetNameFilter, KeepsOnlyFileNameSafeCharactersAndTrims)
{
    EXPECT_EQ (presets::sanitiseName (juce::String (juce::CharPointer_UTF8 (GetParam().typed))),
               juce::String (GetParam().saved));
}

// Forbidden characters are dropped, not replaced: "My:Preset*" becomes "MyPreset". Spaces go at
// the ends but stay inside, even doubled, and a hyphen or underscore is kept. Dots and slashes
// vanish, so "../../etc/passwd" cannot climb out of the folder. A name with nothing usable in it
// ends up empty, which callers have to expect.
INSTANTIATE_TEST_SUITE_P (Names, PresetNameFilter, ::testing::Values (
    NameCase { "My:Preset*", "MyPreset" },
    NameCase { "  Dub  Echo  ", "Dub  Echo" },
    NameCase { "Lo-Fi_2", "Lo-Fi_2" },
    NameCase { "../../etc/passwd", "etcpasswd" },
    NameCase { "a\\b/c?d\"e<f>g|h", "abcdefgh" },
    NameCase { "Caf\xc3\xa9 Tape", "Caf Tape" },
    NameCase { "Slap*", "Slap" },
    NameCase { ":*", "" },
    NameCase { "   ", "" }));

TEST (PresetDateTimeName, NumbersWithoutLeadingZerosAndShortMonth)
{
    // juce::Time counts months from 0, so 2 is March and 11 is December. The final argument makes
    // the fields local time, and the name must show those same fields unshifted.
    EXPECT_EQ (presets::dateTimeName (juce::Time (2025, 2, 4, 9, 5, 7, 0, true)), "4-Mar-2025-9-5-7");
    EXPECT_EQ (presets::dateTimeName (juce::Time (2026, 11, 31, 23, 59, 58, 0, true)), "31-Dec-2026-23-59-58");
    EXPECT_EQ (presets::dateTimeName (juce::Time (2024, 0, 1, 0, 0, 0, 0, true)), "1-Jan-2024-0-0-0");
}

TEST (PresetDisplayName, FileNameWithoutItsLastExtension)
{
    EXPECT_EQ (presets::displayName (juce::File ("/a/b/Dub Echo.preset")), "Dub Echo");
    // A name may itself contain dots: just ".flavor" goes, and "Old.v2" stays whole.
    EXPECT_EQ (presets::displayName (juce::File ("/a/b/Old.v2.flavor")), "Old.v2");
    EXPECT_EQ (presets::displayName (juce::File ("/a/b/Lo-Fi")), "Lo-Fi");
}

// --- folders and scanning -----------------------------------------------------

TEST (PresetFolders, UserFolderFollowsXdgConfigHomeAndFactoryFolderTheOverride)
{
    TemporaryPresetFolders folders;

    EXPECT_EQ (presets::presetsFolder (true), folders.userFolder());
    // Unlike the factory folder below, the user folder has to exist once it has been looked up.
    EXPECT_TRUE (folders.userFolder().isDirectory());

    // The factory folder is the installer's: looking it up never creates it.
    EXPECT_EQ (presets::presetsFolder (false), folders.factory);
    EXPECT_FALSE (folders.factory.exists());
}

#if JUCE_LINUX
TEST (PresetFolders, FactoryFolderOnLinuxIsWherePackagesInstallIt)
{
    TemporaryPresetFolders folders;
    folders.environment.set (presets::factoryFolderVariable, "");

    EXPECT_EQ (presets::presetsFolder (false), juce::File ("/usr/share/vendrel/presets"));

    // A relative override is no override either.
    folders.environment.set (presets::factoryFolderVariable, "relative/presets");
    // A relative path would mean a different folder for each working directory, so the lookup
    // falls back to the fixed one.
    EXPECT_EQ (presets::presetsFolder (false), juce::File ("/usr/share/vendrel/presets"));
}
#endif

TEST (PresetFolders, ScanListsPresetAndFlavorFilesOfTheFolderItselfSorted)
{
    TemporaryPresetFolders folders;
    const auto folder = folders.factory;

    // The files are made out of alphabetical order, so that the sorting shows. "preset" has no
    // extension and "notes.txt" has the wrong one, so neither may be listed. "Sub/inner.preset"
    // lies one level down: the file scan must leave it out, while its folder counts as a category.
    for (auto name : { "b.preset", "a.flavor", "c.preset", "notes.txt", "preset", "Sub/inner.preset" })
        writeTextFile (folder.getChildFile (name), "x");

    // A category is listed even when it holds no presets.
    folder.getChildFile ("Empty").createDirectory();

    juce::StringArray names;
    for (const auto& file : presets::findPresetFiles (folder))
        names.add (file.getFileName());

    EXPECT_EQ (names, (juce::StringArray { "a.flavor", "b.preset", "c.preset" }));

    juce::StringArray categories;
    for (const auto& sub : presets::findCategoryFolders (folder))
        categories.add (sub.getFileName());

    EXPECT_EQ (categories, (juce::StringArray { "Empty", "Sub" }));
    // Scanning a folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE (presets::findPresetFiles (folder.getChildFile ("Missing")).isEmpty());
}

// --- reading and writing ------------------------------------------------------

TEST (PresetFileWrite, WritesAnXmlDocumentThatReadsBackTheSameTree)
{
    TemporaryPresetFolders folders;
    // "New Folder" does not exist yet, so the write has to create the parent folder first.
    const auto file = folders.userFolder().getChildFile ("New Folder").getChildFile ("Round.preset");
    const auto state = makeState (42.5f);

    ASSERT_TRUE (presets::writePresetFile (file, state));

    const auto text = file.loadFileAsString();
    // Pins the text form as well as the content: the XML declaration, CRLF line ends and an indent
    // of two spaces.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n  <Parameters>")) << text;

    const auto read = presets::readPresetFile (file);
    ASSERT_TRUE (read.isValid());
    // Compares type names, properties and children all the way down, so a lost child or property
    // fails here.
    EXPECT_TRUE (read.isEquivalentTo (state));

    // Only the preset itself is left in the folder.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (PresetFileWrite, AStateWithoutXmlFormOrAnUncreatableFolderWritesNothing)
{
    TemporaryPresetFolders folders;
    // A regular file cannot contain anything, so the parent folder of "blocker/x.preset" can be
    // neither found nor created.
    const auto blocker = writeTextFile (folders.root.getChildFile ("blocker"), "a file where a folder should be");

    EXPECT_FALSE (presets::writePresetFile (blocker.getChildFile ("x.preset"), makeState (1.0f)));
    // An invalid ValueTree has no XML form: createXml returns null for it. The write must refuse
    // it before it creates the target.
    EXPECT_FALSE (presets::writePresetFile (folders.root.getChildFile ("y.preset"), juce::ValueTree()));
    EXPECT_FALSE (folders.root.getChildFile ("y.preset").exists());
}

#if JUCE_LINUX
/** Lets no file of this process grow beyond `bytes` while it lives, as a full
    disk would; the signal that the kernel sends for it is ignored. */
struct ScopedFileSizeLimit
{
    // Saves the old limit and handler for the destructor. The limit holds for the whole process,
    // other threads included, so keep the scope as short as the writes under test.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        // Must come before the limit is lowered: the default action of SIGXFSZ ends the process.
        // With the signal ignored, a write past the limit fails with an error that the code under
        // test can handle.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Lowers the soft limit alone. The hard limit stays, because an unprivileged process could
        // not raise that one again in the destructor.
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        // Reverse order of the constructor: the limit is lifted while the signal is still ignored,
        // so there is no moment in which a long write could end the process.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST (PresetFileWrite, AShortWriteCreatesNothingAndKeepsAnOverwrittenPreset)
{
    TemporaryPresetFolders folders;
    const auto folder = folders.userFolder();
    const auto existing = folder.getChildFile ("Kept.preset");
    const auto fresh = folder.getChildFile ("Fresh.preset");
    ASSERT_TRUE (presets::writePresetFile (existing, makeState (10.0f)));
    const auto before = existing.loadFileAsString();

    {
        // The XML declaration and its line end take 40 bytes, and the opening tags after it
        // already pass 64. The file can thus be created, but the write fails partway, as on a disk
        // that fills up.
        ScopedFileSizeLimit limit (64);
        EXPECT_FALSE (presets::writePresetFile (existing, makeState (90.0f)));
        EXPECT_FALSE (presets::writePresetFile (fresh, makeState (90.0f)));
    }

    // The old text must be intact to the letter, so the failed write cannot have touched the
    // target itself.
    EXPECT_EQ (existing.loadFileAsString(), before);
    EXPECT_FALSE (fresh.exists());
    // The one entry is "Kept.preset": the partly written temporary file has to be removed after a
    // failure too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
#endif

// `what` labels the case in a failure message. `make` puts the bad thing at the path it is given,
// or does nothing for the missing file.
struct RefusedFile { const char* what; std::function<void (const juce::File&)> make; };

class PresetFileRead : public ::testing::TestWithParam<RefusedFile> {};

// Each case gets fresh folders, and its `make` runs before the read. Refusal means an invalid
// tree; the reason is not checked here.
TEST_P (PresetFileRead, RefusesDamagedOrHostileFiles)
{
    TemporaryPresetFolders folders;
    const auto file = folders.root.getChildFile ("case.preset");
    GetParam().make (file);

    EXPECT_FALSE (presets::readPresetFile (file).isValid()) << GetParam().what;
}

// The well-formed text that several cases below damage in one single way, so that the refusal can
// be put down to that one fault.
juce::String validText()
{
    return makeState (5.0f).createXml()->toString();
}

// Writes the bytes as they are. A juce::String would end at a zero byte and cannot carry invalid
// UTF-8, so such cases must come through here with an explicit length.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

// Many cases are sound except for one point. "oversized" is valid XML followed by as many spaces
// as the limit allows in total, "too deep" closes all of its 5000 nested tags, and "cut off" loses
// the end of the closing root tag. In "invalid UTF-8" the two bytes begin a three-byte character
// that never ends.
INSTANTIATE_TEST_SUITE_P (Files, PresetFileRead, ::testing::Values (
    RefusedFile { "missing", [] (const juce::File&) {} },
    RefusedFile { "a folder", [] (const juce::File& f) { f.createDirectory(); } },
    RefusedFile { "empty", [] (const juce::File& f) { writeBytes (f, ""); } },
    RefusedFile { "oversized", [] (const juce::File& f)
        { writeTextFile (f, validText() + juce::String::repeatedString (" ", (int) presets::maximumFileBytes)); } },
    RefusedFile { "invalid UTF-8", [] (const juce::File& f)
        { writeBytes (f, "<State><Properties a=\"\xe2\x82\"/></State>"); } },
    RefusedFile { "zero byte inside", [] (const juce::File& f)
        { static constexpr char text[] = "<State><Properties a=\"x\0\xff\"/></State>";
          // sizeof counts the zero inside the text as well as the terminator; subtracting 1 drops
          // just the terminator. Without the explicit length the string would stop after the x.
          writeBytes (f, std::string (text, sizeof (text) - 1)); } },
    RefusedFile { "document type with entities", [] (const juce::File& f)
        { writeTextFile (f, "<?xml version=\"1.0\"?><!DOCTYPE State [<!ENTITY a \"aaaa\">]><State a=\"&a;\"/>"); } },
    RefusedFile { "cut off", [] (const juce::File& f)
        { writeTextFile (f, validText().dropLastCharacters (20)); } },
    RefusedFile { "too deep", [] (const juce::File& f)
        { writeTextFile (f, "<State>" + juce::String::repeatedString ("<a>", 5000) + juce::String::repeatedString ("</a>", 5000) + "</State>"); } },
    RefusedFile { "another root", [] (const juce::File& f)
        { writeTextFile (f, validText().replace ("State", "Preset")); } },
    RefusedFile { "not XML", [] (const juce::File& f) { writeTextFile (f, "TapeDrive=40"); } },
    // JUCE's parser loops forever on text that follows a processing instruction.
    RefusedFile { "processing instruction inside the root", [] (const juce::File& f)
        { writeTextFile (f, "<?xml version=\"1.0\"?><State><Parameters> <?x?>text</Parameters></State>"); } }));

TEST (PresetFileRead, AcceptsAFileJustUnderTheLimitAndALowerCaseRoot)
{
    TemporaryPresetFolders folders;
    const auto text = validText();
    // The limit counts bytes, so the padding is worked out from the UTF-8 size and not from the
    // number of characters.
    const auto padding = (int) presets::maximumFileBytes - text.getNumBytesAsUTF8();

    const auto atLimit = writeTextFile (folders.root.getChildFile ("limit.preset"),
                                        text + juce::String::repeatedString (" ", padding));
    // Proves that the file has exactly the maximum size, so the limit itself is still accepted.
    // Together with the "oversized" case this brackets the check from both sides.
    ASSERT_EQ (atLimit.getSize(), presets::maximumFileBytes);
    EXPECT_EQ (driveIn (presets::readPresetFile (atLimit)), 5.0f);

    // Replaces the tags with their brackets, so that nothing but the root's name changes.
    const auto lower = writeTextFile (folders.root.getChildFile ("lower.flavor"), text.replace ("<State>", "<state>").replace ("</State>", "</state>"));
    EXPECT_TRUE (presets::readPresetFile (lower).isValid());
}

// --- trash --------------------------------------------------------------------

#if JUCE_LINUX
juce::String trashInfoValue (const juce::File& info, const juce::String& key)
{
    // Takes the first line that begins with the key and returns what follows its first equals
    // sign, so further equals signs in a path are kept.
    for (const auto& line : juce::StringArray::fromLines (info.loadFileAsString()))
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);

    // A missing key gives an empty string, which then fails the callers' path and date checks.
    return {};
}

TEST (PresetTrash, MovesIntoTheXdgTrashWithARestorableEntryAndKeepsBothOfTwoEqualNames)
{
    TemporaryPresetFolders folders;
    // The space and the percent sign both need escaping in the entry's path: they become %20 and
    // %25. A percent sign left as it is would be misread on restoring.
    const auto first = writeTextFile (folders.userFolder().getChildFile ("Dub Echo%.preset"), "first");

    // No trash exists at first, so the move has to create it along with its "files" and "info"
    // folders.
    ASSERT_FALSE (folders.trash().exists());
    ASSERT_TRUE (presets::moveToTrash (first));

    EXPECT_FALSE (first.exists());
    const auto trashed = folders.trash().getChildFile ("files/Dub Echo%.preset");
    const auto info = folders.trash().getChildFile ("info/Dub Echo%.preset.trashinfo");
    EXPECT_EQ (trashed.loadFileAsString(), "first");
    ASSERT_TRUE (info.existsAsFile());

    const auto lines = juce::StringArray::fromLines (info.loadFileAsString());
    EXPECT_EQ (lines[0], "[Trash Info]");
    const auto path = trashInfoValue (info, "Path");
    EXPECT_TRUE (path.endsWith ("/Brennick/Vendrel/Presets/Dub%20Echo%25.preset")) << path;
    // Undoing the escapes must give the original path exactly, since that is where a restore puts
    // the file.
    EXPECT_EQ (juce::URL::removeEscapeChars (path), first.getFullPathName());
    EXPECT_TRUE (std::regex_match (trashInfoValue (info, "DeletionDate").toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));

    // A second preset of the same name gets its own name in the trash.
    const auto second = writeTextFile (first, "second");
    ASSERT_TRUE (presets::moveToTrash (second));
    EXPECT_EQ (trashed.loadFileAsString(), "first");

    const auto files = folders.trash().getChildFile ("files").findChildFiles (juce::File::findFiles, false);
    const auto infos = folders.trash().getChildFile ("info").findChildFiles (juce::File::findFiles, false, "*.trashinfo");
    ASSERT_EQ (files.size(), 2);
    ASSERT_EQ (infos.size(), 2);

    // The name given to the second file is left open. What counts is the pairing: each file in
    // "files" has an entry in "info" with the same name plus ".trashinfo", and both entries point
    // to the one original path.
    for (const auto& trashedFile : files)
    {
        const auto entry = folders.trash().getChildFile ("info").getChildFile (trashedFile.getFileName() + ".trashinfo");
        EXPECT_TRUE (entry.existsAsFile()) << trashedFile.getFileName();
        EXPECT_EQ (juce::URL::removeEscapeChars (trashInfoValue (entry, "Path")), first.getFullPathName());
    }
}

TEST (PresetTrash, AnUnusableTrashLeavesTheFileWhereItWas)
{
    TemporaryPresetFolders folders;
    const auto preset = writeTextFile (folders.userFolder().getChildFile ("Stays.preset"), "content");
    // A regular file at the trash's path makes it impossible to create "files" and "info" inside
    // it.
    writeTextFile (folders.trash(), "a file where the trash folder should be");

    EXPECT_FALSE (presets::moveToTrash (preset));
    EXPECT_EQ (preset.loadFileAsString(), "content");
    EXPECT_FALSE (presets::moveToTrash (folders.userFolder().getChildFile ("Missing.preset")));
}
#endif

} // namespace

// --- files that are not presets, odd names, read-only presets -------------------

#if JUCE_LINUX
namespace special
{

// Bounds a hang and is no speed requirement: a passing run ends as soon as the call returns, and a
// slow machine still has ample time.
constexpr int generousSeconds = 30;

class SpecialFileUnderAPresetName : public ::testing::TestWithParam<SpecialFile> {};

// Puts a special file beside a real preset, then scans, reads and writes. The calls that could
// block run under the time limit, and the real preset must come through unharmed.
TEST_P (SpecialFileUnderAPresetName, IsNotListedReadOrReplacedAndNothingBlocks)
{
    TemporaryPresetFolders folders;
    const auto folder = folders.userFolder();
    const auto real = writeTextFile (folder.getChildFile ("b.preset"), makeState (20.0f).toXmlString());
    const auto odd = folder.getChildFile ("a.preset");
    ASSERT_TRUE (GetParam().make (odd)) << "cannot make the " << GetParam().name << " here";
    // Remembered for the check after the write: replacing the entry through a rename would leave a
    // regular file here, even if the call reported failure.
    const auto type = typeOf (odd);

    // Both names end in ".preset", so the scan has to look at the kind of file and not just at the
    // name.
    EXPECT_EQ (presets::findPresetFiles (folder), (juce::Array<juce::File> { real }));

    presets::ReadPreset read;
    ASSERT_TRUE (endsWithin (generousSeconds, [&] { read = presets::readPreset (odd); }, odd));
    EXPECT_FALSE (read.state.isValid());
    // A folder may get a message of its own; other kinds are reported as not being regular files.
    EXPECT_TRUE (read.problem.contains ("not a regular file") || read.problem.contains ("folder")) << read.problem;

    // Starts as true, so that the check below passes only if the call really ran and returned
    // false.
    auto written = true;
    ASSERT_TRUE (endsWithin (generousSeconds, [&] { written = presets::writePresetFile (odd, makeState (90.0f)); }, odd));
    EXPECT_FALSE (written);
    EXPECT_EQ (typeOf (odd), type);
    EXPECT_EQ (driveIn (presets::readPresetFile (real)), 20.0f);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P (Files, SpecialFileUnderAPresetName, ::testing::ValuesIn (specialFiles()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

} // namespace special

// `problem` is a fragment of the expected message. For allowed names it is empty, which any string
// contains, so there the `allowed` check does the work.
struct NameCheck { const char* what; juce::String name; bool allowed; const char* problem; };

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCheck. Printing the label alone keeps the control characters of some names out of the test
// output.
void PrintTo (const NameCheck& check, std::ostream* os) { *os << check.what; }

class PresetNameCheck : public ::testing::TestWithParam<NameCheck> {};

TEST_P (PresetNameCheck, AllowsWhatAFileNameCanHoldAndSaysWhyNot)
{
    const auto problem = presets::nameProblem (GetParam().name);

    EXPECT_EQ (problem.isEmpty(), GetParam().allowed) << problem;
    EXPECT_TRUE (problem.contains (GetParam().problem)) << problem;
}

// One character but two bytes in UTF-8, which shows whether the limit counts bytes or characters.
const juce::String eAcute = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));

// The limit of 248 bytes leaves room for ".preset": 248 + 7 = 255. With two-byte characters, 124
// of them make 248 bytes and pass, while 125 make 250 and are refused, although 125 characters
// would be far below the limit.
INSTANTIATE_TEST_SUITE_P (Names, PresetNameCheck, ::testing::Values (
    NameCheck { "Tilde", "~draft", true, "" },
    NameCheck { "Spaces", "Dub Echo 2", true, "" },
    NameCheck { "OtherScript", juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x97")), true, "" },
    NameCheck { "AtTheLimit", juce::String::repeatedString ("a", presets::maximumNameBytes), true, "" },
    NameCheck { "TwoByteCharactersAtTheLimit", juce::String::repeatedString (eAcute, presets::maximumNameBytes / 2), true, "" },
    NameCheck { "OverTheLimit", juce::String::repeatedString ("a", presets::maximumNameBytes + 1), false, "at most 248" },
    NameCheck { "TwoByteCharactersOverTheLimit", juce::String::repeatedString (eAcute, presets::maximumNameBytes / 2 + 1), false, "at most 248" },
    NameCheck { "Newline", "Dub\nEcho", false, "control character" },
    NameCheck { "Tab", "Dub\tEcho", false, "control character" },
    NameCheck { "Escape", "Dub\x1b[2J", false, "control character" },
    NameCheck { "Delete", "Dub\x7f", false, "control character" },
    NameCheck { "Slash", "../Escaped", false, "no folders" },
    NameCheck { "Backslash", "a\\b", false, "no folders" },
    NameCheck { "DotDot", "..", false, "no folders" },
    NameCheck { "Empty", "", false, "empty" },
    NameCheck { "Blank", "   ", false, "empty" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.what); });

TEST (PresetNameFilter, ATypedNameLongerThanALegalFileNameIsCutToTheLimit)
{
    // 400 characters go in. They are ASCII, one byte each, so the expected cut can be written as a
    // substring of maximumNameBytes characters.
    const auto saved = presets::sanitiseName (juce::String::repeatedString ("ab", 200));

    EXPECT_EQ (saved, juce::String::repeatedString ("ab", 200).substring (0, presets::maximumNameBytes));
    // The filter and the check must agree on the limit, or a name cleaned by the one would be
    // refused by the other.
    EXPECT_TRUE (presets::nameProblem (saved).isEmpty());
}

TEST (PresetFileNames, NamesUpToTheFileSystemLimitSaveReadAndGoToTheTrashLongerOnesCreateNothing)
{
    TemporaryPresetFolders folders;
    const auto folder = folders.userFolder();

    // From where JUCE's temporary name (13 more characters) used to fail to
    // the file system's 255 bytes and past it.
    for (int bytes = 236; bytes <= 256; ++bytes)
    {
        // The name is exactly `bytes` long: for 236 it is 235 times "n" and then "6".
        const auto name = juce::String::repeatedString ("n", bytes - 1) + juce::String (bytes % 10);
        const auto file = presets::presetFile (folder, name);
        const auto allowed = bytes <= presets::maximumNameBytes;

        EXPECT_EQ (presets::nameProblem (name).isEmpty(), allowed) << bytes;
        // The value differs in each round, 36 for 236 bytes and 37 for 237, so content left over
        // from an earlier round could not pass for this one.
        EXPECT_EQ (presets::writePresetFile (file, makeState ((float) bytes - 200.0f)), allowed) << bytes;

        if (allowed)
        {
            EXPECT_EQ (driveIn (presets::readPresetFile (file)), (float) bytes - 200.0f) << bytes;
            EXPECT_EQ (presets::findPresetFiles (folder), (juce::Array<juce::File> { file })) << bytes;
            // Also empties the folder again, which the count at the end of the round and the scan
            // in the next one rely on.
            ASSERT_TRUE (presets::moveToTrash (file)) << bytes;
            EXPECT_FALSE (file.exists());
        }

        // Nothing is left behind: no preset, no temporary file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << bytes;
    }

    // Every trashed preset has its file and its restorable entry.
    const auto trashed = folders.trash().getChildFile ("files").findChildFiles (juce::File::findFiles, false);
    // One file for each allowed length, 248 - 236 + 1 = 13, so none has overwritten another.
    EXPECT_EQ (trashed.size(), presets::maximumNameBytes - 236 + 1);

    for (const auto& file : trashed)
    {
        // The entry's name is ".trashinfo" longer than the file's. A preset name of 238 bytes
        // gives 238 + 7 + 10 = 255, which still fits; from 239 on, the trash has to use a shorter
        // name. The test therefore starts from the names it finds and expects an entry for each.
        const auto entry = folders.trash().getChildFile ("info").getChildFile (file.getFileName() + ".trashinfo");
        ASSERT_TRUE (entry.existsAsFile()) << file.getFileName();
        EXPECT_TRUE (juce::URL::removeEscapeChars (trashInfoValue (entry, "Path")).startsWith (folder.getFullPathName()));
    }
}

TEST (PresetFileNames, ANameThatStartsWithATildeStaysInItsFolderAndInTheTrash)
{
    TemporaryPresetFolders folders;
    // Made the current folder for this test, so that a path wrongly resolved against the working
    // directory would leave its file here, where the last check counts.
    const auto workingFolder = folders.root.getChildFile ("working");
    const ScopedWorkingFolder scoped (workingFolder);
    const auto folder = folders.userFolder();

    // juce::File treats a path that starts with a tilde as absolute, so a plain getChildFile would
    // leave the folder. presetFile has to prevent that.
    const auto file = presets::presetFile (folder, "~draft");
    EXPECT_EQ (file.getParentDirectory(), folder);
    EXPECT_EQ (file.getFileName(), "~draft.preset");

    ASSERT_TRUE (presets::writePresetFile (file, makeState (33.0f)));
    EXPECT_EQ (presets::findPresetFiles (folder), (juce::Array<juce::File> { file }));
    EXPECT_EQ (driveIn (presets::readPresetFile (file)), 33.0f);

    ASSERT_TRUE (presets::moveToTrash (file));
    EXPECT_FALSE (file.exists());
    // Here the tilde is not the first character of the relative path, so getChildFile is enough.
    EXPECT_EQ (driveIn (presets::readPresetFile (folders.trash().getChildFile ("files/~draft.preset"))), 33.0f);
    const auto entry = folders.trash().getChildFile ("info/~draft.preset.trashinfo");
    ASSERT_TRUE (entry.existsAsFile());
    EXPECT_EQ (juce::URL::removeEscapeChars (trashInfoValue (entry, "Path")), file.getFullPathName());

    // Nothing went to the working folder.
    EXPECT_EQ (workingFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (PresetFileWrite, AReadOnlyPresetIsNeverReplaced)
{
    TemporaryPresetFolders folders;
    const auto file = folders.userFolder().getChildFile ("Locked.preset");
    ASSERT_TRUE (presets::writePresetFile (file, makeState (12.0f)));
    const auto before = file.loadFileAsString();
    // Renaming a temporary file over the target needs write permission on the folder, not on the
    // file, so the system would allow the replacement. The write must look at the file's own mode.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    EXPECT_TRUE (presets::isReadOnly (file));
    EXPECT_FALSE (presets::writePresetFile (file, makeState (88.0f)));
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (folders.userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    EXPECT_FALSE (presets::isReadOnly (file));
    // With write permission back, the same write succeeds, so the mode was the reason for the
    // refusal.
    EXPECT_TRUE (presets::writePresetFile (file, makeState (88.0f)));
}
#endif
