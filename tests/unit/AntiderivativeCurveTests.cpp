#include "dsp/AntiderivativeCurve.h"
#include "dsp/TapeStyles.h"
#include "support/AveragedCurveLinearPart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

/** The three averages of a style's n along the line from u0 to u1, with s
    the fraction of the way: its plain mean, its mean weighted by 1 - s, and
    the mean of its slope n' weighted by s (1 - s), by composite 6-point
    Gauss-Legendre quadrature on many small pieces, straight from the
    formula (n' by a central difference). */
CurveIntegral::Averages averagesOf (TapeStyle style, double u0, double u1)
{
    static constexpr double x[] { 0.2386191860831909, 0.6612093864662645, 0.9324695142031521 };
    static constexpr double w[] { 0.4679139345726910, 0.3607615730481386, 0.1713244923791704 };
    constexpr double h = 1.0e-5;
    const auto pieces = std::max (1, (int) std::ceil (std::abs (u1 - u0) * 4096.0));
    const auto shape = tapeStyleOf (style).shape;
    CurveIntegral::Averages sum { 0.0, 0.0, 0.0 };

    for (int p = 0; p < pieces; ++p)
    {
        const auto middle = (p + 0.5) / pieces;

        for (int q = 0; q < 6; ++q)
        {
            const auto s = middle + (q < 3 ? -0.5 : 0.5) * x[q % 3] / pieces;
            const auto u = u0 + s * (u1 - u0);
            const auto n = shape (u);
            const auto slope = (shape (u + h) - shape (u - h)) / (2.0 * h);
            const auto weight = 0.5 * w[q % 3] / pieces;
            sum.mean += weight * n;
            sum.nearFirst += weight * (1.0 - s) * n;
            sum.bend += weight * s * (1.0 - s) * slope;
        }
    }

    return sum;
}

const char* nameOf (TapeStyle style)
{
    return params::tapeStyleChoices[(size_t) style];
}

//==============================================================================
// The table's averages over a step, against the formula integrated
// directly: equal and nearly equal ends, ends within one segment, across one
// node, far apart, and beyond the table on either side; steps just either
// side of the distance where the differences of the integrals take over.
TEST (CurveIntegral, TheAveragesOverAStepMatchTheFormulaIntegrated)
{
    struct Step { double u0, u1; };
    const Step steps[] { { 0.3, 0.3 }, { -0.61, -0.61 }, { 0.3, 0.3 + 1.0e-9 },
                         { 0.101, 0.104 }, { 1.0 / 128.0 - 1.0e-4, 1.0 / 128.0 + 1.0e-4 }, { -0.25 - 1.0e-3, -0.25 + 2.0e-3 },
                         { 0.5 + 2.0e-3, 0.5 - 1.0e-3 }, { 0.73, 0.735 }, { -1.21, -1.205 },
                         { 3.0 - 2.0e-4, 3.0 + 1.0e-4 }, { 3.0 + 1.0e-3, 3.0 - 1.0e-3 }, { -2.5 + 1.0e-3, -2.5 - 2.0e-3 },
                         { 0.4, 0.4 + 1.2e-5 }, { 0.4, 0.4 - 1.4e-5 }, { -1.7, -1.7 + 7.0e-5 }, { 3.5, 3.5 + 3.0e-4 }, { 6.1, 6.1 - 1.3e-3 },
                         { -0.7, 0.9 }, { 0.9, -0.7 }, { 0.05, 1.3 }, { -1.5, -0.2 },
                         { 1.9, 2.4 }, { 3.99, 4.2 }, { 7.9, 8.3 }, { -4.3, -3.95 }, { -12.0, -9.0 }, { 9.0, 30.0 }, { -20.0, 20.0 } };

    // Around zero, where a curve at low Drive scales n up by 1 / k: the
    // error must stay under 1e-4 of u there, so that the curve's output is
    // right to 80 dB under the signal however low Drive is.
    const Step nearZero[] { { 1.0e-9, 2.0e-9 }, { -1.0e-9, 1.0e-9 }, { 2.0e-7, -3.0e-7 }, { 0.0, 0.0 }, { 5.0e-8, 5.0e-8 },
                            { -3.0e-5, 1.0e-5 }, { 2.0e-3, 2.0e-3 + 1.0e-7 }, { 1.0e-6, 1.0e-6 + 4.0e-11 } };

    for (const auto& row : tapeStyles)
    {
        const auto style = row.style;
        const auto& table = CurveIntegral::of (style);

        for (const auto& step : steps)
        {
            SCOPED_TRACE (std::string (nameOf (style)) + " from " + std::to_string (step.u0) + " to " + std::to_string (step.u1));
            const auto expected = averagesOf (style, step.u0, step.u1);
            const auto averages = table.between (step.u0, step.u1);

            // The cubics' error, a millionth of full scale at most; their
            // second derivative, which the bend reads, is the roughest, off
            // by up to 1.5e-4 (the bow it weighs is itself 25 dB or more
            // under the signal).
            EXPECT_NEAR (averages.mean, expected.mean, 1.0e-6) << averages.mean << " against " << expected.mean;
            EXPECT_NEAR (averages.nearFirst, expected.nearFirst, 1.0e-6) << averages.nearFirst << " against " << expected.nearFirst;
            EXPECT_NEAR (averages.bend, expected.bend, 3.0e-4) << averages.bend << " against " << expected.bend;
        }

        for (const auto& step : nearZero)
        {
            SCOPED_TRACE (std::string (nameOf (style)) + " from " + std::to_string (step.u0 * 1.0e9) + "e-9 to " + std::to_string (step.u1 * 1.0e9) + "e-9");
            const auto expected = averagesOf (style, step.u0, step.u1);
            const auto averages = table.between (step.u0, step.u1);
            const auto tolerance = 1.0e-4 * std::max (std::abs (step.u0), std::abs (step.u1));
            EXPECT_NEAR (averages.mean, expected.mean, tolerance);
            EXPECT_NEAR (averages.nearFirst, expected.nearFirst, tolerance);
            EXPECT_NEAR (averages.bend, expected.bend, 3.0e-4);
        }
    }
}

