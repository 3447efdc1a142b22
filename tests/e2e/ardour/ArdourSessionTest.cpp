// Vendrel in a real DAW: a headless Ardour 7 session with the plug-in (VST3
// and LV2) is built, a parameter set, exported, saved, reopened and exported
// again. Skipped when Ardour 7 is not installed.

#include "../E2ESupport.h"
#include "support/TemporaryFolder.h"
#include "../lv2/Lv2StateText.h"
#include "AudioFiles.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace vendrel::e2e
{
namespace
{

const juce::File ardourLua ("/usr/bin/ardour7-lua");
const juce::File vst3Scanner ("/usr/lib/ardour7/ardour-vst3-scanner");
const juce::File scriptFolder (VENDREL_ARDOUR_SCRIPTS);

/** A private HOME with Ardour's settings, removed afterwards. */
struct ArdourHome
{
    ArdourHome()
    {
        root.createDirectory();
        // Ardour hides its dummy audio backend unless told otherwise.
        config().getChildFile ("config").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Ardour><Config><Option name=\"hide-dummy-backend\" value=\"0\"/></Config></Ardour>\n");
        // The click generator is a Lua DSP plug-in, found among the user's scripts.
        const auto scripts = config().getChildFile ("scripts");
        scripts.createDirectory();
        scriptFolder.getChildFile ("vendrel_test_clicks.lua").copyFileTo (scripts.getChildFile ("vendrel_test_clicks.lua"));
    }

    ~ArdourHome() { root.deleteRecursively(); }

    juce::File config() const
    {
        const auto folder = root.getChildFile (".config/ardour7");
        folder.createDirectory();
        return folder;
    }

    juce::StringArray environment() const
    {
        return { "HOME=" + root.getFullPathName(),
                 "XDG_CONFIG_HOME=" + root.getChildFile (".config").getFullPathName(),
                 "XDG_DATA_HOME=" + root.getChildFile (".local/share").getFullPathName(),
                 "XDG_CACHE_HOME=" + root.getChildFile (".cache").getFullPathName(),
                 "LV2_PATH=" + root.getChildFile (".lv2").getFullPathName(),
                 // Ardour 7.3's AVX-512 mixing code can write past an export
                 // buffer; the plain SSE code does not.
                 "ARDOUR_FPU_FLAGS=15",
                 "VENDREL_UPDATE_ENDPOINT=off" };
    }

    juce::File root = test::uniqueTemporaryFolder ("vendrel-ardour");
};

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run run (const juce::StringArray& environment, const juce::StringArray& command)
{
    juce::StringArray arguments { "/usr/bin/env" };
    arguments.addArray (environment);
    arguments.addArray (command);

    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    Run result;
    result.output = process.readAllProcessOutput();
    // Only a guard against a hung Ardour; a run takes seconds.
    process.waitForProcessToFinish (600 * 1000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

void copyBundle (const juce::File& bundle, const juce::File& target)
{
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE (bundle.copyDirectoryTo (target));
}

/** The values printed by the session script ("PARAM id value"). */
std::map<juce::String, double> parameters (const juce::String& output)
{
    std::map<juce::String, double> result;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("PARAM "))
        {
            const auto fields = juce::StringArray::fromTokens (line, " ", "");
            result[fields[1]] = fields[2].getDoubleValue();
        }
    return result;
}

/** The parameters in the plug-in state that Ardour saved last for the LV2
    plug-in. */
std::map<juce::String, double> savedLv2Parameters (const juce::File& session)
{
    auto states = session.getChildFile ("plugins").findChildFiles (juce::File::findFiles, true, "state.ttl");
    if (states.isEmpty())
        return {};
    // Ardour numbers the states it saves: state1, state2, ...
    const auto number = [] (const juce::File& state) { return state.getParentDirectory().getFileName().getTrailingIntValue(); };
    std::sort (states.begin(), states.end(), [&] (const juce::File& a, const juce::File& b) { return number (a) < number (b); });

    return parametersInLv2State (states.getLast().loadFileAsString());
}

juce::File exportedFile (const juce::File& folder, const juce::String& mode)
{
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "vendrel-" + mode + "*.wav");
    return files.size() == 1 ? files.getFirst() : juce::File();
}

/** The export holds clicks every half second through the plug-in with its
    delay at 250 ms and no warble: each click's echo lands exactly 250 ms
    and two samples (the line and the feedback tape) after the click, and
    nothing stands out where the default 40 ms echo would be. */
void expectEchoAfter250Milliseconds (const juce::File& file)
{
    SCOPED_TRACE (file.getFullPathName());
    ASSERT_TRUE (file.existsAsFile());
    const auto clip = host::readWavFile (file);
    ASSERT_EQ (clip.sampleRate, 48000.0);
    const auto& audio = clip.buffer;
    const auto magnitude = [&] (int i) { return std::abs (audio.getSample (0, i)); };

    int click = 0;
    while (click < audio.getNumSamples() && magnitude (click) < 0.2f)
        ++click;
    ASSERT_LT (click + 20000, audio.getNumSamples()) << "no click early enough in the export";

    int loudest = click + 100;
    for (int i = click + 100; i < click + 20000; ++i)
        if (magnitude (i) > magnitude (loudest))
            loudest = i;

    const auto echo = click + 250 * 48 + 2;
    EXPECT_EQ (loudest, echo);

    float aroundDefaultEcho = 0.0f;
    for (int i = click + 1800; i < click + 2100; ++i)
        aroundDefaultEcho = std::max (aroundDefaultEcho, magnitude (i));
    EXPECT_GT (magnitude (echo), 10.0f * aroundDefaultEcho);
}

struct SessionCase
{
    const char* format;
};

class ArdourSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P (ArdourSession, KeepsTheParametersAndTheirSoundThroughSaveAndReload)
{
    if (! ardourLua.existsAsFile())
        GTEST_SKIP() << "Ardour 7 (ardour7-lua) is not installed";

    const juce::String format = GetParam().format;
    const auto isVst3 = format == "VST3";
    ArdourHome home;
    auto environment = home.environment();

    juce::String pluginId;
    if (isVst3)
    {
        const auto bundle = home.root.getChildFile (".vst3/Vendrel.vst3");
        copyBundle (bundleFile(), bundle);
        // Ardour trusts its scan cache only when it is newer than the bundle.
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (10);
        for (const auto& file : bundle.findChildFiles (juce::File::findFilesAndDirectories, true))
            file.setLastModificationTime (past);
        bundle.setLastModificationTime (past);

        auto scanEnvironment = environment;
        scanEnvironment.add ("LD_LIBRARY_PATH=/usr/lib/ardour7");
        const auto scan = run (scanEnvironment, { vst3Scanner.getFullPathName(), "-f", bundle.getFullPathName() });
        ASSERT_EQ (scan.exitCode, 0) << scan.output;
        pluginId = "Vendrel";
    }
    else
    {
        copyBundle (juce::File (VENDREL_LV2_BUNDLE_PATH), home.root.getChildFile (".lv2/Vendrel.lv2"));
        pluginId = VENDREL_LV2_URI;
    }

    const auto session = home.root.getChildFile ("session");
    const auto exports = home.root.getChildFile ("export");
    exports.createDirectory();
    environment.addArray (juce::StringArray { "VENDREL_SESSION=" + session.getFullPathName(), "VENDREL_FORMAT=" + format,
                                              "VENDREL_PLUGIN=" + pluginId, "VENDREL_EXPORT=" + exports.getFullPathName(),
                                              "VENDREL_SECONDS=2" });
    const auto script = scriptFolder.getChildFile ("session.lua").getFullPathName();

    auto createEnvironment = environment;
    createEnvironment.add ("VENDREL_MODE=create");
    const auto created = run (createEnvironment, { ardourLua.getFullPathName(), script });
    ASSERT_EQ (created.exitCode, 0) << created.output;
    ASSERT_TRUE (created.output.contains ("DONE")) << created.output;
    expectEchoAfter250Milliseconds (exportedFile (exports, "create"));

    auto reloadEnvironment = environment;
    reloadEnvironment.add ("VENDREL_MODE=reload");
    const auto reloaded = run (reloadEnvironment, { ardourLua.getFullPathName(), script });
    ASSERT_EQ (reloaded.exitCode, 0) << reloaded.output;
    ASSERT_TRUE (reloaded.output.contains ("DONE")) << reloaded.output;

    // VST3: the normalised values Ardour reads from the reloaded plug-in;
    // LV2: the plain values in the state the reloaded plug-in gave Ardour.
    const auto values = isVst3 ? parameters (reloaded.output) : savedLv2Parameters (session);
    ASSERT_EQ (values.count (params::delayTimeMs.id), 1u) << reloaded.output;
    ASSERT_EQ (values.count (params::tapeWarble.id), 1u) << reloaded.output;
    EXPECT_NEAR (values.at (params::delayTimeMs.id), isVst3 ? 0.25 : 250.0, isVst3 ? 1.0e-6 : 1.0e-3);
    EXPECT_EQ (values.at (params::tapeWarble.id), 0.0);
    expectEchoAfter250Milliseconds (exportedFile (exports, "reload"));
}

INSTANTIATE_TEST_SUITE_P (Ardour, ArdourSession, ::testing::Values (SessionCase { "VST3" }, SessionCase { "LV2" }),
                          [] (const auto& testCase) { return std::string (testCase.param.format); });

} // namespace
} // namespace vendrel::e2e
