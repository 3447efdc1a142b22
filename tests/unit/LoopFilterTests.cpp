// The echo path's low cut and high cut: their response and slope at every
// rate, the darkening from repeat to repeat in a feedback loop, the exact
// pass-through when off, clean glides, stability and no subnormal numbers.

#include "dsp/LoopFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

/** A filter set to fixed cutoffs, settled there. */
LoopFilter filterAt (double sampleRate, float lowCutHz, float highCutHz, int numChannels = 1)
{
    LoopFilter filter;
    filter.prepare (sampleRate, numChannels);
    filter.setCutoffs (lowCutHz, highCutHz);
    filter.reset();
    return filter;
}

/** The steady gain in dB of a sine at `hz` through `filter`. */
double gainDb (LoopFilter filter, double sampleRate, double hz)
{
    // Settle for at least 0.2 s and twenty cycles, then fit over whole cycles.
    const auto period = sampleRate / hz;
    const auto settle = (int) std::max (0.2 * sampleRate, 20.0 * period);
    const auto measured = (int) std::round (std::ceil (std::max (0.1 * sampleRate / period, 20.0)) * period);
    std::vector<float> samples ((size_t) (settle + measured));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = (float) std::sin (2.0 * pi * hz * (double) n / sampleRate);

    auto* channel = samples.data();
    filter.process (&channel, 1, (int) samples.size());

    auto s = 0.0, c = 0.0;
    for (int n = settle; n < settle + measured; ++n)
    {
        s += samples[(size_t) n] * std::sin (2.0 * pi * hz * n / sampleRate);
        c += samples[(size_t) n] * std::cos (2.0 * pi * hz * n / sampleRate);
    }
    return 20.0 * std::log10 (2.0 * std::hypot (s, c) / measured);
}

//==============================================================================
struct ResponseCase
{
    double sampleRate;
    bool highPass;
    float cutoffHz;
};

class LoopFilterResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P (LoopFilterResponse, IsButterworthAtTheCutoffAndFallsTwelveDecibelsAnOctave)
{
    const auto [rate, highPass, cutoff] = GetParam();
    const auto filter = highPass ? filterAt (rate, cutoff, LoopFilter::highCutOffHz) : filterAt (rate, LoopFilter::lowCutOffHz, cutoff);

    // Away from the cutoff on the side that is cut, by one, two and three octaves.
    const auto octave = [&] (int n) { return highPass ? cutoff / std::pow (2.0, n) : cutoff * std::pow (2.0, n); };

    // The bilinear transform's Butterworth response, pre-warped at the cutoff.
    const auto bilinearDb = [&] (double hz)
    {
        const auto ratio = std::tan (pi * hz / rate) / std::tan (pi * cutoff / rate);
        return -10.0 * std::log10 (1.0 + std::pow (highPass ? 1.0 / ratio : ratio, 4.0));
    };

