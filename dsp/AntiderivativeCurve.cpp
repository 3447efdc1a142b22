#include "dsp/AntiderivativeCurve.h"

#include <algorithm>
#include <cmath>
#include <utility>

// SSE2 is the x86-64 baseline; other targets take the plain loop.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define VENDREL_CURVE_SSE2 1
#else
 #define VENDREL_CURVE_SSE2 0
#endif

namespace
{
    /** k and m of f(x) = x + m n(k x) for a style at Drive d (d > 0). */
    struct Scaling
    {
        double k, m;
    };

    inline Scaling scalingFor (TapeStyle style, double drive) noexcept
    {
        switch (style)
        {
            case TapeStyle::A: return { 5.0 * drive, 1.0 / (5.0 * drive) };
            case TapeStyle::C: return { 8.0 * drive, 1.0 / (8.0 * drive) };
            case TapeStyle::B:
            case TapeStyle::D:
            default:           return { 1.0, drive };
        }
    }

    /** Where each style's n has settled to its constant minus u, on both sides. */
    struct Settled
    {
        double limit, below, above;
    };

    constexpr Settled settledFor (TapeStyle style) noexcept
    {
        switch (style)
        {
            case TapeStyle::B: return { 2.0, 0.0, 1.0 };
            case TapeStyle::C: return { 4.0, -1.0, 1.0 };
            case TapeStyle::D: return { 8.0, 1.0, 1.0 };
            case TapeStyle::A:
            default:           return { 4.0, 1.0, 1.0 };
        }
    }

    // The taps of the filter after the averaged curve, half of each symmetric
    // set, from the centre out (bench/adaa-corrector-design.py --taps).
    constexpr std::array<double, 6> tapsAt2x { 0.80022860353854763, -0.44527620421438574, 0.19810104613016544, -0.066244786806320954,
                                               0.014897653914802342, -0.0017079499145137983 };
    constexpr std::array<double, 4> tapsAt4x { 0.73441970049363547, -0.30343956984291354, 0.078570187769511385, -0.0095507029876393812 };
}

//==============================================================================
double CurveIntegral::shape (TapeStyle style, double u) noexcept
{
    switch (style)
    {
        case TapeStyle::B:
        {
            const auto doubled = 2.0 * u, squared = doubled * doubled;
            return (u > 0.0 ? std::tanh (squared * squared) : 0.0) - u;
        }
        case TapeStyle::C: return std::tanh (u * u * u + 1.5 * u * u + u) - u;
        case TapeStyle::D: return std::tanh (2.5 * u) * std::tanh (4.0 * u) - u;
        case TapeStyle::A:
        default:           return std::tanh (u * u * u * u - u * u + u) - u;
    }
}

const CurveIntegral& CurveIntegral::of (TapeStyle style)
{
    static const std::array<CurveIntegral, 4> tables { CurveIntegral (TapeStyle::A, settledFor (TapeStyle::A).limit),
                                                       CurveIntegral (TapeStyle::B, settledFor (TapeStyle::B).limit),
                                                       CurveIntegral (TapeStyle::C, settledFor (TapeStyle::C).limit),
                                                       CurveIntegral (TapeStyle::D, settledFor (TapeStyle::D).limit) };
    return tables[(size_t) std::clamp ((int) style, 0, 3)];
}

