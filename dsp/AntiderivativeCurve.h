#pragma once

#include "dsp/Simd.h"
#include "dsp/TapeStyles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

class AntiderivativeCurve;

/** The integrals of one tape curve's nonlinear part, for antiderivative
    anti-aliasing.

    Every curve is written as f(x) = x + m n(k x), with n, k and m from its
    style's row (TapeStyleDefinition): a style either scales its input by
    Drive (k = inputScale times Drive, m = 1 / k) or mixes a fixed shape by
    it (k = 1, m = Drive). The table holds N(u), the integral of n from 0, at
    nodes 1/128 apart over [-U, U] (U the row's settledFrom) with n itself,
    and interpolates N between them with Hermite cubics; P, the integral of
    N from 0, is that piecewise cubic integrated exactly. Beyond U each n is
    the constant its tanh settles to, minus u, so N and P are exact there. */
class CurveIntegral
{
public:
    /** The table of a style, built on first use. Call it once off the audio
        thread (prepare does) before the audio thread does. */
    static const CurveIntegral& of (TapeStyle style);

    /** A place on the table: its segment, N and P there. */
    struct Point
    {
        int segment;
        double u, value, second;
    };

    Point at (double u) const noexcept
    {
        // Clamped so that u beyond the table (or NaN) lands in an outer segment.
        const auto position = std::min ((double) intervals + 0.5, std::max (-0.5, u * inverseStep + limit * inverseStep));
        const auto segment = (int) (position + 1.0);
        const auto& s = segments[(size_t) segment];
        const auto t = u - s.origin;
        return { segment, u, s.c0 + t * (s.c1 + t * (s.c2 + t * s.c3)), secondAt (s, t) };
    }

    /** Three averages along the straight line from a to b, with s the
        fraction of the way: the plain mean of n, its mean weighted by 1 - s
        (which leans towards a and weighs a half in all), and the mean of n'
        weighted by s (1 - s), the "bend" (a sixth in all), which says how
        much the curve's output moves when the line bows into a parabola.
        All keep their precision when the points are close or equal. */
    struct Averages
    {
        double mean, nearFirst, bend;
    };

    /** Whether two points are far enough apart for the differences of the
        integrals. P is of the order of |u|^3 on every curve, so its rounding
        over delta^2 (the near-first mean) stays under 1e-8 of |u| + 1 and
        over delta^3 (the bend) under 1e-4 of 1 / (1 + |u|): delta^2 above
        1e-8 |u|^3 and above 2e-9 u^2. Closer than that, and never more than
        half a step apart, points in different segments lie across one node. */
    static bool farApart (double u0, double delta) noexcept
    {
        const auto magnitude = std::abs (u0), squared = u0 * u0;
        return delta * delta > std::min (std::max (1.0e-8 * magnitude * squared, 2.0e-9 * squared), closest * closest);
    }

    Averages between (const Point& a, const Point& b) const noexcept
    {
        const auto delta = b.u - a.u;

        if (farApart (a.u, delta))
        {
            const auto inverse = 1.0 / delta;
            const auto mean = (b.value - a.value) * inverse;
            const auto nearFirst = (b.second - a.second - delta * a.value) * inverse * inverse;
            return { mean, nearFirst, (mean - 2.0 * nearFirst) * inverse };
        }

        if (a.segment == b.segment)
            return along (a.segment, a.u, delta);

        return acrossNode (a, b);
    }

    Averages between (double u0, double u1) const noexcept { return between (at (u0), at (u1)); }

private:
    explicit CurveIntegral (const TapeStyleDefinition& style);

    /** N over one segment as the cubic c0 + c1 t + c2 t^2 + c3 t^3 in
        t = u - origin, and P as that cubic integrated, plus p0: segment 0
        lies below -U, segments 1 to K between the nodes, segment K + 1 above
        U. Each is expanded about its end nearer to zero, so that the two
        next to zero keep their relative precision for tiny u. */
    struct Segment
    {
        double c0, c1, c2, c3, p0, origin;
    };

    /** P over one segment: p0 at the origin plus the cubic integrated from there. */
    static double secondAt (const Segment& s, double t) noexcept { return s.p0 + secondFromOrigin (s, t); }

    static double secondFromOrigin (const Segment& s, double t) noexcept
    {
        return t * (s.c0 + t * (s.c1 * 0.5 + t * (s.c2 * (1.0 / 3.0) + t * (s.c3 * 0.25))));
    }

