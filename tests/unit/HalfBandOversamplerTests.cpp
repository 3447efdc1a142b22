#include "dsp/HalfBandOversampler.h"

#include "dsp/AntiderivativeCurve.h"
#include "support/AveragedCurveLinearPart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

using Family = HalfBandOversampler::RateFamily;

/** Up- and down-samples `input` (one channel) in blocks of `blockSize`, with
    `highRate` run on the oversampled samples in between, with the filters
    of the family of `rate`. */
template <typename HighRate>
std::vector<float> roundTrip (int factor, double rate, const std::vector<float>& input, int blockSize, HighRate&& highRate)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (factor, 1, blockSize, rate);

    std::vector<float> output (input.size());

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        const float* in[] = { input.data() + start };
        float* out[] = { output.data() + start };
        auto* const* high = oversampler.upsample (in, 1, n);
        highRate (high[0], n * factor);
        oversampler.downsample (out, 1, n);
    }

    return output;
}

/** A round trip with the curve at Drive 0 in between: the path the filters are for. */
std::vector<float> roundTrip (int factor, double rate, const std::vector<float>& input, int blockSize = 256)
{
    vendrel::test::AveragedCurveLinearPart linear;
    return roundTrip (factor, rate, input, blockSize, linear);
}

std::vector<float> sine (double cyclesPerSample, int numSamples, double amplitude = 0.5)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * cyclesPerSample * i));
    return samples;
}

/** Amplitude of the component at `cyclesPerSample` over samples [start, start + length), Hann-windowed. */
double amplitudeAt (const std::vector<float>& x, double cyclesPerSample, int start, int length)
{
    std::complex<double> sum;
    auto windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length);
        sum += window * (double) x[(size_t) (start + i)] * std::polar (1.0, -2.0 * pi * cyclesPerSample * (start + i));
        windowSum += window;
    }

    return 2.0 * std::abs (sum) / windowSum;
}

double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-20)); }

/** One path at one rate: its latency, how deep a Drive 0 null against the
    delayed input goes up to 18 kHz, and how far what it must stop is stopped. */
struct PathCase
{
    int factor;
    double rate;
    int latency;
    double nullDb, stoppedDb;
};

void PrintTo (const PathCase& row, std::ostream* os)
{
    *os << row.factor << "x at " << row.rate << " Hz";
}

class HalfBandOversamplerTest : public ::testing::TestWithParam<PathCase> {};

TEST_P (HalfBandOversamplerTest, AnImpulseComesBackAsASymmetricPulseCentredOnTheLatency)
{
    const auto& row = GetParam();
    std::vector<float> impulse (700, 0.0f);
    impulse[200] = 1.0f;

    HalfBandOversampler prepared;
    prepared.prepare (row.factor, 2, 64, row.rate);
    const auto latency = prepared.getLatencySamples();
    EXPECT_EQ (latency, row.latency);
    EXPECT_EQ (HalfBandOversampler::latencyFor (row.factor, HalfBandOversampler::familyOf (row.rate)), row.latency);

    const auto out = roundTrip (row.factor, row.rate, impulse, 64);
    size_t peak = 0;
    auto sum = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        sum += out[i];
        if (std::abs (out[i]) > std::abs (out[peak]))
            peak = i;
    }

    // Linear phase: the whole response is mirrored around the peak, which
    // lies exactly the reported latency after the impulse; it passes DC at unity.
    EXPECT_EQ ((int) peak, 200 + latency);
    EXPECT_NEAR (sum, 1.0, 1.0e-5);

    for (int k = 1; k < 190; ++k)
        EXPECT_NEAR (out[peak - (size_t) k], out[peak + (size_t) k], 2.0e-7) << k;
}

