// The host's bypass through the built bundle: the VST3 wrapper's Bypass
// parameter, switched between two blocks as a DAW's bypass button does, and
// the latency the plug-in reports against the delay a dry impulse shows.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "InfoReport.h"
#include "Render.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::e2e
{
namespace
{

/** A tone with echoes heard under it: 220 Hz at -12 dBFS on both channels. */
juce::AudioBuffer<float> tone (double rate, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }

    return buffer;
}

struct Rendered
{
    juce::AudioBuffer<float> output;
    int reportedLatency = -1;
};

Rendered renderWithBypass (const std::vector<host::ParameterSetting>& settings, const juce::AudioBuffer<float>& input,
                           double rate, const std::vector<int>& blocks, std::vector<int> bypassSwitches)
{
    LoadedVendrel vendrel;
    host::HostedParameters::forInstance (vendrel.instance()).apply (settings);

    host::RenderSettings renderSettings;
    renderSettings.sampleRate = rate;
    renderSettings.blockSizes = blocks;
    renderSettings.bypassSwitches = std::move (bypassSwitches);

    Rendered result;
    result.output = host::render (vendrel.instance(), input, renderSettings);
    result.reportedLatency = host::settledLatencySamples (vendrel.instance(), rate, blocks.front());
    return result;
}

/** The largest step between neighbouring samples of channel 0 in [from, to). */
float largestStep (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float largest = 0.0f;

    for (int i = std::max (1, from); i < to; ++i)
        largest = std::max (largest, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));

    return largest;
}

/** The largest third difference of channel 0 in [from, to): a 220 Hz tone has
    almost none, a corner or a jump in the sound stands out in it. */
float largestThirdDifference (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    float largest = 0.0f;
    const auto* x = buffer.getReadPointer (0);

    for (int i = std::max (3, from); i < to; ++i)
        largest = std::max (largest, std::abs (x[i] - 3.0f * x[i - 1] + 3.0f * x[i - 2] - x[i - 3]));

    return largest;
}

/** The input moved later by `latency` samples, silence in front. */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples());
    result.clear();

    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        result.copyFrom (channel, latency, input, channel, 0, input.getNumSamples() - latency);

    return result;
}