    /** The averages from u over a length `delta` on one segment's
        polynomial: n there is quadratic, so its Taylor terms at u are exact. */
    Averages along (int segment, double u, double delta) const noexcept
    {
        const auto& s = segments[(size_t) segment];
        const auto t = u - s.origin;
        const auto n = s.c1 + t * (2.0 * s.c2 + 3.0 * s.c3 * t);
        const auto slope = 2.0 * s.c2 + 6.0 * s.c3 * t;
        return { n + delta * (0.5 * slope + delta * s.c3),
                 0.5 * n + delta * (slope * (1.0 / 6.0) + delta * (0.25 * s.c3)),
                 slope * (1.0 / 6.0) + delta * (0.5 * s.c3) };
    }

    Averages acrossNode (const Point& a, const Point& b) const noexcept;

    friend class AntiderivativeCurve;

    static constexpr double step = 1.0 / 128.0, inverseStep = 128.0;

    // The farthest apart that points in different segments take
    // acrossNode: half a step, so that they can only lie across one node.
    static constexpr double closest = 0.5 * step;

    double limit;
    int intervals;
    std::vector<Segment> segments;
};

/** The oversampled paths' tape curve with second-order antiderivative
    anti-aliasing: each output is the curve's average over the path from the
    sample before to the one after, weighted by a triangle that peaks at the
    sample between; worked out from the curve's first and second integrals.
    The triangle weakens the harmonics the curve makes above the rate before
    they fold: near the square of what a plain mean over one step takes.

    The path is each straight line between samples, bowed as a smooth
    signal is there: by c s (1 - s) at the fraction s of the step from x[j]
    to x[j+1], with c = (x[j] + x[j+1] - x[j-1] - x[j+2]) / 4, the bow of
    the cubic through the four samples around the step. Straight lines alone
    leave images of the signal at the rate minus its frequency, which the
    curve mixes with its harmonics straight into the band; the bow, to first
    order (c times the curve's slope averaged along the line, half to each
    of the two outputs a step feeds), takes most of them away: 10 to 15 dB
    less aliasing on a 10 kHz tone at 2x, up to 24 dB at 4x, at the cost of
    one more sample of delay.

    The curve's linear part comes out as the five-tap filter `linearTaps`
    (the triangle's (1, 4, 1) / 6 and the bow's (-1, 0, 2, 0, -1) / 48): a
    delay of `delaySamples` and a treble droop, which the oversampler's last
    step down makes up for. */
class AntiderivativeCurve
{
public:
    /** Samples at the curve's own rate by which every output lags its input. */
    static constexpr int delaySamples = 2;

    /** The linear part's taps from the centre out. */
    static constexpr std::array<double, 3> linearTaps { 4.0 / 6.0 + 2.0 / 48.0, 1.0 / 6.0, -1.0 / 48.0 };

    /** Builds the style tables if they are not yet built, and sizes the
        history for `numChannels`. */
    void prepare (int numChannels);

    /** Forgets every past sample. */
    void reset() noexcept;

    /** The curve of `style` on every channel in place, Drive drive[i] at
        sample i; while `weights` is given, faded from `fadeFrom` by
        weights[i]. With `held`, each result is held to the magnitude of the
        input filtered as the linear part is, as the base-rate curve holds
        it to its input. `driveSteady` says that Drive is drive[0]
        throughout; then, without `weights`, nothing after drive[0] is read. */
    void process (float* const* channels, int numChannels, int numSamples, const float* drive, bool driveSteady,
                  TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept;

    /** Bytes of memory sized by the last prepare. */
    std::size_t getAllocatedBytes() const noexcept;

private:
    /** What each channel carries from one block to the next: the last four
        inputs, newest first; the last step's share of the output centred on
        its start (`lead`) and on its end (`trail`), both without the bend,
        and its bend term, which waits for the next input to know the bow;
        and the share of the step before that the next output takes. */
    struct Carried
    {
        double x1 = 0.0, x2 = 0.0, x3 = 0.0, x4 = 0.0;
        double lead = 0.0, trail = 0.0, bend = 0.0, pending = 0.0;
    };

    template <bool held>
    void steady (Carried&, float* samples, int numSamples, const CurveIntegral&, double k, double m) noexcept;
    template <bool held>
    void steadyPair (Carried& left, Carried& right, float* leftSamples, float* rightSamples, int numSamples,
                     const CurveIntegral&, double k, double m) noexcept;
    static void closePair (const CurveIntegral&, const CurveIntegral::Point (&first)[2], const CurveIntegral::Point (&next)[2],
                           double (&averages)[3][2]) noexcept;
    void varying (Carried&, float* samples, int numSamples, const float* drive,
                  TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept;

    std::vector<Carried> carried;         // per channel
    simd::Isa isa = simd::Isa::sse2;      // the steady loops' instruction set, chosen at prepare
};