TEST_P (HalfBandOversamplerTest, TheAudioBandComesBackUnchangedButForTheLatency)
{
    const auto& row = GetParam();

    for (const auto hz : { 50.0, 1000.0, 10000.0, 15000.0, 18000.0 })
    {
        SCOPED_TRACE (hz);
        const auto input = sine (hz / row.rate, 8192);
        const auto out = roundTrip (row.factor, row.rate, input);

        // A null against the input delayed by the latency, after the filters have filled.
        auto error = 0.0;
        for (size_t i = 1024; i < out.size(); ++i)
            error = std::max (error, (double) std::abs (out[i] - input[i - (size_t) row.latency]));

        EXPECT_LT (decibels (error / 0.5), row.nullDb);
    }
}

TEST_P (HalfBandOversamplerTest, TheTopOfTheBandIsNeitherDulledNorLifted)
{
    // From 18 to 20 kHz the level falls smoothly, by at most 3 dB at 20 kHz,
    // and nowhere rises above the input.
    const auto& row = GetParam();
    auto previous = 0.1;

    for (auto hz = 18000.0; hz <= 20000.0; hz += 250.0)
    {
        SCOPED_TRACE (hz);
        const auto out = roundTrip (row.factor, row.rate, sine (hz / row.rate, 8192));
        const auto gain = decibels (amplitudeAt (out, hz / row.rate, 2048, 6144) / 0.5);

        EXPECT_GT (gain, -3.0);
        EXPECT_LT (gain, 0.1);
        EXPECT_LT (gain, previous + 0.1);
        previous = gain;
    }
}

TEST_P (HalfBandOversamplerTest, ImagesAndAliasesOutsideTheAudioBandAreStopped)
{
    const auto& row = GetParam();
    const auto factor = row.factor;
    const auto highRate = row.rate * factor;

    // Upsampling a 10 kHz tone leaves its image (38 kHz at 48 kHz) and, at 4x,
    // the second stage's (86 and 58 kHz) that far down.
    std::vector<float> high;
    roundTrip (factor, row.rate, sine (10000.0 / row.rate, 8192), 512, [&high] (float* samples, int n) { high.insert (high.end(), samples, samples + n); });

    const auto start = 4096 * factor, length = 4096 * factor;
    const auto tone = amplitudeAt (high, 10000.0 / highRate, start, length);
    EXPECT_NEAR (tone, 0.5, 0.001);

    std::vector<double> images { row.rate - 10000.0 };
    if (factor == 4)
        images.insert (images.end(), { 2.0 * row.rate - 10000.0, row.rate + 10000.0 });

    for (const auto hz : images)
        EXPECT_LT (decibels (amplitudeAt (high, hz / highRate, start, length) / tone), row.stoppedDb) << hz;

    // What the curve makes above the audio band is stopped on the way down:
    // tones between the base Nyquist and the high rate's (24.2 to 47 kHz at
    // 48 kHz, and to 95 kHz at 4x) come back that far down.
    std::vector<double> above { 0.504, 0.521, 0.542, 0.594, 0.625, 0.792, 0.979 };
    if (factor == 4)
        above.insert (above.end(), { 1.458, 1.792, 1.979 });

    for (const auto fraction : above)
    {
        const auto hz = fraction * row.rate;
        std::vector<float> silence (8192, 0.0f);
        int position = 0;
        const auto out = roundTrip (factor, row.rate, silence, 512, [&] (float* samples, int n)
        {
            for (int i = 0; i < n; ++i, ++position)
                samples[i] = (float) (0.5 * std::sin (2.0 * pi * hz / highRate * position));
        });

        auto peak = 0.0f;
        for (size_t i = 1024; i < out.size(); ++i)
            peak = std::max (peak, std::abs (out[i]));

        EXPECT_LT (decibels (peak / 0.5), row.stoppedDb) << hz;
    }
}

TEST_P (HalfBandOversamplerTest, TheResultIsTheSameInEveryBlockSize)
{
    const auto& row = GetParam();
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> input (5000);
    for (auto& sample : input)
        sample = uniform (random);

    // A nonlinear step at the high rate, as the tape curve is.
    const auto clip = [] (float* samples, int n) { for (int i = 0; i < n; ++i) samples[i] = std::tanh (3.0f * samples[i]); };
    const auto reference = roundTrip (row.factor, row.rate, input, 4096, clip);

    for (const auto blockSize : { 1, 3, 64, 511 })
        EXPECT_EQ (roundTrip (row.factor, row.rate, input, blockSize, clip), reference) << blockSize;
}

