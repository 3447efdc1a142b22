// vendrel-host run as a subprocess: what scripts see.

#include "E2ESupport.h"
#include "support/TemporaryFolder.h"
#include "HostedParameters.h"
#include "AudioFiles.h"
#include "ParameterValues.h"
#include "PluginState.h"
#include "Signals.h"
#include "support/PresetFolders.h"
#include "dsp/ParameterDefinitions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>

namespace vendrel::e2e
{
namespace
{

/** A scratch directory with the files the error cases need. */
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        directory.createDirectory();
        notAWav().replaceWithText ("this is not audio\n");
        notAState().replaceWithText ("neither is this a state\n");
        emptyBundle().getChildFile ("Contents").createDirectory();
    }

    ~ScratchDirectory() { directory.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }
    juce::File notAWav() const { return file ("text.wav"); }
    juce::File notAState() const { return file ("text.state"); }
    juce::File emptyBundle() const { return file ("Empty.vst3"); }

private:
    juce::File directory = test::uniqueTemporaryFolder ("vendrel-host-test");
};

struct ErrorCase
{
    const char* name;
    juce::StringArray arguments;   // <bundle>, <out> etc. stand for paths
    const char* messageMentions;
};

void PrintTo (const ErrorCase& errorCase, std::ostream* os)
{
    *os << errorCase.name;
}

class CommandLineError : public ::testing::TestWithParam<ErrorCase>
{
protected:
    ScratchDirectory scratch;
};

TEST_P (CommandLineError, ExitsNonZeroWithOneLineOnStderrAndWritesNothing)
{
    const auto out = scratch.file ("out.wav");
    const auto savedState = scratch.file ("saved.state");

    juce::StringArray arguments;

    for (auto argument : GetParam().arguments)
        arguments.add (argument.replace ("<bundle>", bundleFile().getFullPathName())
                               .replace ("<empty-bundle>", scratch.emptyBundle().getFullPathName())
                               .replace ("<text-file>", scratch.notAWav().getFullPathName())
                               .replace ("<not-a-state>", scratch.notAState().getFullPathName())
                               .replace ("<scratch>", scratch.file ({}).getFullPathName())
                               .replace ("<out>", out.getFullPathName())
                               .replace ("<saved>", savedState.getFullPathName()));

    const auto run = runHost (arguments);

    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.err.endsWith ("\n") && run.err.trimEnd().isNotEmpty() && ! run.err.trimEnd().containsChar ('\n'))
        << "stderr: " << run.err;
    EXPECT_TRUE (run.err.containsIgnoreCase (GetParam().messageMentions)) << "stderr: " << run.err;
    EXPECT_TRUE (run.out.isEmpty()) << "stdout: " << run.out;
    EXPECT_FALSE (out.exists());
    EXPECT_FALSE (savedState.exists());
}

const juce::StringArray renderSine { "render", "<bundle>", "--signal", "sine", "--seconds", "0.1", "--out", "<out>", "--save-state", "<saved>" };

juce::StringArray renderSineWith (const juce::StringArray& extra)
{
    auto arguments = renderSine;
    arguments.addArray (extra);
    return arguments;
}

