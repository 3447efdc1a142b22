// The flutter generator measured as a tape deck is: a 3150 Hz tone through a
// delay line read at the generator's offsets, on a weighted wow-and-flutter
// meter that is itself checked on tones of known deviation first.

#include "dsp/Flutter.h"
#include "support/WowFlutterMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace
{

using namespace vendrel::test;

constexpr double pi = 3.14159265358979323846;

/** A tone whose frequency swings by `deviation` (a fraction) at `rateHz`. */
std::vector<float> frequencyModulatedTone (double sampleRate, double seconds, double deviation, double rateHz, double toneHz = 3150.0)
{
    std::vector<float> samples ((size_t) (seconds * sampleRate));
    for (size_t n = 0; n < samples.size(); ++n)
    {
        const auto t = (double) n / sampleRate;
        samples[n] = (float) (0.5 * std::sin (2.0 * pi * toneHz * t + deviation * toneHz / rateHz * std::sin (2.0 * pi * rateHz * t)));
    }
    return samples;
}

//==============================================================================
struct MeterCase
{
    double rateHz, deviation;
};

class WowFlutterMeterOnKnownTones : public testing::TestWithParam<MeterCase> {};

TEST_P (WowFlutterMeterOnKnownTones, ReadsTheDeviationWeightedByTheCurve)
{
    const auto [rateHz, deviation] = GetParam();
    const auto reading = measureWowAndFlutter (frequencyModulatedTone (48000.0, 7.0, deviation, rateHz), 48000.0);

    // A sine's 2-sigma reading is sin (0.95 pi / 2) = 0.997 of its peak; its RMS is 1/sqrt 2 of it.
    const auto weightedPeak = deviation * wowFlutterWeighting (rateHz);
    EXPECT_NEAR (reading.weightedTwoSigma / (0.99692 * weightedPeak), 1.0, 0.02);
    EXPECT_NEAR (reading.weightedRms / (weightedPeak / std::sqrt (2.0)), 1.0, 0.02);
    EXPECT_NEAR (reading.unweightedPeak / deviation, 1.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P (RatesAndDepths, WowFlutterMeterOnKnownTones,
                          testing::Values (MeterCase { 4.0, 0.001 }, MeterCase { 4.0, 0.003 }, MeterCase { 1.0, 0.002 },
                                           MeterCase { 2.0, 0.001 }, MeterCase { 10.0, 0.001 }, MeterCase { 20.0, 0.001 },
                                           MeterCase { 50.0, 0.0005 }));

TEST (WowFlutterMeterWeighting, PeaksAtFourHertzAndFallsSixDecibelsAnOctaveEitherSide)
{
    EXPECT_DOUBLE_EQ (wowFlutterWeighting (4.0), 1.0);
    for (const auto hz : { 0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 16.0 })
        EXPECT_LT (wowFlutterWeighting (hz), 1.0) << hz;
    // Far from 4 Hz an octave costs 6 dB; below 0.5 Hz another section adds its own.
    EXPECT_NEAR (20.0 * std::log10 (wowFlutterWeighting (200.0) / wowFlutterWeighting (100.0)), -6.0, 0.05);
    EXPECT_NEAR (20.0 * std::log10 (wowFlutterWeighting (0.1) / wowFlutterWeighting (0.2)), -11.5, 0.5);

    // A steady tone reads as (nearly) no flutter.
    EXPECT_LT (measureWowAndFlutter (frequencyModulatedTone (48000.0, 4.0, 0.0, 4.0), 48000.0).weightedTwoSigma, 1.0e-6);
}

//==============================================================================
/** The generator's offsets for `seconds` in blocks of `blockSize`. */
std::vector<std::vector<float>> offsetsFor (double sampleRate, double seconds, float depth, bool linked,
                                            std::uint64_t seed, int blockSize = 512, int numChannels = 2)
{
    Flutter flutter;
    flutter.prepare (sampleRate, numChannels);
    flutter.reset (seed);
    const auto total = (size_t) (seconds * sampleRate);
    std::vector<std::vector<float>> offsets ((size_t) numChannels, std::vector<float> (total));
    std::vector<float*> channels ((size_t) numChannels);

    for (size_t start = 0; start < total; start += (size_t) blockSize)
    {
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c] = offsets[c].data() + start;
        flutter.process (channels.data(), numChannels, (int) std::min ((size_t) blockSize, total - start), depth, linked);
    }
    return offsets;
}

/** A 3150 Hz tone read from a delay line at base + offset samples
    (third-order Lagrange interpolation), as the echo's line reads its tape. */
std::vector<float> toneThroughModulatedDelay (double sampleRate, const std::vector<float>& offsets, double maximumOffset)
{
    const auto base = std::ceil (maximumOffset) + 4.0;
    std::vector<float> out (offsets.size());
    const auto tone = [&] (double n) { return 0.5 * std::sin (2.0 * pi * 3150.0 * n / sampleRate); };

    for (size_t n = 0; n < offsets.size(); ++n)
    {
        const auto position = (double) n - base - (double) offsets[n];
        const auto i = std::floor (position);
        const auto f = position - i;
        const double x[] { tone (i - 1), tone (i), tone (i + 1), tone (i + 2) };
        out[n] = (float) (-f * (f - 1.0) * (f - 2.0) / 6.0 * x[0] + (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0 * x[1]
                          - (f + 1.0) * f * (f - 2.0) / 2.0 * x[2] + (f + 1.0) * f * (f - 1.0) / 6.0 * x[3]);
    }
    return out;
}

double weightedFlutter (double sampleRate, float depth, std::uint64_t seed, WowFlutterReading* full = nullptr)
{
    Flutter flutter;
    flutter.prepare (sampleRate, 1);
    const auto offsets = offsetsFor (sampleRate, 7.0, depth, true, seed, 512, 1);
    const auto reading = measureWowAndFlutter (toneThroughModulatedDelay (sampleRate, offsets[0], flutter.getMaximumOffsetSamples()), sampleRate);
    if (full != nullptr)
        *full = reading;
    return reading.weightedTwoSigma;
}

TEST (FlutterDepth, FullDepthReadsAboutThreeTenthsOfAPercentWeightedAtEveryRate)
{
    for (const auto& [rate, seed] : { std::pair { 48000.0, 1ull }, std::pair { 48000.0, 2ull }, std::pair { 48000.0, 3ull },
                                     std::pair { 44100.0, 4ull }, std::pair { 96000.0, 5ull }, std::pair { 192000.0, 6ull } })
    {
        WowFlutterReading reading;
        const auto weighted = weightedFlutter (rate, 1.0f, seed, &reading);
        RecordProperty ("weighted_percent_" + std::to_string ((int) rate) + "_" + std::to_string (seed), std::to_string (100.0 * weighted));
        std::printf ("flutter %.0f Hz seed %llu: weighted 2-sigma %.3f %%, weighted RMS %.3f %%, unweighted peak %.3f %%\n",
                     rate, (unsigned long long) seed, 100.0 * weighted, 100.0 * reading.weightedRms, 100.0 * reading.unweightedPeak);
        EXPECT_GT (weighted, 0.0025) << rate << " seed " << seed;
        EXPECT_LT (weighted, 0.0035) << rate << " seed " << seed;
    }
}

TEST (FlutterDepth, ScalesWithTheDepthAndIsExactlyNothingAtZero)
{
    const auto full = weightedFlutter (48000.0, 1.0f, 9);
    EXPECT_NEAR (weightedFlutter (48000.0, 0.5f, 9) / full, 0.5, 0.03);
    EXPECT_NEAR (weightedFlutter (48000.0, 0.25f, 9) / full, 0.25, 0.02);

    for (const auto& channel : offsetsFor (48000.0, 1.0, 0.0f, false, 9))
        for (const auto offset : channel)
            ASSERT_EQ (offset, 0.0f);
}

TEST (FlutterSpectrum, TheSpeedVariesBetweenFourAndTwentyHertz)
{
    constexpr double rate = 48000.0;
    const auto offsets = offsetsFor (rate, 8.0, 1.0f, true, 4)[0];

    // The speed deviation is the offsets' slope, taken over each millisecond
    // (the flutter has nothing near 500 Hz to fold down); its spectrum in
    // 0.25 Hz bins, through a Hann window so that no line leaks far.
    constexpr size_t decimation = 48;
    std::vector<double> slope;
    for (size_t n = decimation; n < offsets.size(); n += decimation)
        slope.push_back ((double) (offsets[n] - offsets[n - decimation]));
    for (size_t n = 0; n < slope.size(); ++n)
        slope[n] *= 0.5 - 0.5 * std::cos (2.0 * pi * (double) n / (double) slope.size());

    auto inside = 0.0, total = 0.0;
    for (double hz = 0.25; hz <= 100.0; hz += 0.25)
    {
        std::complex<double> sum {};
        const auto step = std::polar (1.0, -2.0 * pi * hz * (double) decimation / rate);
        std::complex<double> rotation { 1.0, 0.0 };
        for (const auto x : slope)
        {
            sum += x * rotation;
            rotation *= step;
        }
        const auto power = std::norm (sum);
        total += power;
        if (hz >= 4.0 && hz <= 20.0)
            inside += power;
    }
    EXPECT_GT (inside / total, 0.95);

    // The offsets stay within the bound a line reserves for them.
    Flutter flutter;
    flutter.prepare (rate, 1);
    for (const auto offset : offsets)
        ASSERT_LE (std::abs (offset), flutter.getMaximumOffsetSamples());
}

TEST (FlutterDrift, TheSizeWandersFromSecondToSecond)
{
    constexpr double rate = 48000.0;
    const auto offsets = offsetsFor (rate, 10.0, 1.0f, true, 5)[0];

    // The RMS speed deviation over successive seconds is not a constant.
    std::vector<double> perSecond;
    for (size_t second = 0; second < 10; ++second)
    {
        auto sum = 0.0;
        for (size_t n = second * 48000 + 1; n < (second + 1) * 48000; ++n)
            sum += std::pow ((double) (offsets[n] - offsets[n - 1]), 2.0);
        perSecond.push_back (std::sqrt (sum / 48000.0));
    }
    const auto [smallest, largest] = std::minmax_element (perSecond.begin(), perSecond.end());
    EXPECT_GT (*largest / *smallest, 1.15);
    EXPECT_LT (*largest / *smallest, 3.0);
}

TEST (FlutterDraws, AreRepeatableSharedWhenLinkedAndIndependentOfTheBlockSize)
{
    const auto reference = offsetsFor (48000.0, 2.0, 0.7f, false, 12, 1);

    for (const auto blockSize : { 37, 512, 8192 })
        EXPECT_EQ (offsetsFor (48000.0, 2.0, 0.7f, false, 12, blockSize), reference) << blockSize;

    EXPECT_NE (reference[0], reference[1]) << "unlinked channels draw their own";
    EXPECT_NE (offsetsFor (48000.0, 2.0, 0.7f, false, 13)[0], reference[0]) << "another seed, another flutter";

    const auto linked = offsetsFor (48000.0, 2.0, 0.7f, true, 12);
    EXPECT_EQ (linked[0], linked[1]);
    EXPECT_EQ (linked[0], reference[0]);
}

TEST (FlutterDraws, SwitchingTheLinkOnAndOffMovesNoChannelWithAJump)
{
    constexpr double rate = 48000.0;
    Flutter flutter;
    flutter.prepare (rate, 2);
    flutter.reset (21);

    // One-second stretches unlinked, linked, unlinked, linked.
    std::vector<float> left ((size_t) rate * 4), right ((size_t) rate * 4);
    for (size_t start = 0; start < left.size(); start += 256)
    {
        float* channels[] { left.data() + start, right.data() + start };
        flutter.process (channels, 2, 256, 1.0f, start / 48000 % 2 == 1);
    }

    // The steepest step of the right channel stays near the flutter's own
    // fastest slope (hundredths of a sample per sample; the glide onto the
    // left channel adds a little); a jump between the two channels' draws
    // would move the read position by whole samples.
    const auto steepest = [] (const std::vector<float>& offsets, size_t from, size_t to)
    {
        auto largest = 0.0f;
        for (auto n = std::max<size_t> (from, 1); n < to; ++n)
            largest = std::max (largest, std::abs (offsets[n] - offsets[n - 1]));
        return largest;
    };
    const auto ownSlope = std::max (steepest (left, 0, left.size()), 1.0e-9f);
    EXPECT_LE (steepest (right, 0, right.size()), 2.0f * ownSlope);
    EXPECT_LT (ownSlope, 0.1f);

    // Linked (after the glide), the channels are one; unlinked, they part.
    EXPECT_EQ (std::vector<float> (left.begin() + 60000, left.begin() + 96000), std::vector<float> (right.begin() + 60000, right.begin() + 96000));
    EXPECT_NE (std::vector<float> (left.begin() + 130000, left.begin() + 144000), std::vector<float> (right.begin() + 130000, right.begin() + 144000));
}

} // namespace