//==============================================================================
struct CurveRun
{
    int factor;
    TapeStyle style;
    float drive;
    bool held;
};

/** Runs `input` at the curve's rate through an averaged curve in blocks of 61. */
std::vector<float> averaged (const CurveRun& run, const std::vector<float>& input, bool steadyLoop = true, const float* weights = nullptr,
                             TapeStyle fadeFrom = TapeStyle::A)
{
    constexpr int block = 61;
    AntiderivativeCurve curve;
    curve.prepare (1);
    std::vector<float> output (input), drive ((size_t) block, run.drive);

    for (size_t start = 0; start < output.size(); start += block)
    {
        const auto n = (int) std::min ((size_t) block, output.size() - start);
        float* channels[] { output.data() + start };
        curve.process (channels, 1, n, drive.data(), steadyLoop, run.style, fadeFrom, weights != nullptr ? weights + start : nullptr, run.held);
    }

    return output;
}

// On a slow sine the averaged curve is the plain curve, two samples later:
// the styles' scalings and the hold to unity gain in the echo loop agree
// with the base-rate curve.
class AveragedCurve : public ::testing::TestWithParam<CurveRun> {};

TEST_P (AveragedCurve, FollowsThePlainCurveOnASlowSine)
{
    const auto& run = GetParam();
    const auto rate = 48000.0 * run.factor;
    std::vector<float> input (20000);

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.9 * std::sin (2.0 * pi * 40.0 * (double) i / rate));

    const auto output = averaged (run, input);
    std::vector<float> expected (input), drive (input.size(), run.drive);

    const auto& row = tapeStyleOf (run.style);
    (run.held ? row.heldCurve : row.curve) (input.data(), expected.data(), drive.data(), (int) input.size());

    const auto delay = AntiderivativeCurve::delaySamples;
    auto worst = 0.0f;

    for (size_t i = 1000; i < output.size(); ++i)
        worst = std::max (worst, std::abs (output[i] - expected[i - (size_t) delay]));

    EXPECT_LT (worst, 2.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Styles, AveragedCurve,
    ::testing::Values (CurveRun { 2, TapeStyle::A, 0.5f, false }, CurveRun { 4, TapeStyle::A, 1.0f, true },
                       CurveRun { 2, TapeStyle::B, 1.0f, false }, CurveRun { 4, TapeStyle::B, 0.5f, true },
                       CurveRun { 4, TapeStyle::C, 0.5f, false }, CurveRun { 2, TapeStyle::C, 1.0f, true },
                       CurveRun { 4, TapeStyle::D, 1.0f, false }, CurveRun { 2, TapeStyle::D, 0.5f, true }),
    [] (const auto& row)
    {
        return std::string ("Style") + nameOf (row.param.style) + "Times" + std::to_string (row.param.factor)
             + "Drive" + std::to_string ((int) (row.param.drive * 100)) + (row.param.held ? "Held" : "");
    });