INSTANTIATE_TEST_SUITE_P (
    VendrelHost, CommandLineError,
    ::testing::Values (
        ErrorCase { "NoCommand", {}, "missing command" },
        ErrorCase { "UnknownCommand", { "play", "<bundle>" }, "unknown command" },
        ErrorCase { "VersionWithMore", { "--version", "<bundle>" }, "takes nothing else" },
        ErrorCase { "UnknownOption", renderSineWith ({ "--loud" }), "--loud" },
        ErrorCase { "OptionWithoutValue", renderSineWith ({ "--bpm" }), "--bpm" },
        ErrorCase { "BadNumber", renderSineWith ({ "--rate", "fast" }), "--rate" },
        ErrorCase { "ZeroBlockSize", renderSineWith ({ "--blocks", "17,0,64" }), "--blocks" },
        ErrorCase { "RepeatedOption", renderSineWith ({ "--bpm", "90", "--bpm", "100" }), "more than once" },
        ErrorCase { "TempoChangeWithoutTime", renderSineWith ({ "--bpm-at", "90" }), "SECONDS=BPM" },
        ErrorCase { "TempoChangeTooSlow", renderSineWith ({ "--bpm-at", "0.5=5" }), "--bpm-at" },
        ErrorCase { "HoldWithoutEditor", renderSineWith ({ "--hold" }), "needs --editor" },
        ErrorCase { "NoSuchBundle", { "render", "<scratch>/Missing.vst3", "--signal", "sine", "--out", "<out>", "--save-state", "<saved>" }, "no such bundle" },
        ErrorCase { "NotABundle", { "render", "<text-file>", "--signal", "sine", "--out", "<out>", "--save-state", "<saved>" }, "not a VST3 bundle" },
        ErrorCase { "BundleWithoutModule", { "render", "<empty-bundle>", "--signal", "sine", "--out", "<out>", "--save-state", "<saved>" }, "not a VST3 bundle" },
        ErrorCase { "UnknownSignal", { "render", "<bundle>", "--signal", "chirp", "--out", "<out>", "--save-state", "<saved>" }, "chirp" },
        ErrorCase { "MissingWav", { "render", "<bundle>", "--in", "<scratch>/missing.wav", "--out", "<out>", "--save-state", "<saved>" }, "missing.wav" },
        ErrorCase { "InvalidWav", { "render", "<bundle>", "--in", "<text-file>", "--out", "<out>", "--save-state", "<saved>" }, "not a valid WAV" },
        ErrorCase { "InvalidState", renderSineWith ({ "--state", "<not-a-state>" }), "not a VST3 plug-in state" },
        ErrorCase { "UnknownParameter", renderSineWith ({ "--set", "TapeVolume=3" }), "TapeVolume" },
        ErrorCase { "SettingWithoutValue", renderSineWith ({ "--set", params::tapeDrive.id }), "ID=VALUE" },
        ErrorCase { "ValueNotANumber", renderSineWith ({ "--set", setting (params::tapeDrive, "loud") }), "expected a number" },
        ErrorCase { "ValueOutOfRange", renderSineWith ({ "--set", setting (params::delayTimeMs, "1500") }), "out of range" },
        ErrorCase { "UnknownChoice", renderSineWith ({ "--set", setting (params::tapeStyle, "E") }), "expected one of" },
        ErrorCase { "BadToggle", renderSineWith ({ "--set", setting (params::delayTimeSync, "maybe") }), "expected one of" },
        ErrorCase { "AutomationWithoutValues", renderSineWith ({ "--automate", setting (params::tapeDrive, "") }), "ID=VALUE,VALUE" },
        ErrorCase { "AutomationWithAnEmptyValue", renderSineWith ({ "--automate", setting (params::tapeDrive, "10,,30") }), "ID=VALUE,VALUE" },
        ErrorCase { "AutomationOfAnUnknownParameter", renderSineWith ({ "--automate", "TapeVolume=1,2" }), "TapeVolume" },
        ErrorCase { "AutomationValueOutOfRange", renderSineWith ({ "--automate", setting (params::delayTimeMs, "10,1500") }), "out of range" },
        ErrorCase { "BypassSwitchesOutOfOrder", renderSineWith ({ "--bypass-at", "0.5,0.2" }), "ascending" },
        ErrorCase { "BypassSwitchNotANumber", renderSineWith ({ "--bypass-at", "0.5,soon" }), "--bypass-at" },
        ErrorCase { "BypassSwitchBeforeTheStart", renderSineWith ({ "--bypass-at", "-1" }), "--bypass-at" },
        ErrorCase { "InfoAtAnImpossibleRate", { "info", "<bundle>", "--rate", "0" }, "--rate" },
        ErrorCase { "OutputDirectoryMissing", { "render", "<bundle>", "--signal", "sine", "--out", "<scratch>/none/out.wav", "--save-state", "<saved>" }, "no such directory" },
        ErrorCase { "PresetsWithoutAction", { "presets", "<bundle>" }, "presets needs one of" },
        ErrorCase { "PresetsTwoActions", { "presets", "--where", "--list" }, "presets takes one of" },
        ErrorCase { "PresetNameWithAFolder", { "presets", "<bundle>", "--save", "../Escaped" }, "no folders" },
        ErrorCase { "PresetSaveWithoutBundle", { "presets", "--save", "Mine" }, "need a BUNDLE" },
        ErrorCase { "PresetSettingsWithoutSave", { "presets", "<bundle>", "--load", "Mine", "--set", setting (params::tapeDrive, "3") }, "only with --save" },
        ErrorCase { "InfoOfAnUnknownParameter", { "info", "<bundle>", "--set", "TapeVolume=3" }, "unknown parameter \"TapeVolume\"" },
        ErrorCase { "InfoWithAnUnknownChoice", { "info", "<bundle>", "--set", setting (params::tapeOversampling, "8x"), "--json" }, "expected one of Off, 2x, 4x" },
        ErrorCase { "InfoWithAValueOutOfRange", { "info", "<bundle>", "--set", setting (params::tapeDrive, "50"), "--set", setting (params::delayTimeMs, "1500") }, "out of range" },
        ErrorCase { "InfoSettingWithoutValue", { "info", "<bundle>", "--set", params::tapeOversampling.id }, "ID=VALUE" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (CommandLine, VersionIsThePlugInsVersion)
{
    // The host tool and the bundle come from the same tree and report one version.
    const auto run = runHost ({ "--version" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto info = juce::JSON::parse (runHost ({ "info", bundleFile().getFullPathName(), "--json" }).out);
    EXPECT_EQ (run.out, "vendrel-host " + info["version"].toString() + "\n");
    EXPECT_FALSE (info["version"].toString().isEmpty());
}

TEST (CommandLine, InfoJsonListsIdentityAndParameterIds)
{
    const auto run = runHost ({ "info", bundleFile().getFullPathName(), "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto json = juce::JSON::parse (run.out);
    EXPECT_EQ (json["name"].toString(), "Vendrel");
    EXPECT_EQ (json["vendor"].toString(), "Brennick");

    const auto* parameters = json["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    ASSERT_EQ (parameters->size(), 17);
    EXPECT_EQ ((*parameters)[0]["id"].toString(), params::tapeDrive.id);
    EXPECT_EQ ((*parameters)[14]["id"].toString(), params::delayFeedback.id);
    EXPECT_EQ ((*parameters)[15]["id"].toString(), params::tapeOversampling.id);
    EXPECT_FALSE ((bool) (*parameters)[15]["automatable"]);
    EXPECT_TRUE ((bool) (*parameters)[16]["bypass"]);
    EXPECT_TRUE ((*parameters)[16]["stringId"].isVoid());
}

//==============================================================================
struct InfoSettingsCase
{
    const char* name;
    juce::StringArray settings;     // ID=VALUE, each after a --set
    bool plainLatency;              // the output tape's one sample; else more: oversampling adds its filters
    const char* tail;               // the Tail line's value; nullptr: any number of seconds
};

void PrintTo (const InfoSettingsCase& c, std::ostream* os) { *os << c.name; }

class InfoWithSettings : public ::testing::TestWithParam<InfoSettingsCase> {};

/** The value after `label` on the line of `text` that starts with it, or nullopt. */
std::optional<juce::String> lineValue (const juce::String& text, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (label))
            return line.substring (label.length()).trim();

    return std::nullopt;
}

TEST_P (InfoWithSettings, PrintsTheLatencyAndTailForThoseSettings)
{
    const auto& row = GetParam();
    juce::StringArray arguments { "info", bundleFile().getFullPathName() };

    for (const auto& setting : row.settings)
        arguments.addArray ({ "--set", setting });

    const auto text = runHost (arguments);
    ASSERT_EQ (text.exitCode, 0) << text.err;

    const auto latency = lineValue (text.out, "Latency:");
    ASSERT_TRUE (latency.has_value()) << text.out;
    ASSERT_TRUE (latency->endsWith (" samples")) << *latency;
    const auto samples = latency->upToFirstOccurrenceOf (" ", false, false);
    ASSERT_TRUE (samples.isNotEmpty() && samples.containsOnly ("0123456789")) << *latency;

    if (row.plainLatency)
    {
        EXPECT_EQ (samples, "1");
    }
    else
    {
        EXPECT_GT (samples.getIntValue(), 1);
    }

    const auto tail = lineValue (text.out, "Tail:");
    ASSERT_TRUE (tail.has_value()) << text.out;

    if (row.tail != nullptr)
    {
        EXPECT_EQ (*tail, row.tail);
    }
    else
    {
        EXPECT_TRUE (tail->endsWith (" s") && host::parseNumber (*tail).value_or (-1.0) >= 0.0) << *tail;
    }

    // The JSON form reports the same.
    arguments.add ("--json");
    const auto json = runHost (arguments);
    ASSERT_EQ (json.exitCode, 0) << json.err;
    const auto report = juce::JSON::parse (json.out);
    EXPECT_TRUE (report["latencySamples"].isInt()) << json.out;
    EXPECT_EQ ((int) report["latencySamples"], samples.getIntValue());

    if (*tail == "infinite")
    {
        EXPECT_TRUE (report["tailSeconds"].isVoid()) << json.out;
    }
    else
    {
        EXPECT_EQ (juce::String ((double) report["tailSeconds"]) + " s", *tail);
    }
}

INSTANTIATE_TEST_SUITE_P (
    VendrelHost, InfoWithSettings,
    ::testing::Values (
        InfoSettingsCase { "Defaults", {}, true, nullptr },
        InfoSettingsCase { "OversamplingOff", { setting (params::tapeOversampling, "Off") }, true, nullptr },
        InfoSettingsCase { "OversamplingTwice", { setting (params::tapeOversampling, "2x") }, false, nullptr },
        InfoSettingsCase { "OversamplingFourTimes", { setting (params::tapeOversampling, "4x") }, false, nullptr },
        InfoSettingsCase { "OversamplingByItsName", { "Oversampling=4x" }, false, nullptr },
        InfoSettingsCase { "DriveHalf", { setting (params::tapeDrive, "50") }, true, nullptr },
        // The tail follows the settings: none of the echoes without feedback,
        // endless at full feedback, whatever the oversampling.
        InfoSettingsCase { "NoFeedback", { setting (params::delayFeedback, "0") }, true, "0.091 s" },
        InfoSettingsCase { "FullFeedbackFourTimes", { setting (params::delayFeedback, "100"), setting (params::tapeOversampling, "4x") }, false, "infinite" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (CommandLine, RenderWritesTheInputLengthPlusTailAndAReloadableState)
{
    ScratchDirectory scratch;
    const auto out = scratch.file ("loop.wav");
    const auto state = scratch.file ("loop.state");

    const auto run = runHost ({ "render", bundleFile().getFullPathName(), "--signal", "loop", "--rate", "44100",
                                "--channels", "1", "--seconds", "0.5", "--tail", "0.25", "--bits", "24",
                                "--blocks", "17,301,64", "--set", setting (params::delayFeedback, "35"), "--set", setting (params::tapeStyle, "B"),
                                "--out", out.getFullPathName(), "--save-state", state.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 33075);

    LoadedVendrel reloaded;
    host::loadHostState (reloaded.instance(), host::readStateFile (state));
    const auto parameters = host::HostedParameters::forInstance (reloaded.instance());

    auto& feedback = parameters.find (params::delayFeedback.id);
    auto& style = parameters.find (params::tapeStyle.id);
    EXPECT_NEAR (host::parseNumber (feedback.getText (feedback.getValue(), 64)).value_or (-1.0), 35.0, 0.01);
    EXPECT_EQ (style.getText (style.getValue(), 64), "B");
}

TEST (CommandLine, AutomationSetsTheNextValueBeforeEveryBlock)
{
    // 480-sample blocks at 48 kHz: the block count picks which value of the
    // cycle the last block, and so the saved state, holds.
    const struct { const char* seconds; double lastValue; } cases[] = { { "0.1", 20.0 }, { "0.11", 30.0 }, { "0.12", 40.0 } };

    for (const auto& [seconds, lastValue] : cases)
    {
        ScratchDirectory scratch;
        const auto state = scratch.file ("automated.state");
        const auto run = runHost ({ "render", bundleFile().getFullPathName(), "--signal", "sine", "--seconds", seconds,
                                    "--block", "480", "--automate", setting (params::delayFeedback, "20,30,40"), "--out", scratch.file ("out.wav").getFullPathName(),
                                    "--save-state", state.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        LoadedVendrel reloaded;
        host::loadHostState (reloaded.instance(), host::readStateFile (state));
        auto& feedback = host::HostedParameters::forInstance (reloaded.instance()).find (params::delayFeedback.id);
        EXPECT_NEAR (host::parseNumber (feedback.getText (feedback.getValue(), 64)).value_or (-1.0), lastValue, 0.01) << seconds << " s";
    }
}

TEST (CommandLine, BypassAtSwitchesTheHostsBypassOnThatSample)
{
    // Switched on at 0.1 s (4800, inside a 512-sample block), off at 0.2 s:
    // from the end of the first fade on the render is the sine delayed by
    // the latency `info` reports; after the second fade it is not.
    ScratchDirectory scratch;
    const auto out = scratch.file ("bypassed.wav");
    const auto run = runHost ({ "render", bundleFile().getFullPathName(), "--signal", "sine", "--seconds", "0.3",
                                "--bypass-at", "0.1,0.2", "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto info = runHost ({ "info", bundleFile().getFullPathName(), "--json" });
    ASSERT_EQ (info.exitCode, 0) << info.err;
    const auto latency = (int) juce::JSON::parse (info.out)["latencySamples"];

    const auto rendered = host::readWavFile (out).buffer;
    const auto sine = host::generateSignal (host::Signal::sine, 48000.0, 2, rendered.getNumSamples(), 120.0);

    const auto matches = [&] (int from, int to)
    {
        int same = 0;
        for (int i = from; i < to; ++i)
            same += rendered.getSample (0, i) == sine.getSample (0, i - latency) ? 1 : 0;
        return same;
    };

    EXPECT_EQ (matches (4800 + 300, 9600), 9600 - 4800 - 300);
    EXPECT_LT (matches (4800 - 300, 4800), 300);
    EXPECT_LT (matches (9600 + 300, 14400), 100);
}

/** The id -> value attributes of every element of a state XML document;
    empty when the text is not XML. */
std::map<juce::String, juce::String> stateValues (const juce::String& stateXml)
{
    std::map<juce::String, juce::String> values;
    const auto xml = juce::parseXML (stateXml);

    if (xml == nullptr)
        return values;

    auto collect = [&] (const juce::XmlElement& element, auto& recurse) -> void
    {
        if (element.hasAttribute ("id"))
            values[element.getStringAttribute ("id")] = element.getStringAttribute ("value");

        for (auto* child : element.getChildIterator())
            recurse (*child, recurse);
    };
    collect (*xml, collect);
    return values;
}

TEST (CommandLine, StatePrintsThePluginStateXmlWithTheValuesSet)
{
    const auto run = runHost ({ "state", bundleFile().getFullPathName(), "--set", setting (params::tapeDrive, "64") });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    auto values = stateValues (run.out);
    ASSERT_FALSE (values.empty()) << run.out;

    EXPECT_EQ (values[params::tapeDrive.id].getDoubleValue(), 64.0) << run.out;
    EXPECT_EQ (values[params::delayFeedback.id].getDoubleValue(), 10.0) << run.out;
}

TEST (CommandLine, PresetsSaveListReloadAndTrashANameInThreeScripts)
{
    const test::TemporaryPresetFolders folders;
    const auto bundle = bundleFile().getFullPathName();
    const auto name = juce::String (juce::CharPointer_UTF8 ("\xc3\x89" "cho \xe2\x80\x93 \xe6\x9d\xb1\xe4\xba\xac Dub"));
    const juce::StringArray settings { "--set", setting (params::tapeDrive, "64"), "--set", setting (params::tapeStyle, "C"), "--set", setting (params::delayTimeSync, "On") };

    const auto where = runHost ({ "presets", "--where" });
    ASSERT_EQ (where.exitCode, 0) << where.err;
    EXPECT_EQ (where.out, "user: " + folders.userFolder().getFullPathName() + "\nfactory: "
                              + folders.factory.getFullPathName() + "\n");

    auto saveArguments = juce::StringArray { "presets", bundle, "--save", name };
    saveArguments.addArray (settings);
    const auto save = runHost (saveArguments);
    ASSERT_EQ (save.exitCode, 0) << save.err;
    const auto file = folders.userFolder().getChildFile (name + ".preset");
    ASSERT_TRUE (file.existsAsFile()) << save.out;

    const auto list = runHost ({ "presets", "--list" });
    EXPECT_TRUE (juce::StringArray::fromLines (list.out).contains ("user: " + name)) << list.out;

    auto stateArguments = juce::StringArray { "state", bundle };
    stateArguments.addArray (settings);
    const auto expected = stateValues (runHost (stateArguments).out);
    const auto load = runHost ({ "presets", bundle, "--load", name });
    ASSERT_EQ (load.exitCode, 0) << load.err;
    EXPECT_EQ (stateValues (load.out), expected) << load.out;
    EXPECT_EQ (expected.at (params::tapeDrive.id).getDoubleValue(), 64.0);

    const auto remove = runHost ({ "presets", "--delete", name });
    ASSERT_EQ (remove.exitCode, 0) << remove.err;
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (folders.trash().getChildFile ("files").getChildFile (name + ".preset").existsAsFile());
    EXPECT_TRUE (folders.trash().getChildFile ("info").getChildFile (name + ".preset.trashinfo").existsAsFile());

    const auto again = runHost ({ "presets", "--delete", name });
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (again.err.contains ("no preset")) << again.err;
}

TEST (CommandLine, RendersWithTheEditorOpenWhenThereIsADisplay)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (run under tools/host/with-xvfb.sh)";

    ScratchDirectory scratch;
    const auto out = scratch.file ("editor.wav");
    const auto run = runHost ({ "render", bundleFile().getFullPathName(), "--signal", "noise-bursts", "--seconds", "1",
                                "--editor", "--out", out.getFullPathName() });

    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (out.existsAsFile());
}

} // namespace
} // namespace vendrel::e2e
