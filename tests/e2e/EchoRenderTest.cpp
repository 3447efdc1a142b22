// The tape echo heard through the built bundle, loaded from disk.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "InfoReport.h"
#include "Render.h"
#include "Signals.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;

/** Index of the largest magnitude in [from, to) of channel 0. */
int peakIndex (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, best)))
            best = i;
    return best;
}

// 40 ms at 48 kHz is 1920 samples; the echo line adds one sample and the
// tape stage in the feedback path at least one more.
constexpr int lineDelay = 1920 + 1;

TEST (EchoRender, ImpulseAtDefaultSettingsEchoesFortyMillisecondsLater)
{
    const auto output = renderThrough ({}, halfImpulse (12000));

    const auto dry = peakIndex (output, 0, 1000);
    const auto echo = peakIndex (output, dry + 1000, dry + 3000);

    // The default warble wobbles each tape's delay by up to 1 % of 40 ms.
    EXPECT_GE (echo - dry, lineDelay + 1);
    EXPECT_LE (echo - dry, lineDelay + 1 + 20);
    EXPECT_GT (std::abs (output.getSample (0, echo)), 0.01f);
    EXPECT_LT (std::abs (output.getSample (0, echo)), std::abs (output.getSample (0, dry)));
}

TEST (EchoRender, WithoutWarbleTheEchoLandsOnTheExactSample)
{
    const auto output = renderThrough ({ { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::delayFeedback.id, "60" } }, halfImpulse (12000));

    // Each tape stage delays by exactly one sample without warble.
    EXPECT_EQ (peakIndex (output, 0, 1000), 1);
    EXPECT_EQ (peakIndex (output, 1000, 3000), 1 + lineDelay + 1);
    EXPECT_EQ (peakIndex (output, 3000, 5000), 1 + 2 * (lineDelay + 1));
}

// With oversampling the whole output comes later by the latency the plug-in
// reports (beyond the output tape's one sample, which "Off" reports too), and
// the echoes keep their time after the dry sound: the loop reads its line
// early by the feedback tape's own delay.
struct OversampledTiming
{
    double rate;
    const char* setting;
    int filterLatency;   // the oversampling filters' own delay at this rate
    std::vector<int> blocks;
};

class OversampledEcho : public ::testing::TestWithParam<OversampledTiming> {};

TEST_P (OversampledEcho, TheDrySoundComesLateByTheReportedLatencyAndTheEchoesKeepTheirTime)
{
    const auto& row = GetParam();

    const auto renderAt = [&row] (const char* setting, int& latency)
    {
        LoadedVendrel vendrel;
        host::HostedParameters::forInstance (vendrel.instance())
            .apply ({ { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::delayFeedback.id, "60" }, { params::tapeOversampling.id, setting } });

        host::RenderSettings renderSettings;
        renderSettings.sampleRate = row.rate;
        renderSettings.blockSizes = row.blocks;
        auto output = host::render (vendrel.instance(), halfImpulse ((int) (row.rate * 0.3)), renderSettings);
        // What the host is told once the plug-in's own change notice is in,
        // however long the render took.
        latency = host::settledLatencySamples (vendrel.instance(), row.rate, row.blocks.front());
        return output;
    };

    int plainLatency = -1, latency = -1;
    const auto plain = renderAt ("Off", plainLatency);
    const auto output = renderAt (row.setting, latency);
    EXPECT_EQ (latency - plainLatency, row.filterLatency);

    // The dry impulse and the first two echoes, in the plain render and in this one.
    const auto peaks = [] (const juce::AudioBuffer<float>& buffer, int shift)
    {
        const auto echoDelay = (int) (0.04 * buffer.getNumSamples() / 0.3);
        std::vector<int> found { peakIndex (buffer, 0, echoDelay / 2) };

        for (int echo = 1; echo <= 2; ++echo)
            found.push_back (peakIndex (buffer, shift + (2 * echo - 1) * echoDelay / 2, shift + (2 * echo + 1) * echoDelay / 2));

        return found;
    };

    const auto expected = peaks (plain, 0);
    const auto heard = peaks (output, latency - plainLatency);

    // The impulse is at sample 0: each dry peak lies at the reported latency.
    EXPECT_EQ (expected[0], plainLatency);
    EXPECT_EQ (heard[0], latency);

    for (size_t echo = 1; echo < expected.size(); ++echo)
        EXPECT_EQ (heard[echo] - heard[0], expected[echo] - expected[0]) << "echo " << echo;
}

INSTANTIATE_TEST_SUITE_P (Tape, OversampledEcho,
    ::testing::Values (OversampledTiming { 48000.0, "2x", 33, { 512 } },
                       OversampledTiming { 48000.0, "4x", 52, { 512 } },
                       // Rates of the 44.1 kHz family have longer filters of their own.
                       OversampledTiming { 44100.0, "2x", 45, { 512 } },
                       OversampledTiming { 44100.0, "4x", 82, { 17, 301, 64, 5, 511, 128, 1, 256 } },
                       OversampledTiming { 88200.0, "4x", 82, { 1024 } },
                       // Other rates take the family nearer in octaves: 22.05 kHz is half of
                       // 44.1; 32 kHz is nearer 24 kHz (half of 48) than 44.1.
                       OversampledTiming { 22050.0, "4x", 82, { 512 } },
                       OversampledTiming { 32000.0, "2x", 33, { 512 } },
                       OversampledTiming { 96000.0, "2x", 33, { 4096 } },
                       OversampledTiming { 192000.0, "4x", 52, { 33 } }),
    [] (const auto& testInfo)
    {
        return std::to_string ((int) testInfo.param.rate) + "Hz" + testInfo.param.setting + "In" + std::to_string (testInfo.param.blocks.size()) + "BlockSizes";
    });

