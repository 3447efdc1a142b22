#pragma once

#include "dsp/ParameterDefinitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

class AntiderivativeCurve;

/** The integrals of one tape curve's nonlinear part, for antiderivative
    anti-aliasing.

    Every curve is written as f(x) = x + m n(k x), with k and m set by Drive:
    Styles A and C scale their input (k = 5 or 8 times Drive, m = 1 / k),
    Styles B and D mix a fixed shape (k = 1, m = Drive). The table holds
    N(u), the integral of n from 0, at nodes 1/128 apart over [-U, U] with
    n itself, and interpolates N between them with Hermite cubics; P, the
    integral of N from 0, is that piecewise cubic integrated exactly. Beyond
    U each n is the constant its tanh settles to, minus u, so N and P are
    exact there. */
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
        return { segment, u, s.c0 + t * (s.c1 + t * (s.c2 + t * s.c3)),
                 s.p0 + t * (s.c0 + t * (s.p2 + t * (s.p3 + t * s.p4))) };
    }

    /** Two averages of n along the straight line from a to b: its plain mean,
        and its mean weighted by 1 - s at the fraction s of the way, which
        leans towards a and weighs a half in all. Both keep their precision
        when the points are close or equal. */
    struct Averages
    {
        double mean, nearFirst;
    };

    Averages between (const Point& a, const Point& b) const noexcept
    {
        const auto delta = b.u - a.u;

        if (a.segment == b.segment)
            return along (a.segment, a.u, delta);

        // Far enough apart, the differences of the integrals lose nothing
        // that matters: P's rounding, which grows as |u|^3, over delta^2
        // stays under 1e-7 of (1 + |u|). Closer than that, and never more
        // than half a step apart, the points lie across one node.
        const auto size = 1.0 + std::abs (a.u);

        if (delta * delta > std::min (1.0e-8 * size * size * size, closest * closest))
        {
            const auto inverse = 1.0 / delta;
            return { (b.value - a.value) * inverse, (b.second - a.second - delta * a.value) * inverse * inverse };
        }

        return acrossNode (a, b);
    }

    Averages between (double u0, double u1) const noexcept { return between (at (u0), at (u1)); }

    /** n at u, straight from the style's formula. */
    static double shape (TapeStyle style, double u) noexcept;

private:
    explicit CurveIntegral (TapeStyle style);

    /** N over one segment as a cubic in t = u - origin, and P as the quartic
        p0 + c0 t + p2 t^2 + p3 t^3 + p4 t^4: segment 0 lies below -U,
        segments 1 to K between the nodes, segment K + 1 above U. Each is
        expanded about its end nearer to zero, so that the two next to zero
        keep their relative precision for tiny u. */
    struct Segment
    {
        double c0, c1, c2, c3, p0, p2, p3, p4, origin;
    };

    /** Both averages from u over a length `delta` on one segment's
        polynomial: n there is quadratic, so its Taylor terms at u are exact. */
    Averages along (int segment, double u, double delta) const noexcept
    {
        const auto& s = segments[(size_t) segment];
        const auto t = u - s.origin;
        const auto n = s.c1 + t * (2.0 * s.c2 + 3.0 * s.c3 * t);
        const auto slope = 2.0 * s.c2 + 6.0 * s.c3 * t;
        return { n + delta * (0.5 * slope + delta * s.c3),
                 0.5 * n + delta * (slope * (1.0 / 6.0) + delta * (0.25 * s.c3)) };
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
    anti-aliasing: each output is the curve's average over the straight
    lines from the sample before to the one after, weighted by a triangle
    that peaks at the sample between; worked out from the curve's first and
    second integrals. That is what the curve gives a signal drawn as
    straight lines between samples, seen through a two-sample triangle, so
    the harmonics the curve makes above the rate are weakened before they
    fold: near the square of what a plain mean over one step takes, 18 to
    46 dB in the measured tones.

    The average treats the curve's linear part as (x0 + 4 x1 + x2) / 6, one
    sample of delay and a treble droop; a short linear-phase filter after it
    (11 taps at 2x, 7 at 4x; bench/adaa-corrector-design.py) makes the pair
    a delay of 3 base samples at 2x and 1 at 4x, flat within 0.00001 dB to
    20 kHz at 48 kHz, so the path still equals the base-rate one delayed by
    whole samples. */
class AntiderivativeCurve
{
public:
    /** Sizes the history for `factor` (2 or 4). Builds the style tables if
        they are not yet built. */
    void prepare (int factor, int numChannels);

    /** Forgets every past sample. */
    void reset() noexcept;

    /** Whole samples at the base rate the curve and its filter add for a factor. */
    static int latencyFor (int factor) noexcept;

    /** The curve of `style` on every channel in place, Drive drive[i] at
        sample i; while `weights` is given, faded from `fadeFrom` by
        weights[i]. With `held`, each result is held to the magnitude of the
        input averaged the same way, as the base-rate curve holds it to its
        input. `driveSteady` says that Drive is drive[0] throughout; then,
        without `weights`, nothing after drive[0] is read. */
    void process (float* const* channels, int numChannels, int numSamples, const float* drive, bool driveSteady,
                  TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept;

    /** Bytes of memory sized by the last prepare. */
    std::size_t getAllocatedBytes() const noexcept;

private:
    /** What each channel carries from one block to the next: the last two
        inputs, and the curve's part of the next output that the last step
        already gave. */
    struct Carried
    {
        double last = 0.0, beforeLast = 0.0, pending = 0.0;
    };

    template <bool held>
    void steady (Carried&, float* samples, int numSamples, const CurveIntegral&, double k, double m) noexcept;
    template <bool held>
    void steadyPair (Carried& left, Carried& right, float* leftSamples, float* rightSamples, int numSamples,
                     const CurveIntegral&, double k, double m) noexcept;
    void varying (Carried&, float* samples, int numSamples, const float* drive,
                  TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept;
    void filter (int channel, float* samples, int numSamples) noexcept;
    template <int halfTaps>
    void filterWith (int channel, float* samples, int numSamples) noexcept;

    // The filter's symmetric taps from the centre out: the centre and one
    // side.
    static constexpr int maximumHalf = 5;
    std::array<float, maximumHalf + 1> taps {};
    int half = 1;
    std::vector<Carried> carried;         // per channel
    std::vector<float> history;           // per channel: the filter's last inputs
};
