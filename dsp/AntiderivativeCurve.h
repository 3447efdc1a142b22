#pragma once

#include "dsp/ParameterDefinitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

class AntiderivativeCurve;

/** The integral of one tape curve's nonlinear part, for antiderivative
    anti-aliasing.

    Every curve is written as f(x) = x + m n(k x), with k and m set by Drive:
    Styles A and C scale their input (k = 5 or 8 times Drive, m = 1 / k),
    Styles B and D mix a fixed shape (k = 1, m = Drive). The table holds
    N(u), the integral of n from 0, at nodes 1/128 apart over [-U, U] with
    n itself, and interpolates N between them with Hermite cubics. Beyond U
    each n is the constant its tanh settles to, minus u, so N is exact
    there. */
class CurveIntegral
{
public:
    /** The table of a style, built on first use. Call it once off the audio
        thread (prepare does) before the audio thread does. */
    static const CurveIntegral& of (TapeStyle style);

    /** A place on the table: its segment, where in it, and N there. */
    struct Point
    {
        int segment;
        double u, t, value;
    };

    Point at (double u) const noexcept
    {
        // Clamped so that u beyond the table (or NaN) lands in an outer segment.
        const auto position = std::min ((double) intervals + 0.5, std::max (-0.5, u * inverseStep + limit * inverseStep));
        const auto segment = (int) (position + 1.0);
        const auto& s = segments[(size_t) segment];
        const auto t = u - s.origin;
        return { segment, u, t, s.c0 + t * (s.c1 + t * (s.c2 + t * s.c3)) };
    }

    /** The mean of n between two points: the integral divided by the length,
        evaluated so that it keeps its relative precision when they are close
        or equal (n there when they are equal). */
    double meanBetween (Point a, Point b) const noexcept
    {
        if (a.segment == b.segment)
            return slopeWithin (a.segment, a.t, b.t);

        // The difference quotient loses nothing that matters unless the
        // points are very close, which they can only be across one node.
        if (std::abs (b.u - a.u) > closest)
            return (b.value - a.value) / (b.u - a.u);

        return meanAcrossNode (a, b);
    }

    double meanBetween (double u0, double u1) const noexcept { return meanBetween (at (u0), at (u1)); }

    /** n at u, straight from the style's formula. */
    static double shape (TapeStyle style, double u) noexcept;

private:
    CurveIntegral (TapeStyle style, double limit);

    /** N over one segment as a cubic in t = u - origin: segment 0 lies
        below -U, segments 1 to K between the nodes, segment K + 1 above U.
        Each cubic is expanded about its end nearer to zero, so that the two
        next to zero keep their relative precision for tiny u. */
    struct Segment
    {
        double c0, c1, c2, c3, origin, lower;
    };

    /** The mean of n between t0 and t1 in one segment. */
    double slopeWithin (int segment, double t0, double t1) const noexcept
    {
        // (P (t1) - P (t0)) / (t1 - t0) of the cubic, without the subtraction.
        const auto& s = segments[(size_t) segment];
        return s.c1 + s.c2 * (t0 + t1) + s.c3 * (t0 * t0 + t0 * t1 + t1 * t1);
    }

    double meanAcrossNode (Point a, Point b) const noexcept;

    friend class AntiderivativeCurve;

    static constexpr double step = 1.0 / 128.0, inverseStep = 128.0;

    // Points closer than this in different segments take meanAcrossNode.
    static constexpr double closest = 1.0e-4;

    double limit;
    int intervals;
    std::vector<Segment> segments;
};

/** The oversampled paths' tape curve with first-order antiderivative
    anti-aliasing: each output is the curve's mean over the straight line
    from one input sample to the next, (F (x1) - F (x0)) / (x1 - x0) for the
    curve's integral F. That mean is what the curve gives a signal held
    between samples, so the harmonics the curve makes above the rate are
    weakened before they fold, by 15 to 30 dB in the measured tones.

    The mean treats the curve's linear part as (x0 + x1) / 2, half a sample
    of delay and a treble droop; a short linear-phase filter after it (12
    taps at 2x, 8 at 4x; bench/adaa-corrector-design.py) makes the pair a
    delay of 3 base samples at 2x and 1 at 4x, flat within 0.0002 dB to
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
        mean input over its step, as the base-rate curve holds it to its
        input. `driveSteady` says that drive[] is one value throughout. */
    void process (float* const* channels, int numChannels, int numSamples, const float* drive, bool driveSteady,
                  TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept;

    /** Bytes of memory sized by the last prepare. */
    std::size_t getAllocatedBytes() const noexcept;

private:
    void steady (int channel, float* samples, int numSamples, const CurveIntegral&, double k, double m, bool held) noexcept;
    void varying (int channel, float* samples, int numSamples, const float* drive,
                  TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept;
    void filter (int channel, float* samples, int numSamples) noexcept;
    template <int halfTaps>
    void filterWith (int channel, float* samples, int numSamples) noexcept;

    // Half of the filter's symmetric taps, from the centre out.
    static constexpr int maximumHalf = 6;
    std::array<float, maximumHalf> taps {};
    int half = 1;
    std::vector<float> previous;          // per channel: the last input sample
    std::vector<float> history;           // per channel: the filter's last inputs
};
