// Hostile saved states and preset files through vendrel-host and the built
// bundle: each run ends within a generous limit with its documented outcome.
// A state the plug-in refuses leaves the plug-in as it was (the command
// succeeds with the defaults); a preset file that the guarded reader refuses
// ends the command with a one-line error; a damaged host state file too.

#include "E2ESupport.h"
#include "support/TemporaryFolder.h"
#include "support/HostileInputs.h"
#include "support/PresetFolders.h"
#include "support/SpecialFiles.h"
#include "core/PresetFiles.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

namespace vendrel::e2e
{
namespace
{

namespace hostile = test::hostile;

// The tests run the host as a separate process and judge it by its exit code, its two output
// streams and the files it leaves behind. Test documents are written into a temporary folder,
// either as a preset file or wrapped as a saved host state, and then named on the command line.
// Most tests set or expect a known TapeDrive value and read it back from the printed plug-in
// state, which tells a document that was applied from one that was refused. This limit is shared
// by the runs; a run that exceeds it is reported as timed out, which is checked before its other
// results.
constexpr int limitSeconds = 60;

using hostile::stateDocuments;
using hostile::presetDocuments;
using hostile::pluginBlob;

/** A host state file as vendrel-host saves it, with `component` as the
    plug-in's component state. */
juce::MemoryBlock hostStateWith (const juce::String& componentText)
{
    // The plug-in's data is nested: its blob is turned into base64 text by the caller, becomes the
    // text of the IComponent element, and the whole document is then made binary.
    juce::XmlElement document ("VST3PluginState");
    document.createNewChildElement ("IComponent")->addTextElement (componentText);

    juce::MemoryBlock hostState;
    // JUCE puts a marker and the text length, 32 bits each, in front of the XML text and a zero
    // byte after it. The damaged states further down rely on this layout.
    juce::AudioProcessor::copyXmlToBinary (document, hostState);
    return hostState;
}

/** The TapeDrive value in the plug-in state XML a command printed; -1 when none. */
double driveIn (const juce::String& printed)
{
    // Output that is not XML also ends in -1, which differs from the default of 10 and from the
    // values the tests set, so a missing printout cannot pass for a result.
    const auto xml = juce::parseXML (printed);

    if (xml == nullptr)
        return -1.0;

    // Looks at the direct children of the first Parameters element and returns the first one with
    // the matching ID.
    if (auto* parameters = xml->getChildByName ("Parameters"))
        for (auto* parameter : parameters->getChildIterator())
            if (parameter->getStringAttribute ("id") == params::tapeDrive.id)
                return parameter->getDoubleAttribute ("value");

    return -1.0;
}

// The error text must be one non-empty line closed by a newline: "bad file\n" passes, while "\n"
// alone, "a\nb\n" and text without a final newline do not. A zero exit code fails whatever was
// printed.
bool isOneLineError (const HostRun& run)
{
    return run.exitCode != 0 && run.err.endsWith ("\n") && run.err.trimEnd().isNotEmpty()
        && ! run.err.trimEnd().containsChar ('\n');
}

std::string nameOf (const ::testing::TestParamInfo<size_t>& info)
{
    return stateDocuments()[info.param].name;
}

// A temporary folder that lives as long as the object. The destructor removes it on each way out
// of a test, including the early return of a failed ASSERT.
class Scratch
{
public:
    // The folder member gets its path from its initialiser before this body runs, so the path is
    // ready here.
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    // Gives a path inside the folder without creating the file, so a test can check later whether
    // the host made it.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    const juce::File folder = test::uniqueTemporaryFolder ("vendrel-hostile");
};

// What the plug-in reports for TapeDrive when a state or value was not taken over. It has to
// follow the parameter's real default, or the refusal checks fail.
constexpr double defaultDrive = 10.0;

// The parameter is an index into stateDocuments(), so GoogleTest prints a number for a failed case
// instead of the document's raw bytes.
class HostileStateThroughTheHost : public ::testing::TestWithParam<size_t> {};

TEST_P (HostileStateThroughTheHost, StateAndRenderEndWithItsOutcome)
{
    const auto& document = stateDocuments()[GetParam()];
    const Scratch scratch;
    const auto stateFile = scratch.file ("hostile.state");
    // The outer layers are well formed here: the document is wrapped as a plug-in blob, base64 and
    // a host state. That way the document gets through the host's own reading and reaches the
    // plug-in.
    const auto hostState = hostStateWith (pluginBlob (document.text).toBase64Encoding());
    ASSERT_TRUE (stateFile.replaceWithData (hostState.getData(), hostState.getSize()));

    // An outcome other than applied means that the plug-in keeps its starting value, so 10 is
    // expected then.
    const auto expectedDrive = document.outcome == hostile::Outcome::applied ? (double) hostile::appliedDrive : defaultDrive;

    const auto state = runHost ({ "state", bundleFile().getFullPathName(), "--state", stateFile.getFullPathName() }, limitSeconds);
    ASSERT_FALSE (state.timedOut);
    // The exit code is 0 for refused documents too; the drive value below is what shows the
    // difference.
    ASSERT_EQ (state.exitCode, 0) << state.err;
    EXPECT_EQ (driveIn (state.out), expectedDrive);

    const auto out = scratch.file ("out.wav");
    // A tenth of a second with no tail keeps the run short, since the point is that rendering
    // still works after the state was offered.
    const auto render = runHost ({ "render", bundleFile().getFullPathName(), "--state", stateFile.getFullPathName(),
                                   "--signal", "sine", "--seconds", "0.1", "--tail", "0", "--out", out.getFullPathName() },
                                 limitSeconds);
    ASSERT_FALSE (render.timedOut);
    EXPECT_EQ (render.exitCode, 0) << render.err;
    EXPECT_TRUE (out.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Documents, HostileStateThroughTheHost,
                          ::testing::Range ((size_t) 0, stateDocuments().size()), nameOf);

// The parameter is an index into presetDocuments().
class HostilePresetThroughTheHost : public ::testing::TestWithParam<size_t> {};

TEST_P (HostilePresetThroughTheHost, RenderLoadAndSnapshotEndWithItsOutcome)
{
    const auto& document = presetDocuments()[GetParam()];
    const test::TemporaryPresetFolders folders;
    const auto file = folders.userFolder().getChildFile ("Hostile.preset");
    // The file is written directly rather than saved by the host, so its folder has to be made
    // first.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (document.text.data(), document.text.size()));
    // In contrast to the saved states above, a refused preset makes the command fail, so this one
    // flag decides the exit code and whether a WAV file may exist.
    const auto applied = document.outcome == hostile::Outcome::applied;
    const auto out = folders.root.getChildFile ("out.wav");

    const auto render = runHost ({ "render", bundleFile().getFullPathName(), "--preset", file.getFullPathName(),
                                   "--signal", "sine", "--seconds", "0.1", "--tail", "0", "--out", out.getFullPathName() },
                                 limitSeconds);
    ASSERT_FALSE (render.timedOut);
    EXPECT_EQ (render.exitCode == 0, applied) << render.err;
    // A refused preset must not leave an output file behind, not even an empty one.
    EXPECT_EQ (out.existsAsFile(), applied);

    if (! applied)
    {
        EXPECT_TRUE (isOneLineError (render)) << render.err;
    }

    // The same file is reached a second way: render took its full path, while this command finds
    // Hostile.preset by its name in the user folder.
    const auto load = runHost ({ "presets", bundleFile().getFullPathName(), "--load", "Hostile" }, limitSeconds);
    ASSERT_FALSE (load.timedOut);

    if (applied)
    {
        EXPECT_EQ (load.exitCode, 0) << load.err;
        EXPECT_EQ (driveIn (load.out), (double) hostile::appliedDrive);
    }
    else
    {
        EXPECT_TRUE (isOneLineError (load)) << load.err;
        // Nothing may be printed as a state when the load failed, since a caller could take it for
        // the result.
        EXPECT_TRUE (load.out.isEmpty());

        // The refusal comes before any window is needed.
        const auto snapshot = runHost ({ "snapshot", bundleFile().getFullPathName(), "--preset", file.getFullPathName(),
                                         "--out", folders.root.getChildFile ("shot.png").getFullPathName() },
                                       limitSeconds);
        ASSERT_FALSE (snapshot.timedOut);
        EXPECT_TRUE (isOneLineError (snapshot)) << snapshot.err;
        // Naming the preset shows that the file was the reason for the failure, and not, for
        // example, a missing display.
        EXPECT_TRUE (snapshot.err.contains ("preset")) << snapshot.err;
    }
}

INSTANTIATE_TEST_SUITE_P (Documents, HostilePresetThroughTheHost,
                          ::testing::Range ((size_t) 0, presetDocuments().size()), nameOf);

//==============================================================================
struct DamagedHostState
{
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // A function rather than the bytes themselves, so the large states are built when their test
    // runs and not while the tests are being registered.
    std::function<juce::MemoryBlock()> make;
};

// GoogleTest finds this by argument type and prints the name; otherwise it would dump the bytes of
// the struct.
void PrintTo (const DamagedHostState& damaged, std::ostream* os) { *os << damaged.name; }

class DamagedHostStateFile : public ::testing::TestWithParam<DamagedHostState> {};

TEST_P (DamagedHostStateFile, EndsWithAOneLineError)
{
    const Scratch scratch;
    const auto stateFile = scratch.file ("damaged.state");
    const auto bytes = GetParam().make();
    ASSERT_TRUE (stateFile.replaceWithData (bytes.getData(), bytes.getSize()));

    // Both commands take the same --state file, so the damage is tried along two paths through the
    // host.
    for (const auto* command : { "state", "render" })
    {
        juce::StringArray arguments { command, bundleFile().getFullPathName(), "--state", stateFile.getFullPathName() };

        // The render command also needs a source and an output file, which the state command does
        // without.
        if (juce::String (command) == "render")
            arguments.addArray ({ "--signal", "sine", "--seconds", "0.1", "--out", scratch.file ("out.wav").getFullPathName() });

        const auto run = runHost (arguments, limitSeconds);
        ASSERT_FALSE (run.timedOut) << command;
        EXPECT_TRUE (isOneLineError (run)) << command << ": " << run.err;
        EXPECT_TRUE (run.err.contains ("state")) << command << ": " << run.err;
    }
}

// JUCE writes base64 as the decoded size, a dot and then the characters. The first case swaps the
// real size for 2000000000 and keeps the short data, so a reader that reserves memory by the
// stated size would ask for about 2 GB.
INSTANTIATE_TEST_SUITE_P (HostStates, DamagedHostStateFile, ::testing::Values (
    DamagedHostState { "EncodedSizeClaimsTwoGigabytes", []
        { return hostStateWith ("2000000000." + pluginBlob (hostile::state()).toBase64Encoding().fromFirstOccurrenceOf (".", false, false)); } },
    DamagedHostState { "ComponentOfNinetyMegabytes", []
        {
            // 90 MiB of zeros are 94371840 bytes. At 6 bits per character they become 125829120
            // characters of base64, so here the size is real and not just claimed.
            juce::MemoryBlock component (90u << 20, true);
            return hostStateWith (component.toBase64Encoding());
        } },
    DamagedHostState { "DocumentLengthFieldBeyondTheData", []
        {
            auto state = hostStateWith (pluginBlob (hostile::state()).toBase64Encoding());
            // The second 32-bit word is the text length. It now states 2147483647 bytes, far more
            // than the block holds. The swap keeps the field little-endian on a big-endian machine
            // as well.
            static_cast<juce::uint32*> (state.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
            return state;
        } },
    DamagedHostState { "DeeplyNestedDocument", []
        {
            juce::MemoryBlock state;
            // The text nests 100000 elements inside one another, which a parser that calls itself
            // for each level would have to follow on its stack. The tags are balanced, so depth is
            // the one unusual thing about the document.
            const auto text = "<VST3PluginState>" + hostile::repeated ("<a>", 100000) + hostile::repeated ("</a>", 100000) + "</VST3PluginState>";
            juce::MemoryOutputStream out (state, false);
            // Written by hand in the layout that copyXmlToBinary produces: marker, length, text
            // and closing zero. The length is correct here, so the reader gets as far as the text
            // itself.
            out.writeInt (0x21324356);
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
            return state;
        } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/** JUCE's private block at the end of the component state with a damaged
    length: the plug-in's own data in front of it still loads. */
TEST (HostileComponentState, DamagedPrivateBlockLengthIsIgnoredAndThePluginDataLoads)
{
    // The plug-in's blob, then JUCE's block: a zero int64, the block's data
    // (none here), its length (damaged) and the identifier.
    const auto blob = pluginBlob (hostile::state());
    // The parts have to be written in this order, because the identifier is recognised at the very
    // end and the length stands directly in front of it.
    juce::MemoryOutputStream damaged;
    damaged.write (blob.getData(), blob.getSize());
    damaged.writeInt64 (0);
    // The length claims 2147483647 bytes where the block has none, so stepping back by it would
    // land far before the start of the data.
    damaged.writeInt64 (0x7fffffff);
    // Writes the bare characters with no zero after them, so the identifier really is the end of
    // the data.
    damaged << "JUCEPrivateData";

    const Scratch scratch;
    const auto stateFile = scratch.file ("damaged-block.state");
    const auto hostState = hostStateWith (damaged.getMemoryBlock().toBase64Encoding());
    ASSERT_TRUE (stateFile.replaceWithData (hostState.getData(), hostState.getSize()));

    const auto run = runHost ({ "state", bundleFile().getFullPathName(), "--state", stateFile.getFullPathName() }, limitSeconds);
    ASSERT_FALSE (run.timedOut);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The applied value shows that the data in front was loaded; dropping the whole component
    // state would leave the default of 10.
    EXPECT_EQ (driveIn (run.out), (double) hostile::appliedDrive);
}

//==============================================================================
// Files around the presets: special files, odd names, read-only presets, huge
// exponents. Each command ends in bounded time (a hang is killed and fails)
// with its documented outcome, and the user's files stay as they were.

bool saysNotAPresetFile (const HostRun& run)
{
    // One of three wordings is enough, since the same check serves several kinds of special file
    // and four different commands.
    return run.err.contains ("not a regular file") || run.err.contains ("folder")
        || run.err.contains ("FIFO, device or socket");
}

class SpecialPresetFileThroughTheHost : public ::testing::TestWithParam<test::SpecialFile> {};

TEST_P (SpecialPresetFileThroughTheHost, EveryPresetCommandRefusesItAtOnceAndLeavesIt)
{
    const test::TemporaryPresetFolders folders;
    // Nothing here creates the folder, so the test depends on it being there after this call.
    const auto folder = bk::presets::presetsFolder (true);
    const auto odd = folder.getChildFile ("Odd.preset");
    ASSERT_TRUE (GetParam().make (odd)) << "cannot make the " << GetParam().name << " here";
    // The type is noted before the first command and compared after each one. Comparing contents
    // would not work for a file such as a FIFO, where reading can block.
    const auto type = test::typeOf (odd);
    const auto bundle = bundleFile().getFullPathName();
    const auto out = folders.root.getChildFile ("out.wav");

    // A special file among the presets is no error for the list: the command succeeds and leaves
    // the entry out.
    const auto list = runHost ({ "presets", "--list" }, limitSeconds);
    ASSERT_FALSE (list.timedOut);
    EXPECT_EQ (list.exitCode, 0) << list.err;
    EXPECT_FALSE (list.out.contains ("Odd")) << list.out;

    // Load, save and delete reach the file by its preset name, render by its full path. Delete
    // takes no bundle, because it works on the files alone.
    for (const auto& arguments : { juce::StringArray { "presets", bundle, "--load", "Odd" },
                                   juce::StringArray { "presets", bundle, "--save", "Odd" },
                                   juce::StringArray { "presets", "--delete", "Odd" },
                                   juce::StringArray { "render", bundle, "--preset", odd.getFullPathName(), "--signal", "sine",
                                                       "--seconds", "0.1", "--out", out.getFullPathName() } })
    {
        const auto run = runHost (arguments, limitSeconds);
        const auto command = arguments.joinIntoString (" ");
        // Opening a FIFO that has no writer blocks, so a command that simply opened the file would
        // show up here as a timeout.
        ASSERT_FALSE (run.timedOut) << command;
        EXPECT_TRUE (isOneLineError (run)) << command << ": " << run.err;
        EXPECT_TRUE (saysNotAPresetFile (run)) << command << ": " << run.err;
        EXPECT_EQ (test::typeOf (odd), type) << command;
    }

    EXPECT_FALSE (out.exists());
    // The refused delete must not have moved the file or even created the trash folder.
    EXPECT_FALSE (folders.trash().exists());
}

INSTANTIATE_TEST_SUITE_P (Files, SpecialPresetFileThroughTheHost, ::testing::ValuesIn (test::specialFiles()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

TEST (PresetNamesThroughTheHost, ANameThatStartsWithATildeStaysInTheUserFolder)
{
    const test::TemporaryPresetFolders folders;
    const auto workingFolder = folders.root.getChildFile ("working");
    const test::ScopedWorkingFolder scoped (workingFolder);
    const auto bundle = bundleFile().getFullPathName();

    // A file of that name in the working folder is not the preset.
    const auto decoy = juce::File (workingFolder.getFullPathName() + "/~draft.preset");
    // The path above is joined as text because JUCE treats a name with a leading tilde as an
    // absolute path, so getChildFile would leave the working folder.
    ASSERT_TRUE (decoy.replaceWithText ("decoy"));
    const auto preset = bk::presets::presetFile (bk::presets::presetsFolder (true), "~draft");

    // 55 differs from the default of 10, so reading 55 back in the next step proves that the saved
    // preset was loaded.
    const auto save = runHost ({ "presets", bundle, "--save", "~draft", "--set", setting (params::tapeDrive, "55") }, limitSeconds);
    ASSERT_FALSE (save.timedOut);
    ASSERT_EQ (save.exitCode, 0) << save.err;
    EXPECT_TRUE (preset.existsAsFile());

    const auto load = runHost ({ "presets", bundle, "--load", "~draft" }, limitSeconds);
    ASSERT_FALSE (load.timedOut);
    ASSERT_EQ (load.exitCode, 0) << load.err;
    EXPECT_EQ (driveIn (load.out), 55.0);

    // The name is given with its extension and no folder, so render takes it as a path relative to
    // the working folder and meets the decoy instead of the saved preset.
    const auto render = runHost ({ "render", bundle, "--preset", "~draft.preset", "--signal", "sine", "--seconds", "0.1",
                                   "--out", folders.root.getChildFile ("out.wav").getFullPathName() }, limitSeconds);
    ASSERT_FALSE (render.timedOut);
    // A relative path names the working folder's file, which is no preset.
    EXPECT_TRUE (isOneLineError (render)) << render.err;
    // The full path in the message shows which of the two files was opened.
    EXPECT_TRUE (render.err.contains (decoy.getFullPathName())) << render.err;

    const auto remove = runHost ({ "presets", "--delete", "~draft" }, limitSeconds);
    ASSERT_FALSE (remove.timedOut);
    ASSERT_EQ (remove.exitCode, 0) << remove.err;
    EXPECT_FALSE (preset.exists());
    // Delete moves the preset to the trash in the layout that Linux desktops share: the file
    // itself under files, and a record with the same name plus .trashinfo under info.
    EXPECT_TRUE (juce::File (folders.trash().getFullPathName() + "/files/~draft.preset").existsAsFile());
    EXPECT_TRUE (juce::File (folders.trash().getFullPathName() + "/info/~draft.preset.trashinfo").existsAsFile());

    EXPECT_EQ (decoy.loadFileAsString(), "decoy");
    // The decoy is still the one entry, so no command has put a file of its own into the working
    // folder.
    EXPECT_EQ (workingFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// One name to try. The error text is looked at only when saves is false, which is why the accepted
// names leave it empty.
struct NameRun { const char* what; juce::String name; bool saves; const char* error; };

void PrintTo (const NameRun& run, std::ostream* os) { *os << run.what; }

class PresetNameThroughTheHost : public ::testing::TestWithParam<NameRun> {};

TEST_P (PresetNameThroughTheHost, SavesLoadsAndDeletesOrIsRefusedWithTheReason)
{
    const test::TemporaryPresetFolders folders;
    const auto folder = bk::presets::presetsFolder (true);
    const auto bundle = bundleFile().getFullPathName();
    const auto& name = GetParam().name;

    const auto save = runHost ({ "presets", bundle, "--save", name, "--set", setting (params::tapeDrive, "61") }, limitSeconds);
    ASSERT_FALSE (save.timedOut);

    if (! GetParam().saves)
    {
        // For the name with a line break this also means that the message may not repeat the name
        // as it is, or it would run over two lines.
        EXPECT_TRUE (isOneLineError (save)) << save.err;
        EXPECT_TRUE (save.err.contains (GetParam().error)) << save.err;
        // A refused name leaves the folder empty, with no partly written or temporary file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
        return;
    }

    ASSERT_EQ (save.exitCode, 0) << save.err;
    const auto file = bk::presets::presetFile (folder, name);
    EXPECT_TRUE (file.existsAsFile());
    // Exactly one entry means that saving cleaned up after itself as well as writing the preset.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    const auto load = runHost ({ "presets", bundle, "--load", name }, limitSeconds);
    ASSERT_FALSE (load.timedOut);
    ASSERT_EQ (load.exitCode, 0) << load.err;
    EXPECT_EQ (driveIn (load.out), 61.0);

    const auto remove = runHost ({ "presets", "--delete", name }, limitSeconds);
    ASSERT_FALSE (remove.timedOut);
    EXPECT_EQ (remove.exitCode, 0) << remove.err;
    EXPECT_FALSE (file.exists());
}

// The names are plain ASCII, so characters equal bytes. With .preset added, 248 bytes become 255,
// the usual limit for a file name on Linux, and 249 is the first length refused. The trash record
// adds another 10 bytes for .trashinfo: 236 gives 253 and still fits, but 242 gives 259 and 248
// gives 265. Deleting those two therefore has to work although the full name is too long for the
// record.
INSTANTIATE_TEST_SUITE_P (Names, PresetNameThroughTheHost, ::testing::Values (
    NameRun { "Newline", "Dub\nEcho", false, "control character" },
    NameRun { "TerminalEscape", "\x1b[2JDub", false, "control character" },
    NameRun { "Bytes236", juce::String::repeatedString ("a", 236), true, "" },
    NameRun { "Bytes242", juce::String::repeatedString ("a", 242), true, "" },
    NameRun { "Bytes248", juce::String::repeatedString ("a", 248), true, "" },
    NameRun { "Bytes249", juce::String::repeatedString ("a", 249), false, "at most 248" },
    NameRun { "Bytes255", juce::String::repeatedString ("a", 255), false, "at most 248" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.what); });

TEST (ReadOnlyPresetThroughTheHost, SaveRefusesToReplaceIt)
{
    const test::TemporaryPresetFolders folders;
    const auto bundle = bundleFile().getFullPathName();
    const auto file = bk::presets::presetFile (bk::presets::presetsFolder (true), "Locked");

    const auto first = runHost ({ "presets", bundle, "--save", "Locked", "--set", setting (params::tapeDrive, "20") }, limitSeconds);
    ASSERT_EQ (first.exitCode, 0) << first.err;
    const auto before = file.loadFileAsString();
    // Removing write permission from the file does not by itself stop another file from being
    // renamed over it, since that depends on the folder's permissions. The refusal therefore has
    // to come from a check of the file.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    const auto again = runHost ({ "presets", bundle, "--save", "Locked", "--set", setting (params::tapeDrive, "90") }, limitSeconds);
    ASSERT_FALSE (again.timedOut);
    EXPECT_TRUE (isOneLineError (again)) << again.err;
    EXPECT_TRUE (again.err.contains ("read-only")) << again.err;
    // The second save asked for 90 instead of 20, so unchanged text proves that nothing was
    // written.
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (HugeExponentsThroughTheHost, AreIgnoredByLoadAndRender)
{
    const test::TemporaryPresetFolders folders;
    const auto bundle = bundleFile().getFullPathName();
    const auto file = bk::presets::presetFile (bk::presets::presetsFolder (true), "Exponents");
    // The exponent 4294967297 is 2^32 + 1. Kept in 32 bits it wraps to 1, which turns the first
    // value into 5e1, or 50, a believable drive setting. The second value has a zero mantissa, so
    // its huge exponent must not cost time either.
    ASSERT_TRUE (file.replaceWithText ("<State><Parameters><PARAM id=\"TapeDrive\" value=\"5e4294967297\"/>"
                                       "<PARAM id=\"TapeSmear\" value=\".00E3000190734863\"/></Parameters></State>"));

    const auto load = runHost ({ "presets", bundle, "--load", "Exponents" }, limitSeconds);
    ASSERT_FALSE (load.timedOut);
    ASSERT_EQ (load.exitCode, 0) << load.err;
    // The file as a whole is accepted with exit code 0; the unusable value is skipped and the
    // parameter stays at 10.
    EXPECT_EQ (driveIn (load.out), defaultDrive);   // JUCE's own reader made it 50

    const auto out = folders.root.getChildFile ("out.wav");
    const auto render = runHost ({ "render", bundle, "--preset", file.getFullPathName(), "--signal", "sine",
                                   "--seconds", "0.1", "--tail", "0", "--out", out.getFullPathName() }, limitSeconds);
    ASSERT_FALSE (render.timedOut);
    EXPECT_EQ (render.exitCode, 0) << render.err;
    EXPECT_TRUE (out.existsAsFile());
}

} // namespace
} // namespace vendrel::e2e
