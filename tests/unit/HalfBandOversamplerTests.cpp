#include "dsp/HalfBandOversampler.h"

#include "dsp/AntiderivativeCurve.h"
#include "support/AveragedCurveLinearPart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

/** Up- and down-samples `input` (one channel) in blocks of `blockSize`, with
    `highRate` run on the oversampled samples in between. */
template <typename HighRate>
std::vector<float> roundTrip (int factor, const std::vector<float>& input, int blockSize, HighRate&& highRate)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (factor, 1, blockSize);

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
std::vector<float> roundTrip (int factor, const std::vector<float>& input, int blockSize = 256)
{
    vendrel::test::AveragedCurveLinearPart linear;
    return roundTrip (factor, input, blockSize, linear);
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

class HalfBandOversamplerTest : public ::testing::TestWithParam<int> {};

TEST_P (HalfBandOversamplerTest, AnImpulseComesBackAsASymmetricPulseCentredOnTheLatency)
{
    const auto factor = GetParam();
    std::vector<float> impulse (500, 0.0f);
    impulse[100] = 1.0f;

    const auto out = roundTrip (factor, impulse, 64);
    const auto latency = HalfBandOversampler::latencyFor (factor);
    EXPECT_EQ (latency, factor == 2 ? 33 : 52);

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
    EXPECT_EQ ((int) peak, 100 + latency);
    EXPECT_NEAR (sum, 1.0, 1.0e-5);

    for (int k = 1; k < 130; ++k)
        EXPECT_NEAR (out[peak - (size_t) k], out[peak + (size_t) k], 2.0e-7) << k;
}

TEST_P (HalfBandOversamplerTest, TheAudioBandComesBackUnchangedButForTheLatency)
{
    const auto factor = GetParam();
    const auto latency = HalfBandOversampler::latencyFor (factor);

    for (const auto hz : { 50.0, 1000.0, 10000.0, 15000.0, 18000.0 })
    {
        SCOPED_TRACE (hz);
        const auto input = sine (hz / 48000.0, 8192);
        const auto out = roundTrip (factor, input);

        // A null against the input delayed by the latency, after the filters have filled.
        auto error = 0.0;
        for (size_t i = 1024; i < out.size(); ++i)
            error = std::max (error, (double) std::abs (out[i] - input[i - (size_t) latency]));

        // The 2x path's shorter filters ripple by up to 0.003 dB.
        EXPECT_LT (decibels (error / 0.5), factor == 2 ? -68.0 : -80.0);
    }
}

TEST_P (HalfBandOversamplerTest, ImagesAndAliasesOutsideTheAudioBandAreStopped)
{
    const auto factor = GetParam();
    const auto highRate = 48000.0 * factor;

    // The 2x path's shorter filters stop by 70 dB, the 4x path's by 95.
    const auto stopped = factor == 2 ? -70.0 : -95.0;

    // Upsampling a 10 kHz tone leaves its image (38 kHz) and, at 4x, the
    // second stage's (86 and 106 kHz) that far down.
    std::vector<float> high;
    roundTrip (factor, sine (10000.0 / 48000.0, 8192), 512, [&high] (float* samples, int n) { high.insert (high.end(), samples, samples + n); });

    const auto start = 4096 * factor, length = 4096 * factor;
    const auto tone = amplitudeAt (high, 10000.0 / highRate, start, length);
    EXPECT_NEAR (tone, 0.5, 0.001);

    std::vector<double> images { 38000.0 };
    if (factor == 4)
        images.insert (images.end(), { 86000.0, 58000.0 });

    for (const auto hz : images)
        EXPECT_LT (decibels (amplitudeAt (high, hz / highRate, start, length) / tone), stopped) << hz;

    // What the curve makes above the audio band is stopped on the way down:
    // tones between the base Nyquist and the high rate's come back that far down.
    std::vector<double> above { 24200.0, 25000.0, 26000.0, 28500.0, 30000.0, 38000.0, 47000.0 };
    if (factor == 4)
        above.insert (above.end(), { 70000.0, 86000.0, 95000.0 });

    for (const auto hz : above)
    {
        std::vector<float> silence (8192, 0.0f);
        int position = 0;
        const auto out = roundTrip (factor, silence, 512, [&] (float* samples, int n)
        {
            for (int i = 0; i < n; ++i, ++position)
                samples[i] = (float) (0.5 * std::sin (2.0 * pi * hz / highRate * position));
        });

        auto peak = 0.0f;
        for (size_t i = 1024; i < out.size(); ++i)
            peak = std::max (peak, std::abs (out[i]));

        EXPECT_LT (decibels (peak / 0.5), stopped) << hz;
    }
}

TEST_P (HalfBandOversamplerTest, TheResultIsTheSameInEveryBlockSize)
{
    const auto factor = GetParam();
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> input (5000);
    for (auto& sample : input)
        sample = uniform (random);

    // A nonlinear step at the high rate, as the tape curve is.
    const auto clip = [] (float* samples, int n) { for (int i = 0; i < n; ++i) samples[i] = std::tanh (3.0f * samples[i]); };
    const auto reference = roundTrip (factor, input, 4096, clip);

    for (const auto blockSize : { 1, 3, 64, 511 })
        EXPECT_EQ (roundTrip (factor, input, blockSize, clip), reference) << blockSize;
}

INSTANTIATE_TEST_SUITE_P (Factors, HalfBandOversamplerTest, ::testing::Values (2, 4),
                          [] (const auto& row) { return std::to_string (row.param) + "x"; });

TEST (HalfBandOversamplerOff, OneTimeIsACopyWithoutDelay)
{
    const auto input = sine (0.1, 300);
    EXPECT_EQ (HalfBandOversampler::latencyFor (1), 0);
    EXPECT_EQ (roundTrip (1, input, 64, [] (float*, int) {}), input);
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

class HalfBandOversamplerDecimator : public ::testing::TestWithParam<int> {};

TEST_P (HalfBandOversamplerDecimator, IsSymmetricWithAWholeSampleDelayAndUnityAtDc)
{
    const auto factor = GetParam();
    const auto taps = HalfBandOversampler::decimatorTaps (factor);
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
    const auto first = factor == 2 ? HalfBandOversampler::stageAt2x : HalfBandOversampler::firstStage;
    const auto atTheTop = factor == 2 ? AntiderivativeCurve::delaySamples
                                      : 2 * (2 * HalfBandOversampler::secondStage.halfLength - 1) + AntiderivativeCurve::delaySamples;
    ASSERT_EQ (atTheTop % (factor / 2), 0);
    EXPECT_EQ (2 * first.halfLength - 1 + atTheTop / (factor / 2) + (int) (taps.size() - 1) / 2, 2 * HalfBandOversampler::latencyFor (factor));
}

TEST_P (HalfBandOversamplerDecimator, WithTheCurveIsFlatTo18kHzAndStopsFromTheBaseNyquist)
{
    const auto factor = GetParam();
    const auto taps = HalfBandOversampler::decimatorTaps (factor);
    auto passError = 0.0, stop = 0.0, lift = 0.0;

    for (int i = 0; i <= 4000; ++i)
    {
        const auto fraction = i / 4000.0;          // 0 to 1 of the base rate: 0 Hz to 2x Nyquist
        const auto gain = decimatorGain (taps, fraction);

        if (fraction <= 18000.0 / 48000.0)
        {
            passError = std::max (passError, std::abs (decibels (gain * curveGain (factor, fraction))));
            lift = std::max (lift, decibels (gain));
        }
        else if (fraction >= 0.5)
        {
            stop = std::max (stop, gain);
        }
    }

    EXPECT_LT (passError, factor == 2 ? 0.0035 : 0.001);
    EXPECT_LT (decibels (stop), factor == 2 ? -70.0 : -95.0);

    // It lifts the treble that the curve's averaging takes.
    EXPECT_GT (lift, factor == 2 ? 1.0 : 0.2);
}

INSTANTIATE_TEST_SUITE_P (Factors, HalfBandOversamplerDecimator, ::testing::Values (2, 4),
                          [] (const auto& row) { return std::to_string (row.param) + "x"; });

} // namespace
