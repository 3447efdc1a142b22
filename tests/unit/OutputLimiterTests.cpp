/*
 * Checks a limiter that works on each sample as it arrives, without delaying the signal.
 * makeLimiter gives the tests at 48 kHz a common setup, and the signals run through it in place,
 * in blocks of different sizes where the block edges matter. Quiet input has to come out bit for
 * bit, loud input has to stay at or under the threshold from its first sample, and the gain has to
 * recover at the release rate. That gain carries over from one process call to the next until
 * settle or prepare resets it.
 */
#include "dsp/OutputLimiter.h"
#include "support/AudioTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace vendrel::test;

constexpr double sampleRate = 48000.0;
constexpr float thresholdDecibels = -0.03f;
// About 0.99655 in linear terms, so a full-scale signal is already slightly too loud.
const float threshold = std::pow (10.0f, thresholdDecibels / 20.0f);

OutputLimiter makeLimiter()
{
    OutputLimiter limiter;
    limiter.prepare (sampleRate);
    limiter.setThresholdDecibels (thresholdDecibels);
    limiter.setReleaseMilliseconds (11.0f);
    return limiter;
}

void processInBlocks (OutputLimiter& limiter, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The last block is shorter when the size does not divide the length: 20000 samples in blocks
    // of 512 end with one of 32.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        limiter.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) length));
    }
}

juce::AudioBuffer<float> sineFromSampleZero (float amplitude, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    // At 48 kHz a 1 kHz cycle is 48 samples. The second channel runs 0.3 radians ahead, so the
    // channels peak at different samples and the second does not start at zero.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate + 0.3 * channel));

    return buffer;
}

//==============================================================================
TEST (OutputLimiter, PassesEverythingBelowTheThresholdBitForBit)
{
    // Noise peaking just under the threshold, in blocks of several sizes: no
    // sample may change, not even in its last bit.
    for (const auto blockSize : { 1, 17, 512, 4096 })
    {
        auto limiter = makeLimiter();
        // The gain has to be exactly 1 here; a value one rounding step below it would already
        // change some samples.
        const auto input = noise (2, 20000, threshold * 0.999f, 3);
        auto output = input;
        processInBlocks (limiter, output, blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (channel, i), input.getSample (channel, i)) << "block " << blockSize << " sample " << i;
    }
}

struct LoudSignal
{
    const char* name;
    juce::AudioBuffer<float> (*make)();
};

// Each entry holds a function, not a buffer, so every block size starts from a fresh, unprocessed
// signal.
const LoudSignal loudSignals[] = {
    { "FullScaleSine", [] { return sineFromSampleZero (1.0f, 9600); } },
    { "SineSixDecibelsOver", [] { return sineFromSampleZero (2.0f, 9600); } },
    { "LoudNoise", [] { return noise (2, 9600, 4.0f, 5); } },
    { "SpikeAtSampleZero", []
      {
          // The loudest value comes first, with no earlier sample to warn of it, and the channels
          // differ in sign and size.
          auto buffer = silence (2, 9600);
          buffer.setSample (0, 0, 50.0f);
          buffer.setSample (1, 0, -30.0f);
          return buffer;
      } },
    { "SquareAtTwice", []
      {
          auto buffer = silence (2, 9600);
          for (int channel = 0; channel < 2; ++channel)
              for (int i = 0; i < buffer.getNumSamples(); ++i)
                  buffer.setSample (channel, i, (i / 24) % 2 == 0 ? 2.0f : -2.0f);
          return buffer;
      } },
};

class OutputLimiterCeiling : public ::testing::TestWithParam<LoudSignal> {};

