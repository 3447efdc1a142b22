// Audio and state through the built bundle, loaded from disk.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "PluginState.h"
#include "Render.h"
#include "Signals.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace vendrel::e2e
{
namespace
{

// Renders one second of a sine through a freshly loaded plug-in for several channel counts and
// block patterns, then checks each output channel's samples, peaks and level. A second test
// carries saved state from one instance to another and compares the result with a third instance
// that had the same changes applied directly. Each test loads its own instances, so no plug-in
// object is shared between tests.
struct RenderCase
{
    const char* name;
    int numChannels;
    std::vector<int> blockSizes;
};

// GoogleTest finds this overload through the namespace of RenderCase and shows the name in failure
// messages instead of the struct's raw bytes.
void PrintTo (const RenderCase& renderCase, std::ostream* os)
{
    *os << renderCase.name;
}

class RenderedSine : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (RenderedSine, ComesOutFiniteAudibleAndWithinFullScale)
{
    constexpr double sampleRate = 48000.0;
    const auto& renderCase = GetParam();

    LoadedVendrel vendrel;
    host::RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.numChannels = renderCase.numChannels;
    settings.blockSizes = renderCase.blockSizes;

    // The length is in samples, so passing the rate gives one second: 48000 samples, which 512
    // does not divide evenly (93 blocks leave 384).
    const auto input = host::generateSignal (host::Signal::sine, sampleRate, renderCase.numChannels, (int) sampleRate, 120.0);
    const auto output = host::render (vendrel.instance(), input, settings);

    ASSERT_EQ (output.getNumChannels(), renderCase.numChannels);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        const auto* samples = output.getReadPointer (channel);
        int nonFinite = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
            nonFinite += std::isfinite (samples[i]) ? 0 : 1;

        // This must stop the test before the range check, because comparisons with NaN are false
        // and a minimum or maximum taken over such samples means nothing.
        ASSERT_EQ (nonFinite, 0) << "channel " << channel;

        const auto range = output.findMinMax (channel, 0, output.getNumSamples());
        EXPECT_GE (range.getStart(), -1.0f) << "channel " << channel;
        EXPECT_LE (range.getEnd(), 1.0f) << "channel " << channel;
        // Silence would pass both peak limits, so this lower bound on the level is what catches a
        // plug-in that outputs nothing.
        EXPECT_GT (output.getRMSLevel (channel, 0, output.getNumSamples()), 0.01f) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (Vendrel, RenderedSine,
                          ::testing::Values (RenderCase { "Stereo", 2, { 512 } },
                                             RenderCase { "Mono", 1, { 512 } },
                                             RenderCase { "StereoVaryingBlocks", 2, { 17, 301, 64, 1, 1024 } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (PluginState, SavedFromOneInstanceRestoresTheSameValuesInAnother)
{
    const std::vector<host::ParameterSetting> changes { { params::tapeDrive.id, "73" },
                                                        { params::tapeFuzz.id, "-30" },
                                                        { params::tapeFuzzSmooth.id, "Off" },
                                                        { params::tapeStyle.id, "C" },
                                                        { params::tapeSpeedLink.id, "Off" },
                                                        { params::tapeSpeed1.id, "81" },
                                                        { params::delayTimeBt.id, "1/8T" },
                                                        { params::delayTimeSync.id, "On" },
                                                        { params::delayFeedback.id, "42" } };
    // Declared outside the inner scope so that the saved bytes outlive the source instance, which
    // is destroyed before the restoring one is loaded.
    juce::MemoryBlock state;

    {
        LoadedVendrel source;
        host::HostedParameters::forInstance (source.instance()).apply (changes);
        state = host::saveHostState (source.instance());
    }

    LoadedVendrel restored;
    host::loadHostState (restored.instance(), state);

    // The same changes made directly give the values the state must restore.
    LoadedVendrel reference;
    host::HostedParameters::forInstance (reference.instance()).apply (changes);

    const auto restoredParameters = host::HostedParameters::forInstance (restored.instance());

    for (const auto& change : changes)
    {
        // If the changes had no effect at all, the restored and reference instances would both sit
        // at their defaults and agree; requiring a non-default value rules that out.
        const auto& parameter = restoredParameters.find (change.key);
        EXPECT_NE (parameter.getValue(), parameter.getDefaultValue()) << change.key << " was not restored";
    }

    const auto& actual = restored.instance().getParameters();
    const auto& expected = reference.instance().getParameters();
    // The loop below indexes both lists with one counter, so a size mismatch has to end the test
    // here.
    ASSERT_EQ (actual.size(), expected.size());

    // Covers the whole parameter list, so a restore that disturbs a setting outside the changes
    // also fails. Values are normalised to 0..1, and the tolerance absorbs rounding.
    for (int i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i]->getValue(), expected[i]->getValue(), 1.0e-5f) << actual[i]->getName (64);
}

} // namespace
} // namespace vendrel::e2e