// The 2x path's shorter filters ripple by up to 0.003 dB and stop by 70 dB;
// the 4x path's stop by 95. The 44.1 kHz family's longer filters add latency.
INSTANTIATE_TEST_SUITE_P (Paths, HalfBandOversamplerTest,
                          ::testing::Values (PathCase { 2, 48000.0, 33, -68.0, -70.0 }, PathCase { 4, 48000.0, 52, -80.0, -95.0 },
                                             PathCase { 2, 96000.0, 33, -68.0, -70.0 }, PathCase { 4, 192000.0, 52, -80.0, -95.0 },
                                             PathCase { 2, 44100.0, 45, -68.0, -70.0 }, PathCase { 4, 44100.0, 82, -80.0, -95.0 },
                                             PathCase { 2, 88200.0, 45, -68.0, -70.0 }, PathCase { 4, 88200.0, 82, -80.0, -95.0 }),
                          [] (const auto& row) { return std::to_string (row.param.factor) + "xAt" + std::to_string ((int) row.param.rate) + "Hz"; });

TEST (HalfBandOversamplerFamily, EachRateTakesTheFamilyOfItsNearestMemberInOctaves)
{
    const struct { double rate; Family family; } rows[] {
        { 44100.0, Family::of44kHz }, { 88200.0, Family::of44kHz }, { 176400.0, Family::of44kHz }, { 352800.0, Family::of44kHz },
        { 22050.0, Family::of44kHz }, { 11025.0, Family::of44kHz }, { 37800.0, Family::of44kHz },
        { 48000.0, Family::of48kHz }, { 96000.0, Family::of48kHz }, { 192000.0, Family::of48kHz }, { 384000.0, Family::of48kHz },
        { 32000.0, Family::of48kHz }, { 8000.0, Family::of48kHz }, { 50000.0, Family::of48kHz },
        // No rate yet, or none that makes sense: the 48 kHz family.
        { 0.0, Family::of48kHz }, { -44100.0, Family::of48kHz }, { std::nan (""), Family::of48kHz },
        { std::numeric_limits<double>::infinity(), Family::of48kHz }
    };

    for (const auto& row : rows)
        EXPECT_EQ (HalfBandOversampler::familyOf (row.rate), row.family) << row.rate;

    // A prepared path says which it took.
    HalfBandOversampler oversampler;
    oversampler.prepare (2, 1, 16, 22050.0);
    EXPECT_EQ (oversampler.getFamily(), Family::of44kHz);
    oversampler.prepare (2, 1, 16, 32000.0);
    EXPECT_EQ (oversampler.getFamily(), Family::of48kHz);
    EXPECT_EQ (oversampler.getLatencySamples(), 33);
}

TEST (HalfBandOversamplerOff, OneTimeIsACopyWithoutDelay)
{
    const auto input = sine (0.1, 300);

    for (const auto rate : { 44100.0, 48000.0 })
    {
        EXPECT_EQ (HalfBandOversampler::latencyFor (1, HalfBandOversampler::familyOf (rate)), 0);
        EXPECT_EQ (roundTrip (1, rate, input, 64, [] (float*, int) {}), input);
    }
}

//==============================================================================
// The last step down, from 2x to the base rate, as a filter at 2x (rates in
// fractions of the base rate), alone and with the averaged curve's linear
// part before it, at 2x or 4x.
double decimatorGain (const std::vector<float>& taps, double baseFraction)
{
    std::complex<double> sum;
    for (size_t i = 0; i < taps.size(); ++i)
        sum += (double) taps[i] * std::polar (1.0, -pi * baseFraction * (double) i);
    return std::abs (sum);
}

double curveGain (int factor, double baseFraction)
{
    const auto& taps = AntiderivativeCurve::linearTaps;
    const auto w = 2.0 * pi * baseFraction / factor;
    return taps[0] + 2.0 * taps[1] * std::cos (w) + 2.0 * taps[2] * std::cos (2.0 * w);
}