    std::printf ("loop filter %s %.0f Hz at %.0f Hz: %.3f dB at the cutoff, %.2f / %.2f / %.2f dB one, two, three octaves away\n",
                 highPass ? "low cut" : "high cut", (double) cutoff, rate, gainDb (filter, rate, cutoff),
                 gainDb (filter, rate, octave (1)), gainDb (filter, rate, octave (2)), gainDb (filter, rate, octave (3)));
    EXPECT_NEAR (gainDb (filter, rate, cutoff), -3.01, 0.05);
    for (int n = 1; n <= 3; ++n)
    {
        EXPECT_NEAR (gainDb (filter, rate, octave (n)), bilinearDb (octave (n)), 0.05) << n << " octaves";

        // Well below Nyquist the slope is the analogue filter's 12 dB per octave.
        if (n >= 2 && octave (n) < 0.08 * rate)
        {
            EXPECT_NEAR (gainDb (filter, rate, octave (n)) - gainDb (filter, rate, octave (n - 1)), n == 2 ? -11.8 : -12.0, 0.4) << n << " octaves";
        }
    }
    // The band it passes stays flat.
    EXPECT_NEAR (gainDb (filter, rate, highPass ? cutoff * 8.0 : cutoff / 8.0), 0.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P (RatesAndCutoffs, LoopFilterResponse,
                          testing::Values (ResponseCase { 22050.0, false, 1000.0f }, ResponseCase { 44100.0, false, 2000.0f },
                                           ResponseCase { 48000.0, false, 1500.0f }, ResponseCase { 96000.0, false, 5000.0f },
                                           ResponseCase { 192000.0, false, 8000.0f }, ResponseCase { 384000.0, false, 12000.0f },
                                           ResponseCase { 22050.0, true, 1000.0f }, ResponseCase { 44100.0, true, 200.0f },
                                           ResponseCase { 48000.0, true, 1000.0f }, ResponseCase { 96000.0, true, 80.0f },
                                           ResponseCase { 192000.0, true, 400.0f }, ResponseCase { 384000.0, true, 160.0f }));

//==============================================================================
/** An impulse into a delay line whose feedback runs through the filter, as
    the echo's repeats do; each repeat is cut out of the line's output. */
std::vector<std::vector<float>> repeatsThroughLoop (LoopFilter& filter, int delaySamples, float feedback, int numRepeats)
{
    std::vector<float> line ((size_t) delaySamples, 0.0f);
    std::vector<std::vector<float>> repeats ((size_t) numRepeats, std::vector<float> ((size_t) delaySamples));

    // The line holds the impulse; each pass reads a whole line, filters it
    // and writes it back scaled (blocks of one line, as a delay of exactly
    // its block length).
    line[0] = 1.0f;
    for (int r = 0; r < numRepeats; ++r)
    {
        auto* samples = line.data();
        filter.process (&samples, 1, delaySamples);
        for (auto& x : line)
            x *= feedback;
        repeats[(size_t) r] = line;
    }
    return repeats;
}

/** The magnitude of one repeat at `hz`. */
double magnitudeAt (const std::vector<float>& repeat, double sampleRate, double hz)
{
    std::complex<double> sum {};
    for (size_t n = 0; n < repeat.size(); ++n)
        sum += (double) repeat[n] * std::polar (1.0, -2.0 * pi * hz * (double) n / sampleRate);
    return std::abs (sum);
}

TEST (LoopFilterInALoop, EveryRepeatIsThinnerAndDarkerThanTheOneBefore)
{
    constexpr double rate = 48000.0;
    constexpr float feedback = 0.8f;
    auto filter = filterAt (rate, 250.0f, 2500.0f);
    const auto repeats = repeatsThroughLoop (filter, 4800, feedback, 6);

    // The band's middle loses only the feedback and a little of each filter;
    // the bass and the treble lose their filter's whole cut once per repeat.
    const auto perRepeatDb = [&] (size_t r, double hz) { return 20.0 * std::log10 (magnitudeAt (repeats[r], rate, hz) / magnitudeAt (repeats[r - 1], rate, hz)); };
    const auto feedbackDb = 20.0 * std::log10 (feedback);
    const auto expectedDb = [&] (double hz)
    {
        // A pair of second-order Butterworth sections through the bilinear transform.
        const auto w = std::tan (pi * hz / rate);
        const auto wl = std::tan (pi * 250.0 / rate), wh = std::tan (pi * 2500.0 / rate);
        return feedbackDb - 10.0 * std::log10 (1.0 + std::pow (wl / w, 4.0)) - 10.0 * std::log10 (1.0 + std::pow (w / wh, 4.0));
    };

    for (size_t r = 1; r < repeats.size(); ++r)
    {
        SCOPED_TRACE (testing::Message() << "repeat " << r + 1);
        for (const auto hz : { 125.0, 180.0, 800.0, 4000.0, 5000.0 })
            EXPECT_NEAR (perRepeatDb (r, hz), expectedDb (hz), 0.1) << hz << " Hz";

        // Thinner and darker: the bass and the treble fall faster than the middle.
        EXPECT_LT (perRepeatDb (r, 125.0), perRepeatDb (r, 800.0) - 6.0);
        EXPECT_LT (perRepeatDb (r, 5000.0), perRepeatDb (r, 800.0) - 6.0);
    }
}

//==============================================================================
std::vector<float> noise (int numSamples, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> samples ((size_t) numSamples);
    for (auto& x : samples)
        x = uniform (random);
    return samples;
}

TEST (LoopFilterOff, PassesTheSignalBitForBitAtTheOffCutoffsAndAgainOnceSwitchedBackOff)
{
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        LoopFilter filter;
        filter.prepare (rate, 2);
        // Targets outside the ranges are clamped to the off values.
        filter.setCutoffs (5.0f, 30000.0f);
        EXPECT_TRUE (filter.isBypassed());

        auto left = noise (4096, 1), right = noise (4096, 2);
        const auto inputLeft = left, inputRight = right;
        float* channels[] { left.data(), right.data() };
        filter.process (channels, 2, 4096);
        EXPECT_EQ (left, inputLeft);
        EXPECT_EQ (right, inputRight);

        // On, then back off: after the glide and the fade the path is plain again.
        filter.setCutoffs (400.0f, 3000.0f);
        auto on = noise ((int) rate / 10, 3);
        auto* onChannel = on.data();
        float* onChannels[] { onChannel, onChannel };
        filter.process (onChannels, 1, (int) on.size());
        EXPECT_FALSE (filter.isBypassed());

        filter.setCutoffs (LoopFilter::lowCutOffHz, LoopFilter::highCutOffHz);
        auto leaving = noise ((int) rate, 4);
        float* leavingChannels[] { leaving.data(), leaving.data() };
        filter.process (leavingChannels, 1, (int) leaving.size());
        EXPECT_TRUE (filter.isBypassed());

        filter.process (channels, 2, 4096);
        EXPECT_EQ (left, inputLeft);
        EXPECT_EQ (right, inputRight);
    }
}

//==============================================================================
/** The largest second difference of a signal, which a step or a kink shows. */
float largestSecondDifference (const std::vector<float>& y, size_t from, size_t to)
{
    auto largest = 0.0f;
    for (auto n = std::max<size_t> (from, 2); n < to; ++n)
        largest = std::max (largest, std::abs (y[n] - 2.0f * y[n - 1] + y[n - 2]));
    return largest;
}

TEST (LoopFilterGlide, SwitchingOnAndOffAndJumpingTheCutoffsNeverClicks)
{
    constexpr double rate = 48000.0;
    constexpr int segment = 24000;

    // A low sine, whose own second difference is tiny, through a sequence of
    // target jumps: each filter on from off, far across its range, back off.
    const std::vector<std::pair<float, float>> steps { { 20.0f, 20000.0f }, { 20.0f, 1000.0f }, { 1000.0f, 1000.0f },
                                                        { 30.0f, 18000.0f }, { 1000.0f, 20000.0f }, { 20.0f, 20000.0f } };
    std::vector<float> signal ((size_t) segment * steps.size());
    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] = 0.9f * (float) std::sin (2.0 * pi * 110.0 * (double) n / rate);
    const auto steady = largestSecondDifference (signal, 0, signal.size());