// With Drive at its floor the curve is its linear part alone: the five taps
// the oversampler's last step down is designed to make up for, centred two
// samples back, whatever the block size.
TEST (AveragedCurve, AtDriveZeroIsItsLinearPartExactly)
{
    std::vector<float> input (3000);

    for (size_t i = 0; i < input.size(); ++i)
        for (const auto hz : { 60.0, 1100.0, 7300.0, 14900.0, 19700.0, 41000.0 })
            input[i] += (float) (0.15 * std::sin (2.0 * pi * hz * (double) i / 96000.0 + hz));

    for (const auto& row : tapeStyles)
    {
        SCOPED_TRACE (nameOf (row.style));
        const auto output = averaged ({ 2, row.style, 1.0e-9f, false }, input);
        auto expected = input;
        vendrel::test::AveragedCurveLinearPart {} (expected.data(), (int) expected.size());
        auto worst = 0.0;

        for (size_t i = 4; i < output.size(); ++i)
            worst = std::max (worst, std::abs ((double) output[i] - (double) expected[i]));

        // Within the table's precision near zero, 1e-4 of u, which the
        // styles that scale their input (A and C) scale back up by 1 / k: a
        // gain error at most 80 dB down.
        EXPECT_LT (20.0 * std::log10 (worst / 0.15 + 1.0e-30), row.inputScale > 0.0 ? -80.0 : -120.0);
    }

    double sum = AntiderivativeCurve::linearTaps[0];
    for (size_t k = 1; k < AntiderivativeCurve::linearTaps.size(); ++k)
        sum += 2.0 * AntiderivativeCurve::linearTaps[k];
    EXPECT_DOUBLE_EQ (sum, 1.0);
}

// On a parabola, whose bow between samples the four around each step give
// exactly, the output is the triangle's average of the curve along the
// parabola itself, to second order in the bow: far closer than the average
// along straight lines between the samples would be. Style D at full Drive
// bends hardest around zero, where the parabola passes.
TEST (AveragedCurve, FollowsTheSignalsBowBetweenSamples)
{
    const auto parabola = [] (double t) { return 0.6 - 0.0015 * (t - 30.0) * (t - 30.0); };
    std::vector<float> input (60);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) parabola ((double) i);

    const auto output = averaged ({ 2, TapeStyle::D, 1.0f, false }, input);
    const auto curve = [] (double x) { return x + tapeStyleOf (TapeStyle::D).shape (x); };

    // The triangle-weighted mean of the curve around sample n, along the
    // parabola (or the straight lines through the same samples), by
    // 48-point Gauss-Legendre quadrature on either side.
    std::vector<double> nodes, weights;
    for (int k = 0; k < 48; ++k)
    {
        const auto z = std::cos (pi * (k + 0.75) / 48.5);
        auto r = z;
        double derivative = 0.0;
        for (int iteration = 0; iteration < 100; ++iteration)
        {
            double p0 = 1.0, p1 = r;
            for (int j = 2; j <= 48; ++j)
            {
                const auto p2 = ((2.0 * j - 1.0) * r * p1 - (j - 1.0) * p0) / j;
                p0 = p1;
                p1 = p2;
            }
            derivative = 48.0 * (r * p1 - p0) / (r * r - 1.0);
            r -= p1 / derivative;
        }
        nodes.push_back (r);
        weights.push_back (2.0 / ((1.0 - r * r) * derivative * derivative));
    }

    const auto average = [&] (int n, bool bowed)
    {
        auto sum = 0.0;
        for (int side = -1; side <= 1; side += 2)
            for (size_t k = 0; k < nodes.size(); ++k)
            {
                const auto tau = side * 0.5 * (nodes[k] + 1.0);
                const auto t = n + tau;
                const auto below = (int) std::floor (t);
                const auto fraction = t - below;
                const auto x = bowed ? parabola (t) : (1.0 - fraction) * input[(size_t) below] + fraction * input[(size_t) below + 1];
                sum += 0.5 * weights[k] * (1.0 - std::abs (tau)) * curve (x);
            }
        return sum;
    };

    auto measured = 0;
    for (int n = 5; n < 53; ++n)
    {
        SCOPED_TRACE (n);
        const auto exact = average (n, true), straight = average (n, false);
        const auto got = (double) output[(size_t) (n + AntiderivativeCurve::delaySamples)];
        // What is left is of the second order in the bow (here 4e-4 at most).
        EXPECT_LT (std::abs (got - exact), 1.0e-5);

        if (std::abs (straight - exact) > 2.0e-5)
        {
            EXPECT_LT (std::abs (got - exact), 0.05 * std::abs (straight - exact)) << "straight lines give " << straight - exact;
            ++measured;
        }
    }

    EXPECT_GT (measured, 10);
}