/** The last step down of one path and family, and where its flat band ends. */
struct DecimatorCase
{
    int factor;
    Family family;
    double flatTo;          // of the base rate
    double passDb, stopDb, liftDb;
};

void PrintTo (const DecimatorCase& row, std::ostream* os)
{
    *os << row.factor << "x, " << (row.family == Family::of44kHz ? "44.1" : "48") << " kHz family";
}

class HalfBandOversamplerDecimator : public ::testing::TestWithParam<DecimatorCase> {};

TEST_P (HalfBandOversamplerDecimator, IsSymmetricWithAWholeSampleDelayAndUnityAtDc)
{
    const auto& row = GetParam();
    const auto factor = row.factor;
    const auto taps = HalfBandOversampler::decimatorTaps (factor, row.family);
    ASSERT_EQ (taps.size() % 2, 1u);

    auto sum = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
    {
        EXPECT_EQ (taps[i], taps[taps.size() - 1 - i]) << i;
        sum += taps[i];
    }

    EXPECT_NEAR (sum, 1.0, 1.0e-6);

    // Its delay at 2x, the first half-band upsampler's, and at 4x the
    // second stage's both ways, with the curve's between, make the latency.
    const auto& stages = HalfBandOversampler::stagesOf (row.family);
    const auto first = factor == 2 ? stages.at2x : stages.first;
    const auto atTheTop = factor == 2 ? AntiderivativeCurve::delaySamples
                                      : 2 * (2 * stages.second.halfLength - 1) + AntiderivativeCurve::delaySamples;
    ASSERT_EQ (atTheTop % (factor / 2), 0);
    EXPECT_EQ (2 * first.halfLength - 1 + atTheTop / (factor / 2) + (int) (taps.size() - 1) / 2,
               2 * HalfBandOversampler::latencyFor (factor, row.family));
}

TEST_P (HalfBandOversamplerDecimator, WithTheCurveIsFlatTo18kHzAndStopsFromTheBaseNyquist)
{
    const auto& row = GetParam();
    const auto taps = HalfBandOversampler::decimatorTaps (row.factor, row.family);
    auto passError = 0.0, stop = 0.0, lift = 0.0;

    for (int i = 0; i <= 4000; ++i)
    {
        const auto fraction = i / 4000.0;          // 0 to 1 of the base rate: 0 Hz to 2x Nyquist
        const auto gain = decimatorGain (taps, fraction);

        if (fraction <= row.flatTo)
        {
            passError = std::max (passError, std::abs (decibels (gain * curveGain (row.factor, fraction))));
            lift = std::max (lift, decibels (gain));
        }
        else if (fraction >= 0.5)
        {
            stop = std::max (stop, gain);
        }
    }

    EXPECT_LT (passError, row.passDb);
    EXPECT_LT (decibels (stop), row.stopDb);

    // It lifts the treble that the curve's averaging takes.
    EXPECT_GT (lift, row.liftDb);
}

// Flat to 18 kHz: 0.375 of 48 kHz, 0.408 of 44.1 kHz. (The curve alone, with
// the half-band stages' ripple left out, is what this measures.)
INSTANTIATE_TEST_SUITE_P (Paths, HalfBandOversamplerDecimator,
                          ::testing::Values (DecimatorCase { 2, Family::of48kHz, 0.375, 0.0035, -70.0, 1.0 },
                                             DecimatorCase { 4, Family::of48kHz, 0.375, 0.001, -95.0, 0.2 },
                                             DecimatorCase { 2, Family::of44kHz, 0.408, 0.0035, -70.0, 1.0 },
                                             DecimatorCase { 4, Family::of44kHz, 0.408, 0.001, -95.0, 0.2 }),
                          [] (const auto& row) { return std::to_string (row.param.factor) + "xAt" + (row.param.family == Family::of44kHz ? "44" : "48") + "kHz"; });

} // namespace
