// The echoes' ducking under the dry input: how deep and how fast it ducks,
// how soon the echoes come back, and that depth 0 leaves them alone.

#include "dsp/Ducker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

double toDb (float gain) { return 20.0 * std::log10 ((double) gain); }

/** `seconds` of a sine (or, at 0 Hz, white noise of the same peak) at a
    peak level, then `silence` seconds of nothing. */
std::vector<float> burst (double rate, double hz, double peakDb, double seconds, double silence)
{
    const auto peak = std::pow (10.0, peakDb / 20.0);
    std::mt19937 random (3);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<float> samples ((size_t) ((seconds + silence) * rate), 0.0f);
    for (size_t n = 0; n < (size_t) (seconds * rate); ++n)
        samples[n] = (float) (peak * (hz > 0.0 ? std::sin (2.0 * pi * hz * (double) n / rate) : uniform (random)));
    return samples;
}

std::vector<float> gainsFor (double rate, float depth, const std::vector<float>& dry, int blockSize = 512)
{
    Ducker ducker;
    ducker.prepare (rate);
    ducker.setDepth (depth);
    std::vector<float> gains (dry.size());
    for (size_t start = 0; start < dry.size(); start += (size_t) blockSize)
    {
        const auto* channel = dry.data() + start;
        ducker.process (&channel, 1, (int) std::min ((size_t) blockSize, dry.size() - start), gains.data() + start);
    }
    return gains;
}

//==============================================================================
struct DuckCase
{
    double sampleRate, hz, peakDb;
};

class DuckerAtFullDepth : public testing::TestWithParam<DuckCase> {};

TEST_P (DuckerAtFullDepth, DucksTheEchoesAtLeast24DecibelsWhileTheInputPlaysAndReleasesWithinHalfASecond)
{
    const auto [rate, hz, peakDb] = GetParam();
    const auto playing = 1.0;
    const auto gains = gainsFor (rate, 1.0f, burst (rate, hz, peakDb, playing, 1.0));
    const auto at = [&] (double seconds) { return gains[(size_t) (seconds * rate)]; };

    // A few milliseconds to duck: 24 dB down within 10 ms of the first note...
    auto loudest = 0.0f;
    for (auto n = (size_t) (0.010 * rate); n < (size_t) (playing * rate); ++n)
        loudest = std::max (loudest, gains[n]);
    EXPECT_LE (toDb (loudest), -24.0) << "the loudest echo gain while the input plays";

    const auto firstBelow = [&] (double db, size_t from, bool below)
    {
        for (auto n = from; n < gains.size(); ++n)
            if ((toDb (gains[n]) <= db) == below)
                return (double) (n - from) / rate;
        return -1.0;
    };
    std::printf ("ducker %.0f Hz at %.1f dBFS, %.0f kHz: -24 dB after %.1f ms, steady %.1f dB, back to -1 dB %.0f ms after the input stops, to 1 after %.0f ms\n",
                 hz, peakDb, rate / 1000.0, 1000.0 * firstBelow (-24.0, 0, true), toDb (at (playing - 0.01)),
                 1000.0 * firstBelow (-1.0, (size_t) (playing * rate), false), 1000.0 * firstBelow (-1.0e-9, (size_t) (playing * rate), false));

    // ...held through a short gap, back within 1 dB of unity half a second after the input stops.
    EXPECT_LT (toDb (at (playing + 0.04)), -20.0);
    EXPECT_GT (toDb (at (playing + 0.5)), -1.0);
    for (auto n = (size_t) (playing * rate); n + 1 < gains.size(); ++n)
        ASSERT_GE (gains[n + 1], gains[n]) << "the release is steady";
    EXPECT_EQ (gains.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (LevelsFrequenciesAndRates, DuckerAtFullDepth,
                          testing::Values (DuckCase { 48000.0, 440.0, -30.0 }, DuckCase { 48000.0, 440.0, -12.0 },
                                           DuckCase { 48000.0, 440.0, 0.0 }, DuckCase { 48000.0, 440.0, 6.0 },
                                           DuckCase { 48000.0, 41.0, -29.5 }, DuckCase { 48000.0, 6000.0, -30.0 },
                                           DuckCase { 48000.0, 0.0, -29.5 }, DuckCase { 44100.0, 440.0, -20.0 },
                                           DuckCase { 96000.0, 440.0, -6.0 }, DuckCase { 192000.0, 100.0, -30.0 }));

//==============================================================================
TEST (DuckerDepth, ScalesTheReductionAndLeavesTheEchoesExactlyAloneAtZero)
{
    constexpr double rate = 48000.0;
    const auto loud = burst (rate, 440.0, 0.0, 0.5, 0.2);

    // Steady reduction in dB is the depth times the full reduction.
    for (const auto& [depth, expectedDb] : { std::pair { 1.0f, -30.0 }, std::pair { 0.5f, -15.0 }, std::pair { 0.1f, -3.0 } })
    {
        const auto gains = gainsFor (rate, depth, loud);
        EXPECT_NEAR (toDb (gains[(size_t) (0.4 * rate)]), expectedDb, 0.1) << "depth " << depth;
    }

    const auto untouched = gainsFor (rate, 0.0f, loud);
    for (const auto gain : untouched)
        ASSERT_EQ (gain, 1.0f);
}

TEST (DuckerDepth, QuietInputBelowTheKneeDoesNotDuck)
{
    const auto gains = gainsFor (48000.0, 1.0f, burst (48000.0, 440.0, -55.0, 0.5, 0.0));
    for (const auto gain : gains)
        ASSERT_EQ (gain, 1.0f);

    // Halfway up the knee, half the reduction.
    const auto halfway = gainsFor (48000.0, 1.0f, burst (48000.0, 440.0, -42.0, 0.5, 0.0));
    EXPECT_NEAR (toDb (halfway.back()), -15.0, 0.2);
}

TEST (DuckerBlocks, GivesTheSameGainsWhateverTheBlockSize)
{
    const auto dry = burst (48000.0, 220.0, -10.0, 0.3, 0.4);
    const auto reference = gainsFor (48000.0, 0.8f, dry, 1);
    for (const auto blockSize : { 7, 64, 512, 8192 })
        EXPECT_EQ (gainsFor (48000.0, 0.8f, dry, blockSize), reference) << blockSize;
}

TEST (DuckerRobustness, NonFiniteInputDoesNotStickInTheEnvelope)
{
    auto dry = burst (48000.0, 440.0, -6.0, 0.1, 1.0);
    dry[100] = std::numeric_limits<float>::quiet_NaN();
    dry[200] = std::numeric_limits<float>::infinity();
    const auto gains = gainsFor (48000.0, 1.0f, dry);
    for (const auto gain : gains)
        ASSERT_TRUE (std::isfinite (gain) && gain > 0.0f && gain <= 1.0f);
    EXPECT_EQ (gains.back(), 1.0f);
}

} // namespace
