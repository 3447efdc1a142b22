// A render repeated with the same input and settings is bit for bit the same,
// in one process and across two runs of vendrel-host: a bounce nulls against
// the bounce before it.

#include "AudioFiles.h"
#include "E2ESupport.h"
#include "HostedParameters.h"
#include "Render.h"
#include "Signals.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>


namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;

struct RepeatCase
{
    const char* name;
    std::vector<host::ParameterSetting> settings;
};

/** The first sample where the two differ, or -1 when they are identical. */
class RepeatableRender : public ::testing::TestWithParam<RepeatCase> {};

TEST_P (RepeatableRender, TwoRendersInOneProcessAreBitIdentical)
{
    const auto input = host::generateSignal (host::Signal::loop, sampleRate, 2, (int) (3 * sampleRate), 120.0);

    LoadedVendrel vendrel;
    host::HostedParameters::forInstance (vendrel.instance()).apply (GetParam().settings);

    host::RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSizes = { 300, 512, 77 };

    const auto first = host::render (vendrel.instance(), input, settings);
    const auto second = host::render (vendrel.instance(), input, settings);

    ASSERT_GT (first.getMagnitude (0, first.getNumSamples()), 0.01f);
    EXPECT_EQ (firstDifference (first, second), -1);
}

TEST_P (RepeatableRender, TwoRunsOfTheHostWriteTheSameSamples)
{
    const juce::TemporaryFile firstFile (".wav"), secondFile (".wav");
    juce::StringArray arguments { "render", bundleFile().getFullPathName(), "--signal", "loop", "--seconds", "3", "--blocks", "300,512,77" };

    for (const auto& setting : GetParam().settings)
        arguments.addArray ({ "--set", setting.key + "=" + setting.valueText });

    for (const auto* file : { &firstFile, &secondFile })
    {
        auto run = arguments;
        run.addArray ({ "--out", file->getFile().getFullPathName() });
        const auto result = runHost (run);
        ASSERT_EQ (result.exitCode, 0) << result.err;
    }

    const auto first = host::readWavFile (firstFile.getFile());
    const auto second = host::readWavFile (secondFile.getFile());
    ASSERT_GT (first.buffer.getMagnitude (0, first.buffer.getNumSamples()), 0.01f);
    EXPECT_EQ (firstDifference (first.buffer, second.buffer), -1);
}

std::string caseName (const ::testing::TestParamInfo<RepeatCase>& info) { return info.param.name; }

// Settings whose random sources outside the tape stage's warble and hiss are
// all there is: the tape's warble at 0 and its hiss at the constant floor.
const RepeatCase withoutTapeRandomness[] = {
    { "EchoesDrivenStyleA", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "A" }, { params::tapeDrive.id, "50" }, { params::delayFeedback.id, "60" }, { params::delayTimeMs.id, "130" } } },
};

INSTANTIATE_TEST_SUITE_P (SteadyTape, RepeatableRender, ::testing::ValuesIn (withoutTapeRandomness), caseName);

// With the warble's jitter, the hiss or the emphasis of styles B-D: the tape
// stage resets and seeds itself at every prepare.
const RepeatCase withTapeRandomness[] = {
    { "EchoesDrivenStyleC", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "C" }, { params::tapeDrive.id, "50" }, { params::delayFeedback.id, "60" }, { params::delayTimeMs.id, "130" } } },
    { "SyncedStyleB", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "B" }, { params::tapeSmear.id, "40" }, { params::delayTimeSync.id, "On" }, { params::delayFeedback.id, "80" } } },
    { "Defaults", {} },
    { "DeepWarbleAndHiss", { { params::tapeWarble.id, "70" }, { params::tapeFuzz.id, "-30" }, { params::tapeFuzzSmooth.id, "Off" }, { params::tapeStyle.id, "D" }, { params::delayFeedback.id, "70" } } },
};

INSTANTIATE_TEST_SUITE_P (RandomTape, RepeatableRender, ::testing::ValuesIn (withTapeRandomness), caseName);

} // namespace
} // namespace vendrel::e2e
