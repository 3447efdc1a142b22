// The tape echo heard through the built bundle, loaded from disk.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "Render.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> renderThrough (const std::vector<host::ParameterSetting>& settings,
                                        const juce::AudioBuffer<float>& input,
                                        std::vector<int> blockSizes = { 512 })
{
    LoadedVendrel vendrel;
    host::HostedParameters::forInstance (vendrel.instance()).apply (settings);

    host::RenderSettings renderSettings;
    renderSettings.sampleRate = sampleRate;
    renderSettings.blockSizes = std::move (blockSizes);
    return host::render (vendrel.instance(), input, renderSettings);
}

juce::AudioBuffer<float> impulse (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 0, 0.5f);
    return buffer;
}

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
    const auto output = renderThrough ({}, impulse (12000));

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
    const auto output = renderThrough ({ { "TapeWarble", "0" }, { "TapeFuzz", "-80" }, { "DelayFeedback", "60" } }, impulse (12000));

    // Each tape stage delays by exactly one sample without warble.
    EXPECT_EQ (peakIndex (output, 0, 1000), 1);
    EXPECT_EQ (peakIndex (output, 1000, 3000), 1 + lineDelay + 1);
    EXPECT_EQ (peakIndex (output, 3000, 5000), 1 + 2 * (lineDelay + 1));
}

TEST (EchoRender, RendersAreIdenticalForSteadyBlocksAndForOddVaryingBlocks)
{
    // Steady settings without warble and with the hiss at its constant floor,
    // and an echo longer than the largest block: nothing depends on block size.
    const std::vector<host::ParameterSetting> settings { { "TapeWarble", "0" }, { "TapeFuzz", "-80" },
                                                         { "DelayTimeMs", "120" }, { "DelayFeedback", "70" },
                                                         { "TapeStyle", "B" }, { "TapeDrive", "40" } };
    const auto input = host::generateSignal (host::Signal::loop, sampleRate, 2, (int) sampleRate * 2, 120.0);

    const auto steady = renderThrough (settings, input, { 512 });
    const auto varying = renderThrough (settings, input, { 17, 301, 64, 5, 511, 128, 1, 256 });

    ASSERT_EQ (steady.getNumSamples(), varying.getNumSamples());
    float largestDifference = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < steady.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference, std::abs (steady.getSample (channel, i) - varying.getSample (channel, i)));

    EXPECT_EQ (largestDifference, 0.0f);
    EXPECT_GT (steady.getMagnitude (0, steady.getNumSamples()), 0.1f);
}

TEST (EchoRender, LoudInputAndExtremeSettingsStayWithinFullScale)
{
    auto input = host::generateSignal (host::Signal::noiseBursts, sampleRate, 2, (int) sampleRate, 120.0);
    input.applyGain (8.0f);

    const auto output = renderThrough ({ { "TapeDrive", "100" }, { "TapeWarble", "100" }, { "TapeSmear", "100" },
                                         { "TapeFuzz", "-12" }, { "TapeStyle", "C" }, { "DelayFeedback", "100" },
                                         { "DelayMixAmount", "100" }, { "DelayTimeMs", "0" } },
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