CurveIntegral::CurveIntegral (TapeStyle style, double limitToUse)
    : limit (limitToUse), intervals ((int) std::lround (2.0 * limitToUse * inverseStep))
{
    const auto settled = settledFor (style);
    const auto nodes = intervals + 1, centre = intervals / 2;
    const auto nodeAt = [this] (int j) { return -limit + j * step; };

    // Each step's integral by 6-point Gauss-Legendre quadrature, which is
    // exact to double precision for these smooth shapes at this step.
    constexpr std::array<double, 3> abscissae { 0.2386191860831909, 0.6612093864662645, 0.9324695142031521 };
    constexpr std::array<double, 3> weights { 0.4679139345726910, 0.3607615730481386, 0.1713244923791704 };
    std::vector<double> stepIntegral ((size_t) intervals), value ((size_t) nodes), slope ((size_t) nodes);

    for (int j = 0; j < intervals; ++j)
    {
        const auto middle = nodeAt (j) + 0.5 * step;
        auto sum = 0.0;

        for (size_t q = 0; q < abscissae.size(); ++q)
            sum += weights[q] * (shape (style, middle - 0.5 * step * abscissae[q]) + shape (style, middle + 0.5 * step * abscissae[q]));

        stepIntegral[(size_t) j] = 0.5 * step * sum;
    }

    for (int j = 0; j < nodes; ++j)
        slope[(size_t) j] = shape (style, nodeAt (j));

    // N from 0 at the centre node outwards.
    for (int j = centre; j < intervals; ++j)
        value[(size_t) j + 1] = value[(size_t) j] + stepIntegral[(size_t) j];

    for (int j = centre; j > 0; --j)
        value[(size_t) j - 1] = value[(size_t) j] - stepIntegral[(size_t) j - 1];

    // Beyond the table n is the settled constant minus u: N grows by
    // n (limit) t - t^2 / 2 from each end.
    segments.resize ((size_t) intervals + 2);
    segments.front() = { value.front(), settled.below + limit, -0.5, 0.0, -limit, -1.0e300 };
    segments.back() = { value.back(), settled.above - limit, -0.5, 0.0, limit, limit };

    for (int j = 0; j < intervals; ++j)
    {
        const auto rise = stepIntegral[(size_t) j];
        const auto n0 = slope[(size_t) j], n1 = slope[(size_t) j + 1];
        // The Hermite cubic through both ends' N and n, in u minus the end
        // nearer to zero.
        const auto cubic = (step * (n0 + n1) - 2.0 * rise) * inverseStep * inverseStep * inverseStep;

        if (j >= centre)
            segments[(size_t) j + 1] = { value[(size_t) j], n0, (3.0 * rise - step * (2.0 * n0 + n1)) * inverseStep * inverseStep,
                                         cubic, nodeAt (j), nodeAt (j) };
        else
            segments[(size_t) j + 1] = { value[(size_t) j + 1], n1, (step * (2.0 * n1 + n0) - 3.0 * rise) * inverseStep * inverseStep,
                                         cubic, nodeAt (j + 1), nodeAt (j) };
    }
}

double CurveIntegral::meanAcrossNode (Point a, Point b) const noexcept
{
    // Each side's mean, weighted by its length, so that nothing cancels
    // when the two points are close.
    if (a.segment > b.segment)
        std::swap (a, b);

    const auto boundary = segments[(size_t) b.segment].lower;
    const auto below = boundary - a.u, above = b.u - boundary;
    const auto lower = slopeWithin (a.segment, a.t, boundary - segments[(size_t) a.segment].origin);
    const auto upper = slopeWithin (b.segment, boundary - segments[(size_t) b.segment].origin, b.t);
    return (below * lower + above * upper) / (below + above);
}

//==============================================================================
void AntiderivativeCurve::prepare (int factor, int numChannels)
{
    for (auto style : { TapeStyle::A, TapeStyle::B, TapeStyle::C, TapeStyle::D })
        CurveIntegral::of (style);

    taps.fill (0.0f);
    half = factor >= 4 ? (int) tapsAt4x.size() : (int) tapsAt2x.size();

    for (int i = 0; i < half; ++i)
        taps[(size_t) i] = (float) (factor >= 4 ? tapsAt4x[(size_t) i] : tapsAt2x[(size_t) i]);

    previous.assign ((size_t) numChannels, 0.0f);
    history.assign ((size_t) ((2 * half - 1) * numChannels), 0.0f);
}