    LoopFilter filter;
    filter.prepare (rate, 1);
    for (size_t s = 0; s < steps.size(); ++s)
    {
        filter.setCutoffs (steps[s].first, steps[s].second);
        auto* samples = signal.data() + s * segment;
        filter.process (&samples, 1, segment);
    }

    // A step of even 1 % of full scale would show here as 0.009.
    EXPECT_LT (largestSecondDifference (signal, 0, signal.size()), 3.0f * steady) << "steady sine: " << steady;
    EXPECT_TRUE (filter.isBypassed());
}

TEST (LoopFilterGlide, AutomatedCutoffsReachTheirTargetsAlongASmoothPath)
{
    LoopFilter filter;
    filter.prepare (48000.0, 1);
    filter.setCutoffs (100.0f, 20000.0f);
    filter.reset();
    filter.setCutoffs (1000.0f, 20000.0f);

    std::vector<float> silence (48);
    auto* samples = silence.data();
    std::vector<float> path;
    for (int ms = 0; ms < 400; ++ms)
    {
        filter.process (&samples, 1, 48);
        path.push_back (filter.getLowCutHz());
    }

    // Exponential in log-frequency: 63 % of the way (in octaves) after one time constant.
    const auto octaves = [] (float hz) { return std::log2 (hz / 100.0f); };
    EXPECT_NEAR (octaves (path[19]) / octaves (1000.0f), 1.0 - std::exp (-1.0), 0.03);
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_GE (path[i], path[i - 1]);
    EXPECT_EQ (path.back(), 1000.0f);
}

//==============================================================================
TEST (LoopFilterRobustness, StaysStableAndBoundedAtEveryRateAndExtremeCutoffUnderAutomation)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> lowCut (20.0f, 1000.0f), highCut (1000.0f, 20000.0f);

    for (const auto rate : { 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        LoopFilter filter;
        filter.prepare (rate, 2);
        auto left = noise ((int) rate / 2, 11, 1.0f), right = noise ((int) rate / 2, 12, 1.0f);

        // Jumps to random and extreme targets every 64 samples.
        const std::pair<float, float> extremes[] { { 1000.0f, 1000.0f }, { 20.001f, 19999.0f }, { 1000.0f, 19999.0f }, { 20.001f, 1000.0f } };
        for (int start = 0, block = 0; start < (int) left.size(); start += 64, ++block)
        {
            if (block % 2 == 0)
                filter.setCutoffs (lowCut (random), highCut (random));
            else
                filter.setCutoffs (extremes[block / 2 % 4].first, extremes[block / 2 % 4].second);
            float* channels[] { left.data() + start, right.data() + start };
            filter.process (channels, 2, std::min (64, (int) left.size() - start));
        }

        for (const auto* channel : { &left, &right })
            for (const auto x : *channel)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 4.0f) << x;
    }
}

TEST (LoopFilterRobustness, ADecayingTailBecomesExactZeroWithoutSubnormalNumbers)
{
    // The test thread computes with subnormal numbers (no flush-to-zero), as
    // a host's thread may.
    for (const auto& [low, high] : { std::pair { 1000.0f, 1000.0f }, std::pair { 25.0f, 20000.0f }, std::pair { 20.0f, 1200.0f } })
    {
        SCOPED_TRACE (testing::Message() << low << " / " << high);
        auto filter = filterAt (48000.0, low, high);
        auto signal = noise (4800, 5);
        signal.resize (512 * 300, 0.0f);
        for (size_t start = 0; start < signal.size(); start += 512)
        {
            auto* samples = signal.data() + start;
            filter.process (&samples, 1, 512);
        }

        for (size_t n = 0; n < signal.size(); ++n)
            ASSERT_NE (std::fpclassify (signal[n]), FP_SUBNORMAL) << "at sample " << n;
        EXPECT_EQ (signal.back(), 0.0f);
    }
}

} // namespace
