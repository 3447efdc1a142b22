// Levels through the built bundle at clean settings (both tape stages linear,
// echo off): unity gain up to the output ceiling, nothing beyond full scale,
// and no overshoot on the first block after a prepare.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "Render.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::e2e
{
namespace
{

const std::vector<host::ParameterSetting> cleanSettings {
    { params::tapeDrive.id, "0" }, { params::tapeSmear.id, "0" }, { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" },
    { params::tapeStyle.id, "A" }, { params::delayMixEnabled.id, "Off" },
};

// The ceiling: -0.03 dBFS.
const double ceiling = std::pow (10.0, -0.03 / 20.0);

juce::AudioBuffer<float> sineFromSampleZero (double sampleRate, double frequency, double amplitude, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    // The phase is zero at index 0 and both channels get the same samples. The value is worked out
    // in double and rounded to float at the end.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)));

    return buffer;
}

juce::AudioBuffer<float> renderClean (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize)
{
    // A new instance for each call, so no echo, filter state or setting carries over from an
    // earlier render. The settings go in before the render starts, so the first block already runs
    // with them.
    LoadedVendrel vendrel;
    host::HostedParameters::forInstance (vendrel.instance()).apply (cleanSettings);

    host::RenderSettings settings;
    settings.sampleRate = sampleRate;
    // One entry in the list, so the whole render uses a single block size.
    settings.blockSizes = { blockSize };
    return host::render (vendrel.instance(), input, settings);
}

double rmsOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;

    // Sums over both channels and divides by length times channels, giving one figure for the
    // whole buffer. The caller has to keep start + length within the buffer; nothing here checks
    // it.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < start + length; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    return std::sqrt (sum / (length * buffer.getNumChannels()));
}

//==============================================================================
class LevelAndCeiling : public ::testing::TestWithParam<double> {};

TEST_P (LevelAndCeiling, UnityUpToTheCeilingAndNeverBeyondFullScale)
{
    constexpr double sampleRate = 48000.0;
    const auto decibels = GetParam();
    const auto amplitude = std::pow (10.0, decibels / 20.0);
    const auto input = sineFromSampleZero (sampleRate, 1000.0, amplitude, (int) sampleRate / 2);
    const auto output = renderClean (input, sampleRate, 512);

    // Covers the whole output, including the settling at the start that the level measurement
    // below leaves out.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_LE (std::abs (output.getSample (channel, i)), 1.0f) << "channel " << channel << " sample " << i;

    // Past the DC blocker's settling, level against level.
    const auto start = (int) sampleRate / 10, length = output.getNumSamples() - start - 1;
    // The output window begins one sample later than the input window. With 24000 samples, start
    // is 4800 and length 19199, so the output is read from 4801 to 23999; the extra - 1 in length
    // is what keeps it inside the buffer.
    const auto gain = 20.0 * std::log10 (rmsOf (output, start + 1, length) / rmsOf (input, start, length));

    // The ceiling is about 0.9966. A sine at -0.1 dBFS has amplitude 0.9886 and must keep its
    // level, while 0 dBFS with 1.0 already takes the other branch.
    if (amplitude <= ceiling)
    {
        EXPECT_NEAR (gain, 0.0, 0.1) << decibels << " dBFS";
    }
    else
    {
        // Held at the ceiling: its peaks reach it, and a full-scale sine keeps its level.
        EXPECT_GE (output.getMagnitude (start, length), (float) ceiling * 0.999f);
        // Together with the line above this pins the peak from both sides: it must reach the
        // ceiling within 0.1 % and may exceed it by no more than 0.01 %.
        EXPECT_LE (output.getMagnitude (start, length), (float) ceiling * 1.0001f);

        // Louder sines are left out because holding them at the ceiling necessarily lowers their
        // level: at +6 dBFS the input amplitude is about 2.0.
        if (decibels <= 0.0)
            EXPECT_NEAR (gain, 0.0, 0.5) << decibels << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P (Sines, LevelAndCeiling,
                          ::testing::Values (-60.0, -40.0, -20.0, -10.0, -6.0, -3.0, -1.0, -0.1, 0.0, 0.5, 3.0, 6.0),
                          [] (const auto& info)
                          {
                              // Test names may not contain a minus sign or a dot, so the level is
                              // spelled out in tenths: -0.1 becomes Minus1TenthsDb and 0.5 becomes
                              // Plus5TenthsDb. Rounding guards against products that fall just
                              // short of a whole number.
                              const auto tenths = (int) std::lround (info.param * 10.0);
                              return (tenths < 0 ? "Minus" : "Plus") + std::to_string (std::abs (tenths)) + "TenthsDb";
                          });

//==============================================================================
struct FirstBlockCase
{
    double sampleRate;
    int blockSize;
};

class FirstBlockAfterPrepare : public ::testing::TestWithParam<FirstBlockCase> {};

// A -6 dBFS sine that starts on the first sample of the first block after a
// prepare comes out at its own level: the ceiling neither lifts nor clips it.
TEST_P (FirstBlockAfterPrepare, HasNoOvershoot)
{
    const auto [sampleRate, blockSize] = GetParam();
    // 50 ms hold 50 cycles of the sine. At 44.1 kHz that is about 2205 samples, less than the
    // block size of 4096 in that case, whereas at 96 kHz it is 4800 blocks of one sample.
    const auto input = sineFromSampleZero (sampleRate, 1000.0, 0.5, (int) (0.05 * sampleRate));
    const auto output = renderClean (input, sampleRate, blockSize);

    // The peak is taken from sample 0, with no settling time left out, since an overshoot right
    // after the prepare is what matters. For an amplitude of 0.5 the output peak must lie between
    // 0.49 and 0.51.
    EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), 1.02f * input.getMagnitude (0, input.getNumSamples()));
    EXPECT_GE (output.getMagnitude (0, output.getNumSamples()), 0.98f * input.getMagnitude (0, input.getNumSamples()));
}

INSTANTIATE_TEST_SUITE_P (Blocks, FirstBlockAfterPrepare,
                          ::testing::Values (FirstBlockCase { 48000.0, 32 }, FirstBlockCase { 48000.0, 512 },
                                             FirstBlockCase { 44100.0, 4096 }, FirstBlockCase { 96000.0, 1 },
                                             FirstBlockCase { 192000.0, 8192 }),
                          [] (const auto& info)
                          {
                              // The rate is a double; converting it to int keeps the decimal point
                              // out of the test name, as in 48000Hz32Samples.
                              return std::to_string ((int) info.param.sampleRate) + "Hz" + std::to_string (info.param.blockSize) + "Samples";
                          });

} // namespace
} // namespace vendrel::e2e