void AntiderivativeCurve::reset() noexcept
{
    std::fill (previous.begin(), previous.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
}

int AntiderivativeCurve::latencyFor (int factor) noexcept
{
    // The averaging's half sample and the filter's 5.5 or 3.5: 6 samples at
    // 2x, 4 at 4x.
    if (factor <= 1)
        return 0;

    return (factor >= 4 ? (int) tapsAt4x.size() : (int) tapsAt2x.size()) / factor;
}

void AntiderivativeCurve::process (float* const* channels, int numChannels, int numSamples, const float* drive, bool driveSteady,
                                   TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept
{
    const auto& table = CurveIntegral::of (style);
    int channel = 0;

    if (driveSteady && weights == nullptr)
    {
        const auto scaling = scalingFor (style, (double) drive[0]);

        for (; channel < numChannels; ++channel)
            steady (channel, channels[channel], numSamples, table, scaling.k, scaling.m, held);
    }
    else
    {
        for (; channel < numChannels; ++channel)
            varying (channel, channels[channel], numSamples, drive, style, fadeFrom, weights, held);
    }

    for (channel = 0; channel < numChannels; ++channel)
        filter (channel, channels[channel], numSamples);
}

void AntiderivativeCurve::steady (int channel, float* samples, int numSamples, const CurveIntegral& table,
                                  double k, double m, bool held) noexcept
{
    // meanBetween written out, with one new point on the table per sample
    // and the last one kept, so that the loop carries plain numbers.
    const auto* segments = table.segments.data();
    const auto highest = (double) table.intervals + 0.5, offset = table.limit * CurveIntegral::inverseStep;
    auto x0 = (double) previous[(size_t) channel];
    const auto first = table.at (k * x0);
    auto segment0 = first.segment;
    auto u0 = first.u, value0 = first.value;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x1 = (double) samples[i];
        const auto u1 = k * x1;
        const auto segment1 = (int) (std::min (highest, std::max (-0.5, u1 * CurveIntegral::inverseStep + offset)) + 1.0);
        const auto& s = segments[segment1];
        const auto t1 = u1 - s.origin;
        const auto value1 = s.c0 + t1 * (s.c1 + t1 * (s.c2 + t1 * s.c3));

        double shape;

        if (segment1 == segment0)
        {
            const auto t0 = u0 - s.origin;
            shape = s.c1 + s.c2 * (t0 + t1) + s.c3 * (t0 * t0 + t0 * t1 + t1 * t1);
        }
        else if (std::abs (u1 - u0) > CurveIntegral::closest)
        {
            shape = (value1 - value0) / (u1 - u0);
        }
        else
        {
            shape = table.meanAcrossNode ({ segment0, u0, u0 - segments[segment0].origin, value0 }, { segment1, u1, t1, value1 });
        }

        const auto mean = 0.5 * (x0 + x1);
        auto y = mean + m * shape;

        if (held)
            y = std::clamp (y, -std::abs (mean), std::abs (mean));

        samples[i] = (float) y;
        x0 = x1;
        u0 = u1;
        value0 = value1;
        segment0 = segment1;
    }

    previous[(size_t) channel] = (float) x0;
}

void AntiderivativeCurve::varying (int channel, float* samples, int numSamples, const float* drive,
                                   TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept
{
    const auto& table = CurveIntegral::of (style);
    const auto& fromTable = CurveIntegral::of (fadeFrom);
    auto x0 = (double) previous[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x1 = (double) samples[i];
        const auto d = (double) drive[i];
        const auto scaling = scalingFor (style, d);
        const auto mean = 0.5 * (x0 + x1);
        auto y = mean + scaling.m * table.meanBetween (scaling.k * x0, scaling.k * x1);

        if (weights != nullptr)
        {
            const auto from = scalingFor (fadeFrom, d);
            const auto yFrom = mean + from.m * fromTable.meanBetween (from.k * x0, from.k * x1);
            y = yFrom + (double) weights[i] * (y - yFrom);
        }

        if (held)
            y = std::clamp (y, -std::abs (mean), std::abs (mean));

        samples[i] = (float) y;
        x0 = x1;
    }

    previous[(size_t) channel] = (float) x0;
}

void AntiderivativeCurve::filter (int channel, float* samples, int numSamples) noexcept
{
    if (half == (int) tapsAt4x.size())
        filterWith<(int) tapsAt4x.size()> (channel, samples, numSamples);
    else
        filterWith<(int) tapsAt2x.size()> (channel, samples, numSamples);
}

template <int halfTaps>
void AntiderivativeCurve::filterWith (int channel, float* samples, int numSamples) noexcept
{
    // In place, from the last output back, so that every input an output
    // reads is still there; inputs before the block come from the history.
    constexpr auto past = 2 * halfTaps - 1;
    auto* earlier = history.data() + (size_t) (channel * past);
    const auto input = [&] (int i) { return i >= 0 ? samples[i] : earlier[past + i]; };

    std::array<float, past> next;
    for (int k = 0; k < past; ++k)
        next[(size_t) k] = input (numSamples - past + k);

    auto i = numSamples;   // outputs from i on are done

   #if VENDREL_CURVE_SSE2
    for (; i - 4 - past >= 0; i -= 4)
    {
        const auto* newest = samples + i - 4;
        auto sum = _mm_setzero_ps();

        for (int j = 0; j < halfTaps; ++j)
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (taps[(size_t) j]), _mm_add_ps (_mm_loadu_ps (newest - (halfTaps - 1) + j),
                                                                                          _mm_loadu_ps (newest - halfTaps - j))));

        _mm_storeu_ps (samples + i - 4, sum);
    }
   #endif

    while (--i >= 0)
    {
        auto sum = 0.0f;

        for (int j = 0; j < halfTaps; ++j)
            sum += taps[(size_t) j] * (input (i - (halfTaps - 1) + j) + input (i - halfTaps - j));

        samples[i] = sum;
    }

    std::copy (next.begin(), next.end(), earlier);
}

std::size_t AntiderivativeCurve::getAllocatedBytes() const noexcept
{
    return (previous.size() + history.size()) * sizeof (float);
}