// The loop for a gliding Drive or a Style crossfade gives what the steady
// loop gives when nothing changes: a crossfade weighted fully to the new
// style is that style, and one weighted to the old is the old.
TEST (AveragedCurve, TheGlidingLoopAgreesWithTheSteadyOne)
{
    std::vector<float> input (5000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.8 * std::sin (0.013 * (double) i) + 0.3 * std::sin (0.71 * (double) i));

    const std::vector<float> ones (input.size(), 1.0f), zeros (input.size(), 0.0f);

    for (const auto held : { false, true })
    {
        const CurveRun c { 4, TapeStyle::C, 0.7f, held }, d { 4, TapeStyle::D, 0.7f, held };
        const auto steadyC = averaged (c, input), steadyD = averaged (d, input);

        EXPECT_EQ (averaged (c, input, false), steadyC);
        EXPECT_EQ (averaged (c, input, false, ones.data(), TapeStyle::D), steadyC);
        EXPECT_EQ (averaged (c, input, false, zeros.data(), TapeStyle::D), steadyD);
        EXPECT_NE (steadyC, steadyD);
    }
}

// Channels run in pairs (one per vector lane where there are vectors) come
// out exactly as each channel run alone. The left channel crawls across
// nodes in steps too small for the difference quotients, sits in one
// segment, falls silent and swings far beyond the table; the right one
// moves fast throughout, so that the two channels' steps differ in kind.
TEST (AveragedCurve, ChannelsInPairsMatchOneChannelAtATime)
{
    std::vector<float> left (6000), right (6000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto t = (double) i;
        left[i] = (float) (i < 1500 ? 0.2 + 2.0e-5 * t
                         : i < 3000 ? 0.7 * std::sin (0.0021 * t)
                         : i < 4500 ? 0.0
                                    : 1.6 * std::sin (0.9 * t));
        right[i] = (float) (0.5 * std::sin (0.37 * t) + (i % 1000 < 500 ? 0.0 : 0.4 * std::sin (0.003 * t)));
    }

    constexpr int block = 61;

    for (const auto factor : { 2, 4 })
        for (const auto& row : tapeStyles)
            for (const auto held : { false, true })
            {
                const auto style = row.style;
                SCOPED_TRACE (std::string (nameOf (style)) + " at " + std::to_string (factor) + "x" + (held ? ", held" : ""));
                const CurveRun run { factor, style, 0.7f, held };
                AntiderivativeCurve pairCurve;
                pairCurve.prepare (2);
                auto pairLeft = left, pairRight = right;
                const std::vector<float> drive ((size_t) block, run.drive);

                for (size_t start = 0; start < left.size(); start += block)
                {
                    const auto n = (int) std::min ((size_t) block, left.size() - start);
                    float* channels[] { pairLeft.data() + start, pairRight.data() + start };
                    pairCurve.process (channels, 2, n, drive.data(), true, style, style, nullptr, held);
                }

                EXPECT_EQ (pairLeft, averaged (run, left));
                EXPECT_EQ (pairRight, averaged (run, right));
            }
}

} // namespace