// The gain falls on the very sample that would pass the threshold, so no
// sample overshoots, the first one after a prepare included, and none needs
// the final clamp.
TEST_P (OutputLimiterCeiling, NoSampleExceedsTheThresholdFromTheFirstOn)
{
    for (const auto blockSize : { 1, 64, 4096 })
    {
        auto limiter = makeLimiter();
        auto output = GetParam().make();
        processInBlocks (limiter, output, blockSize);

        // The small factor on the limit allows for float rounding in the gain multiplication, not
        // for real overshoot.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_LE (std::abs (output.getSample (channel, i)), threshold * (1.0f + 1.0e-6f))
                    << "block " << blockSize << " channel " << channel << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, OutputLimiterCeiling, ::testing::ValuesIn (loudSignals),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (OutputLimiter, AddsNoLatencyAndSharesOneGainAcrossChannels)
{
    auto limiter = makeLimiter();
    auto buffer = silence (2, 64);
    buffer.setSample (0, 10, 2.0f);   // left: twice the threshold
    buffer.setSample (1, 10, 0.5f);   // right: quiet, but pulled down with the left
    limiter.process (juce::dsp::AudioBlock<float> (buffer));

    // The peak must leave at the index where it entered; any delay would put silence here. Both
    // channels get the gain threshold / 2, about 0.498, which takes the right one from 0.5 to
    // about 0.249.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), threshold);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 0.5f * threshold / 2.0f);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (buffer.getSample (0, i), 0.0f);
}

TEST (OutputLimiter, RecoversWithItsReleaseTimeAndThenPassesUntouchedAgain)
{
    auto limiter = makeLimiter();
    auto buffer = silence (2, 1);
    buffer.setSample (0, 0, 2.0f * threshold);   // gain 0.5 on this sample
    limiter.process (juce::dsp::AudioBlock<float> (buffer));
    ASSERT_FLOAT_EQ (limiter.getCurrentGain(), 0.5f);

    // One release time (11 ms) of silence closes 1 - 1/e of the way back to unity.
    auto quiet = silence (2, (int) std::lround (0.011 * sampleRate));
    limiter.process (juce::dsp::AudioBlock<float> (quiet));
    // 11 ms at 48 kHz is 528 samples. The missing half shrinks to 0.5 / e, about 0.184, which
    // leaves a gain near 0.816.
    EXPECT_NEAR (limiter.getCurrentGain(), 1.0f - 0.5f * std::exp (-1.0f), 2.0e-3f);

    // Well after the release the gain is exactly 1 again.
    quiet = silence (2, (int) (0.2 * sampleRate));
    limiter.process (juce::dsp::AudioBlock<float> (quiet));
    // An exponential only approaches 1, yet equality is required, because any remainder would
    // alter the noise that follows.
    EXPECT_EQ (limiter.getCurrentGain(), 1.0f);

    const auto input = noise (2, 512, 0.9f, 9);
    auto output = input;
    limiter.process (juce::dsp::AudioBlock<float> (output));

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i)) << "sample " << i;
}

TEST (OutputLimiter, SettleAndPrepareForgetAGainReductionInProgress)
{
    for (const auto restart : { 0, 1 })
    {
        auto limiter = makeLimiter();
        auto loud = sineFromSampleZero (3.0f, 480);
        limiter.process (juce::dsp::AudioBlock<float> (loud));
        // Peaks of 3 need a gain near 0.33, and the next peak comes long before the release can
        // undo it.
        ASSERT_LT (limiter.getCurrentGain(), 0.5f);

        if (restart == 0)
            limiter.settle();
        else
            limiter.prepare (sampleRate);

        const auto input = sineFromSampleZero (0.5f, 480);
        auto output = input;
        limiter.process (juce::dsp::AudioBlock<float> (output));

        // Channel 1 starts at about 0.148, not zero, so a leftover reduction would show from the
        // first sample on.
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (1, i), input.getSample (1, i)) << (restart == 0 ? "settle" : "prepare") << " sample " << i;
    }
}

TEST (OutputLimiter, ReleaseTimeFollowsTheSampleRate)
{
    // The same 11 ms at 96 kHz takes twice the samples.
    OutputLimiter limiter;
    limiter.prepare (96000.0);
    limiter.setThresholdDecibels (thresholdDecibels);
    limiter.setReleaseMilliseconds (11.0f);

    auto buffer = silence (1, 1);
    buffer.setSample (0, 0, 2.0f * threshold);
    limiter.process (juce::dsp::AudioBlock<float> (buffer));

    // 1056 samples. A release step still fitted to 48 kHz would cover two release times here and
    // reach about 0.93, well outside the tolerance.
    auto quiet = silence (1, (int) std::lround (0.011 * 96000.0));
    limiter.process (juce::dsp::AudioBlock<float> (quiet));
    EXPECT_NEAR (limiter.getCurrentGain(), 1.0f - 0.5f * std::exp (-1.0f), 2.0e-3f);
}

} // namespace