/** Where two renders first differ in [from, to) on either channel; -1 when they do not. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int i = from; i < to; ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                return i;

    return -1;
}

struct BypassCase
{
    double rate;
    const char* oversampling;
    std::vector<int> blocks;
};

class HostBypass : public ::testing::TestWithParam<BypassCase> {};

// Bypass on at 0.3 s and off at 0.6 s, mid-block for most block sizes, under
// a tone with its echoes at the default settings (Warble and hiss included).
TEST_P (HostBypass, FadesToTheDelayedInputAndBackWithoutAClick)
{
    const auto& row = GetParam();
    const auto rate = row.rate;
    const auto input = tone (rate, (int) (rate * 0.9));
    const std::vector<host::ParameterSetting> settings { { params::tapeOversampling.id, row.oversampling } };

    const auto on = (int) std::lround (0.3 * rate), off = (int) std::lround (0.6 * rate);
    const auto fade = (int) std::lround (0.006 * rate);   // past the fade of a few milliseconds

    const auto plain = renderWithBypass (settings, input, rate, row.blocks, {});
    const auto switched = renderWithBypass (settings, input, rate, row.blocks, { on, off });
    const auto bypassed = renderWithBypass (settings, input, rate, row.blocks, { 0 });
    const auto latency = switched.reportedLatency;

    ASSERT_EQ (plain.reportedLatency, latency);
    ASSERT_GT (latency, 0);
    const auto dry = delayed (input, latency);

    // Bypassed from the start, and from the fade on: the input delayed by the
    // latency the host compensates, to the bit.
    EXPECT_EQ (firstDifference (bypassed.output, dry, 0, input.getNumSamples()), -1);
    EXPECT_EQ (firstDifference (switched.output, dry, on + fade, off), -1);

    // Before the switch nothing changes; the echo line kept running under the
    // bypass, so after the fade back the render is the unbypassed one.
    EXPECT_EQ (firstDifference (switched.output, plain.output, 0, on), -1);
    EXPECT_EQ (firstDifference (switched.output, plain.output, off + fade, input.getNumSamples()), -1);

    // Around each switch the sound moves no faster than either steady sound.
    const auto window = (int) std::lround (0.01 * rate);

    for (const auto at : { on, off })
    {
        const auto from = at - window, to = at + window;
        const auto steadyStep = std::max (largestStep (plain.output, from, to), largestStep (dry, from, to));
        const auto steadyCorner = std::max (largestThirdDifference (plain.output, from, to), largestThirdDifference (dry, from, to));

        EXPECT_LE (largestStep (switched.output, from, to), 1.1f * steadyStep) << "switch at " << at;
        EXPECT_LE (largestThirdDifference (switched.output, from, to), 1.5f * steadyCorner) << "switch at " << at;
    }

    // The echoes were there to be faded out: the plain render is not the dry one.
    EXPECT_NE (firstDifference (plain.output, dry, on, off), -1);
}

INSTANTIATE_TEST_SUITE_P (Bypass, HostBypass,
    ::testing::Values (BypassCase { 48000.0, "Off", { 512 } },
                       BypassCase { 48000.0, "2x", { 17, 301, 64, 5, 511, 128, 1, 256 } },
                       BypassCase { 44100.0, "4x", { 4096 } },
                       BypassCase { 96000.0, "Off", { 8192 } },
                       BypassCase { 96000.0, "4x", { 33 } }),
    [] (const auto& testInfo)
    {
        return std::to_string ((int) testInfo.param.rate) + "Hz" + testInfo.param.oversampling + "In"
             + std::to_string (testInfo.param.blocks.size()) + "BlockSizes";
    });

//==============================================================================
// What the host is told against what a dry impulse shows, at clean settings
// (style A at Drive 0, so every setting passes an impulse as a pure delay).
struct LatencyCase
{
    double rate;
    const char* oversampling;
};

class ReportedLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P (ReportedLatency, IsTheDelayOfTheDryImpulse)
{
    const auto& row = GetParam();
    const std::vector<host::ParameterSetting> settings { { params::tapeOversampling.id, row.oversampling },
                                                         { params::tapeDrive.id, "0" }, { params::tapeSmear.id, "0" },
                                                         { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" },
                                                         { params::tapeStyle.id, "A" }, { params::delayMixEnabled.id, "Off" } };
    constexpr int impulseAt = 300;
    juce::AudioBuffer<float> input (2, (int) (row.rate * 0.05));
    input.clear();
    input.setSample (0, impulseAt, 0.5f);
    input.setSample (1, impulseAt, 0.5f);

    const auto rendered = renderWithBypass (settings, input, row.rate, { 512 }, {});

    int peak = 0;
    for (int i = 0; i < input.getNumSamples(); ++i)
        if (std::abs (rendered.output.getSample (0, i)) > std::abs (rendered.output.getSample (0, peak)))
            peak = i;

    EXPECT_EQ (peak - impulseAt, rendered.reportedLatency);
    // The impulse itself, band-limited by the oversampling filters, not a ripple beside it.
    EXPECT_GT (rendered.output.getSample (0, peak), 0.4f);
}

INSTANTIATE_TEST_SUITE_P (Bypass, ReportedLatency,
    ::testing::Values (LatencyCase { 44100.0, "Off" }, LatencyCase { 44100.0, "2x" }, LatencyCase { 44100.0, "4x" },
                       LatencyCase { 48000.0, "Off" }, LatencyCase { 48000.0, "2x" }, LatencyCase { 48000.0, "4x" },
                       LatencyCase { 96000.0, "Off" }, LatencyCase { 96000.0, "2x" }, LatencyCase { 96000.0, "4x" }),
    [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.rate) + "Hz" + testInfo.param.oversampling; });

} // namespace
} // namespace vendrel::e2e