TEST (EchoRender, RendersAreIdenticalForSteadyBlocksAndForOddVaryingBlocks)
{
    // Steady settings without warble and with the hiss at its constant floor,
    // and an echo longer than the largest block: nothing depends on block size.
    const std::vector<host::ParameterSetting> settings { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" },
                                                         { params::delayTimeMs.id, "120" }, { params::delayFeedback.id, "70" },
                                                         { params::tapeStyle.id, "B" }, { params::tapeDrive.id, "40" } };
    const auto input = host::generateSignal (host::Signal::loop, sampleRate, 2, (int) sampleRate * 2, 120.0);

    const auto steady = renderThrough (settings, input, sampleRate, { 512 });
    const auto varying = renderThrough (settings, input, sampleRate, { 17, 301, 64, 5, 511, 128, 1, 256 });

    ASSERT_EQ (steady.getNumSamples(), varying.getNumSamples());
    float largestDifference = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < steady.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference, std::abs (steady.getSample (channel, i) - varying.getSample (channel, i)));

    EXPECT_EQ (largestDifference, 0.0f);
    EXPECT_GT (steady.getMagnitude (0, steady.getNumSamples()), 0.1f);
}

//==============================================================================
// Echoes shorter than the host block: the impulse sits early in a block, so its
// echo falls inside the same block.
struct ShortEcho
{
    float milliseconds;
    int blockSize;
};

class EchoInsideTheBlock : public ::testing::TestWithParam<ShortEcho> {};

TEST_P (EchoInsideTheBlock, LandsOnTheExactSampleAtTheFeedbackLevel)
{
    const auto [milliseconds, blockSize] = GetParam();

    // Clean tapes (each a one-sample delay), the hiss at its constant floor,
    // and an impulse well below the limiter's threshold.
    const std::vector<host::ParameterSetting> settings { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeDrive.id, "0" },
                                                         { params::tapeSmear.id, "0" }, { params::delayFeedback.id, "60" },
                                                         { params::delayTimeMs.id, juce::String (milliseconds) } };
    const auto impulseAt = blockSize + 7;
    juce::AudioBuffer<float> input (2, 3 * blockSize);
    input.clear();
    input.setSample (0, impulseAt, 0.1f);
    input.setSample (1, impulseAt, 0.1f);

    const auto output = renderThrough (settings, input, sampleRate, { blockSize });

    // The line reads t * 48 + 1 samples back and the feedback tape adds one.
    const auto dry = impulseAt + 1;
    const auto echo = dry + juce::roundToInt (milliseconds * 48.0f) + 2;
    ASSERT_LT (echo, 2 * blockSize) << "the echo must fall inside the impulse's block";

    const auto floor = output.getSample (0, dry - 1);
    const auto dryLevel = output.getSample (0, dry) - floor;
    const auto echoLevel = output.getSample (0, echo) - floor;

    EXPECT_NEAR (dryLevel, 0.1f, 0.001f);   // clean tapes and the ceiling leave it at unity
    EXPECT_NEAR (echoLevel / dryLevel, 0.6f, 0.006f);
    EXPECT_EQ (peakIndex (output, dry + 1, echo + 1), echo);
}

INSTANTIATE_TEST_SUITE_P (EchoRender, EchoInsideTheBlock,
                          ::testing::Values (ShortEcho { 40.0f, 4096 }, ShortEcho { 40.0f, 8192 }, ShortEcho { 5.0f, 512 },
                                             ShortEcho { 1.0f, 512 }, ShortEcho { 0.0f, 512 }),
                          [] (const auto& testCase) { return juce::String (testCase.param.milliseconds).replace (".", "_").toStdString()
                                                             + "ms_" + std::to_string (testCase.param.blockSize); });

TEST (EchoRender, ShortEchoRendersAreIdenticalForAnyHostBlocks)
{
    const std::vector<host::ParameterSetting> settings { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" },
                                                         { params::delayTimeMs.id, "2" }, { params::delayFeedback.id, "60" } };
    const auto input = host::generateSignal (host::Signal::loop, sampleRate, 2, (int) sampleRate * 2, 120.0);

    const auto large = renderThrough (settings, input, sampleRate, { 4096 });
    ASSERT_GT (large.getMagnitude (0, large.getNumSamples()), 0.1f);

    for (const auto& blocks : { std::vector<int> { 64 }, std::vector<int> { 17, 301, 64, 4096, 5, 1000, 1 } })
    {
        const auto other = renderThrough (settings, input, sampleRate, blocks);
        ASSERT_EQ (other.getNumSamples(), large.getNumSamples());

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < large.getNumSamples(); ++i)
                ASSERT_EQ (other.getSample (channel, i), large.getSample (channel, i))
                    << "blocks of " << blocks.size() << " sizes, channel " << channel << ", sample " << i;
    }
}

TEST (EchoRender, LoudInputAndExtremeSettingsStayWithinFullScale)
{
    auto input = host::generateSignal (host::Signal::noiseBursts, sampleRate, 2, (int) sampleRate, 120.0);
    input.applyGain (8.0f);

    const auto output = renderThrough ({ { params::tapeDrive.id, "100" }, { params::tapeWarble.id, "100" }, { params::tapeSmear.id, "100" },
                                         { params::tapeFuzz.id, "-12" }, { params::tapeStyle.id, "C" }, { params::delayFeedback.id, "100" },
                                         { params::delayMixAmount.id, "100" }, { params::delayTimeMs.id, "0" } },
                                       input, { 64 });

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto sample = output.getSample (channel, i);
            ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) <= 1.0f) << channel << ":" << i;
        }
}

} // namespace
} // namespace vendrel::e2e
