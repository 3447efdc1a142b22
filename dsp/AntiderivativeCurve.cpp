/*
 * Shapes audio with f(x) = x + m n(k x) while holding down aliasing: rather than evaluating the
 * curve at each sample, it averages the curve along the straight line between neighbouring inputs.
 * The averages come from per-style tables of N, the integral of n, and P, the integral of N.
 * Processing picks a steady path, one or two channels at a time, or a varying path for moving
 * Drive or a style fade, and both keep the same per-channel state, so blocks can switch between
 * them. A short symmetric filter then runs in place over the result. Sizes and taps are set by
 * prepare, which has to come before any processing.
 */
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

    // For A and C, k times m is 1, so the x in f cancels the -u in n and only the tanh term is
    // left: Drive 0.4 in style A gives k = 2, m = 0.5 and a curve that levels off at 0.5. B and D
    // keep k = 1 and blend, so Drive 0.25 is three quarters input and one quarter shaped signal.
    // Zero Drive would divide by zero in A and C.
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

    // The limit is where tanh has reached its end value: B has tanh (256) at u = 2, while D needs
    // 8 because tanh (2.5 * 4) is still about 4e-9 short of 1. The constants carry the sign of
    // each end: only C goes to -1 below, B is flat 0 there, and the even leading terms of A and D
    // give +1 on both sides.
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

    // The taps of the filter after the averaged curve, from the centre out
    // (bench/adaa-corrector-design.py --taps).
    constexpr std::array<double, 6> tapsAt2x { 1.7020262188150372, -0.43698280244826487, 0.10442574490084547, -0.021493937398810586,
                                               0.0033217730976051185, -0.00028398472091735807 };
    // Counting each outer tap twice, either set sums to almost exactly 1, so slow signals pass
    // unchanged. The alternating signs lift the highs, which the averaging over two samples has
    // lowered.
    constexpr std::array<double, 4> tapsAt4x { 1.6047627039123875, -0.35642458302656604, 0.059328580797961078, -0.0052854219139002317 };
}

//==============================================================================
double CurveIntegral::shape (TapeStyle style, double u) noexcept
{
    switch (style)
    {
        case TapeStyle::B:
        {
            // The fourth power of 2u, so u = 0.5 gives tanh (1) - 0.5, about 0.262. An even power
            // would mirror the curve onto negative u, hence the test that leaves just -u there.
            const auto doubled = 2.0 * u, squared = doubled * doubled;
            return (u > 0.0 ? std::tanh (squared * squared) : 0.0) - u;
        }
        case TapeStyle::C: return std::tanh (u * u * u + 1.5 * u * u + u) - u;
        case TapeStyle::D: return std::tanh (2.5 * u) * std::tanh (4.0 * u) - u;
        case TapeStyle::A:
        default:           return std::tanh (u * u * u * u - u * u + u) - u;
    }
}

// The tables are built together on the first call and live until the program ends, so references
// to them stay valid. Their order in the array has to follow the numeric values of TapeStyle,
// because the style is used as the index.
const CurveIntegral& CurveIntegral::of (TapeStyle style)
{
    static const std::array<CurveIntegral, 4> tables { CurveIntegral (TapeStyle::A), CurveIntegral (TapeStyle::B),
                                                       CurveIntegral (TapeStyle::C), CurveIntegral (TapeStyle::D) };
    return tables[(size_t) std::clamp ((int) style, 0, 3)];
}

// Segment 0 covers everything below -limit, segment j + 1 runs from node j to node j + 1, and the
// last one covers everything above +limit. The stages depend on each other: step integrals first,
// then N at the nodes, then the cubics, and P last, since it integrates those cubics.
CurveIntegral::CurveIntegral (TapeStyle style)
    : limit (settledFor (style).limit), intervals ((int) std::lround (2.0 * limit * inverseStep))
{
    const auto settled = settledFor (style);
    // The centre node is u = 0 only while the number of intervals is even; N and P are both
    // anchored there.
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

        // The weights sum to 1 and each is used at two mirrored points, so a constant 1 gives a
        // sum of 2, and half a step turns that into the step's length.
        stepIntegral[(size_t) j] = 0.5 * step * sum;
    }

    // n is the derivative of N, so these values are the end slopes that the Hermite cubics need.
    for (int j = 0; j < nodes; ++j)
        slope[(size_t) j] = shape (style, nodeAt (j));

    // N from 0 at the centre node outwards.
    for (int j = centre; j < intervals; ++j)
        value[(size_t) j + 1] = value[(size_t) j] + stepIntegral[(size_t) j];

    // Going down, the integral of the step just below node j is taken away. Counting from zero
    // outwards keeps N small near u = 0, where a large offset would cost digits in the differences
    // taken later.
    for (int j = centre; j > 0; --j)
        value[(size_t) j - 1] = value[(size_t) j] - stepIntegral[(size_t) j - 1];

    // Beyond the table n is the settled constant minus u: N grows by
    // n (limit) t - t^2 / 2 from each end.
    segments.resize ((size_t) intervals + 2);
    // The second entry is n at the end itself, the constant minus u: for style A that is 1 + 4 = 5
    // at -4 and 1 - 4 = -3 at +4. The zeros are places for P, filled in below.
    segments.front() = { value.front(), settled.below + limit, -0.5, 0.0, 0.0, 0.0, 0.0, 0.0, -limit };
    segments.back() = { value.back(), settled.above - limit, -0.5, 0.0, 0.0, 0.0, 0.0, 0.0, limit };

    for (int j = 0; j < intervals; ++j)
    {
        const auto rise = stepIntegral[(size_t) j];
        const auto n0 = slope[(size_t) j], n1 = slope[(size_t) j + 1];
        // The Hermite cubic through both ends' N and n, in u minus the end
        // nearer to zero.
        const auto cubic = (step * (n0 + n1) - 2.0 * rise) * inverseStep * inverseStep * inverseStep;

        // The origin is the lower node for positive u and the upper node for negative u, where the
        // offset t runs from -step to 0. With step 1, n0 = 1, n1 = 3 and a rise of 2, both
        // branches give c2 = 1 and cubic 0; the first then starts from slope 1, the second from
        // slope 3.
        if (j >= centre)
            segments[(size_t) j + 1] = { value[(size_t) j], n0, (3.0 * rise - step * (2.0 * n0 + n1)) * inverseStep * inverseStep,
                                         cubic, 0.0, 0.0, 0.0, 0.0, nodeAt (j) };
        else
            segments[(size_t) j + 1] = { value[(size_t) j + 1], n1, (step * (2.0 * n1 + n0) - 3.0 * rise) * inverseStep * inverseStep,
                                         cubic, 0.0, 0.0, 0.0, 0.0, nodeAt (j + 1) };
    }

    // P: each segment's cubic integrated, from 0 at the centre node outwards;
    // p0 is P at the segment's origin.
    for (auto& s : segments)
    {
        // Term by term integration of c0 + c1 t + c2 t^2 + c3 t^3. The linear coefficient of P is
        // c0 itself, so it has no field of its own. The two end segments are included, which makes
        // P a cubic beyond the table.
        s.p2 = 0.5 * s.c1;
        s.p3 = s.c2 * (1.0 / 3.0);
        s.p4 = 0.25 * s.c3;
    }

    // Leaves out p0, so it gives the change of P from the segment's origin, as the running sums
    // below need.
    const auto quartic = [] (const Segment& s, double t) { return t * (s.c0 + t * (s.p2 + t * (s.p3 + t * s.p4))); };
    auto below = 0.0;   // P at the node below a segment

    for (int j = centre; j < intervals; ++j)
    {
        auto& s = segments[(size_t) j + 1];
        s.p0 = below;
        below += quartic (s, step);
    }

    // The segment above the table starts at +limit, so it takes the sum after the last step.
    segments.back().p0 = below;
    auto above = 0.0;   // P at the node above a segment

    for (int j = centre - 1; j >= 0; --j)
    {
        auto& s = segments[(size_t) j + 1];
        s.p0 = above;
        // In this half the origin is the upper node, so an offset of -step reaches the lower one,
        // where the next segment down has its origin.
        above += quartic (s, -step);
    }

    segments.front().p0 = above;
}

// Expects the two points in neighbouring segments, with a single node between them. It serves
// steps too short for difference quotients, which would subtract nearly equal table values.
CurveIntegral::Averages CurveIntegral::acrossNode (const Point& a, const Point& b) const noexcept
{
    // Each side's averages on its own polynomial, put together by the
    // fractions of the way either side of the node, with nothing to cancel.
    const auto delta = b.u - a.u;

    // With no distance the fractions below would be 0 / 0; a zero step on one polynomial still
    // gives the value at the point.
    if (delta == 0.0)
        return along (a.segment, a.u, 0.0);

    // Segment s begins at node s - 1, so the higher of the two indices names the shared node:
    // between segments 5 and 6 it is node 5.
    const auto node = -limit + (std::max (a.segment, b.segment) - 1) * step;
    const auto first = along (a.segment, a.u, node - a.u), second = along (b.segment, node, b.u - node);
    // Both differences change sign together on a falling step, so the fraction stays positive in
    // either direction.
    const auto before = (node - a.u) / delta, after = 1.0 - before;
    // The weight falls from 1 to 0 over the whole way, so the first part sees a constant `after`
    // plus a ramp of height `before`, and the second only a ramp of height `after`. For n = 1 and
    // before = 0.25 the second result is 0.25 * (0.75 + 0.125) + 0.5625 * 0.5 = 0.5, half the
    // mean, as it must be.
    return { before * first.mean + after * second.mean,
             before * (after * first.mean + before * first.nearFirst) + after * after * second.nearFirst };
}

//==============================================================================
void AntiderivativeCurve::prepare (int factor, int numChannels)
{
    // Has the tables built here, so that the first processed block does not allocate and integrate
    // them.
    for (auto style : { TapeStyle::A, TapeStyle::B, TapeStyle::C, TapeStyle::D })
        CurveIntegral::of (style);

    taps.fill (0.0f);
    // The number of taps on each side of the centre, 5 or 3. The filter later tells the two sets
    // apart by this value alone.
    half = factor >= 4 ? (int) tapsAt4x.size() - 1 : (int) tapsAt2x.size() - 1;

    for (int i = 0; i <= half; ++i)
        taps[(size_t) i] = (float) (factor >= 4 ? tapsAt4x[(size_t) i] : tapsAt2x[(size_t) i]);

    // One state per channel, and 2 * half past samples per channel laid end to end: two channels
    // at 2x take 20 floats. Later calls must not use more channels than given here.
    carried.assign ((size_t) numChannels, {});
    history.assign ((size_t) (2 * half * numChannels), 0.0f);
}

void AntiderivativeCurve::reset() noexcept
{
    std::fill (carried.begin(), carried.end(), Carried {});
    std::fill (history.begin(), history.end(), 0.0f);
}

int AntiderivativeCurve::latencyFor (int factor) noexcept
{
    // The average's one sample and the filter's 5 or 3: 6 samples at 2x,
    // 4 at 4x.
    if (factor <= 1)
        return 0;

    // The array size is the side taps plus one, so it already includes the average's own sample.
    // The division turns it into samples at the base rate: 6 / 2 = 3 and 4 / 4 = 1.
    return (factor >= 4 ? (int) tapsAt4x.size() : (int) tapsAt2x.size()) / factor;
}

void AntiderivativeCurve::process (float* const* channels, int numChannels, int numSamples, const float* drive, bool driveSteady,
                                   TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept
{
    // Without a fade and with constant Drive, the first Drive value stands for the whole block,
    // and each step can reuse the table point of the step before.
    if (driveSteady && weights == nullptr)
    {
        const auto& table = CurveIntegral::of (style);
        const auto scaling = scalingFor (style, (double) drive[0]);

        // Shared by both loops: with three channels, 0 and 1 go as a pair and 2 is left for the
        // single loop, which takes all of them where SSE2 is absent.
        int channel = 0;

       #if VENDREL_CURVE_SSE2
        for (; channel + 1 < numChannels; channel += 2)
        {
            auto& left = carried[(size_t) channel];
            auto& right = carried[(size_t) channel + 1];

            if (held)
                steadyPair<true> (left, right, channels[channel], channels[channel + 1], numSamples, table, scaling.k, scaling.m);
            else
                steadyPair<false> (left, right, channels[channel], channels[channel + 1], numSamples, table, scaling.k, scaling.m);
        }
       #endif

        for (; channel < numChannels; ++channel)
        {
            if (held)
                steady<true> (carried[(size_t) channel], channels[channel], numSamples, table, scaling.k, scaling.m);
            else
                steady<false> (carried[(size_t) channel], channels[channel], numSamples, table, scaling.k, scaling.m);
        }
    }
    else
    {
        for (int channel = 0; channel < numChannels; ++channel)
            varying (carried[(size_t) channel], channels[channel], numSamples, drive, style, fadeFrom, weights, held);
    }

    // Has to follow the curve on the whole block, as it reads the averaged samples in place.
    for (int channel = 0; channel < numChannels; ++channel)
        filter (channel, channels[channel], numSamples);
}

// Output i is centred on input i - 1: the straight line from input i - 1 to
// input i gives its near half (weighted towards i - 1), and the line before
// gave its far half, kept as `pending`, when it was the near half of the
// output before.

template <bool held>
void AntiderivativeCurve::steady (Carried& c, float* samples, int numSamples, const CurveIntegral& table, double k, double m) noexcept
{
    // The carried values in locals, which the table's loads cannot alias.
    auto last = c.last, beforeLast = c.beforeLast, pending = c.pending;
    // Looked up again from the unscaled input, because k or the table may differ from the last
    // block's.
    auto previous = table.at (k * last);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) samples[i];
        const auto point = table.at (k * x);
        const auto averages = table.between (previous, point);
        // The same triangular average taken of x itself, exact for straight lines: inputs 0, 1, 2
        // give 1, and a lone 1 between zeros gives 2/3. Only n therefore needs the tables.
        const auto linear = (beforeLast + 4.0 * last + x) * (1.0 / 6.0);
        auto y = linear + m * averages.nearFirst + pending;

        // Held output may not exceed the averaged input in size: with linear at 0.5, y stays
        // within -0.5 to 0.5. The pending half is left unclamped, since it belongs to the next
        // output.
        if constexpr (held)
            y = std::clamp (y, -std::abs (linear), std::abs (linear));

        samples[i] = (float) y;
        // What is left of the mean is weighted towards x, on which the next output is centred. It
        // is stored with m applied, so a later change of Drive does not rescale it.
        pending = m * (averages.mean - averages.nearFirst);
        beforeLast = last;
        last = x;
        previous = point;
    }

    c = { last, beforeLast, pending };
}

#if VENDREL_CURVE_SSE2
template <bool held>
void AntiderivativeCurve::steadyPair (Carried& left, Carried& right, float* leftSamples, float* rightSamples, int numSamples,
                                      const CurveIntegral& table, double k, double m) noexcept
{
    // steady on two channels at once, one per lane, with the same arithmetic
    // in the same order, so that either channel comes out exactly as steady
    // would give it. Only the table reads are per lane. A step that needs
    // acrossNode in either lane takes CurveIntegral::between lane by lane.
    const auto* segments = table.segments.data();
    // _mm_set_pd takes the high lane first, so the swap puts left in lane 0 and right in lane 1.
    const auto pair = [] (double l, double r) { return _mm_set_pd (r, l); };
    const auto lane = [] (__m128d v, int index)
    {
        return index == 0 ? _mm_cvtsd_f64 (v) : _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
    };
    const auto select = [] (__m128d mask, __m128d yes, __m128d no) { return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no)); };
    // Only the sign bit is set in -0.0: and-not with it gives the magnitude, xor flips the sign.
    const auto sign = _mm_set1_pd (-0.0);

    const auto kk = _mm_set1_pd (k), mm = _mm_set1_pd (m), one = _mm_set1_pd (1.0);
    // Half a step outside the table on either side is enough to land in an end segment and keeps
    // the conversion to int in range.
    const auto highest = _mm_set1_pd ((double) table.intervals + 0.5), lowest = _mm_set1_pd (-0.5);
    const auto inverseStep = _mm_set1_pd (CurveIntegral::inverseStep), offset = _mm_set1_pd (table.limit * CurveIntegral::inverseStep);
    const auto tiny = _mm_set1_pd (1.0e-8), closest = _mm_set1_pd (CurveIntegral::closest * CurveIntegral::closest);

    auto last = pair (left.last, right.last), beforeLast = pair (left.beforeLast, right.beforeLast);
    auto pending = pair (left.pending, right.pending);

    const auto firstLeft = table.at (k * left.last), firstRight = table.at (k * right.last);
    int segment0[2] { firstLeft.segment, firstRight.segment };
    auto u0 = pair (firstLeft.u, firstRight.u), value0 = pair (firstLeft.value, firstRight.value);
    auto second0 = pair (firstLeft.second, firstRight.second);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = pair ((double) leftSamples[i], (double) rightSamples[i]);

        // The new point on the table, as CurveIntegral::at finds it.
        const auto u1 = _mm_mul_pd (x, kk);
        // The order of operands matters for a NaN: _mm_max_pd then returns its second operand,
        // `lowest`, so the segment index stays valid.
        const auto position = _mm_min_pd (_mm_max_pd (_mm_add_pd (_mm_mul_pd (u1, inverseStep), offset), lowest), highest);
        // Truncation goes towards zero, so one is added first to make it act as a floor: position
        // -0.5 gives segment 0, 0.2 gives segment 1, and intervals + 0.5 gives the last one.
        const auto index = _mm_cvttpd_epi32 (_mm_add_pd (position, one));
        const int segment1[2] { _mm_cvtsi128_si32 (index), _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 1)) };
        const auto& s = segments[segment1[0]];
        const auto& r = segments[segment1[1]];
        const auto t1 = _mm_sub_pd (u1, pair (s.origin, r.origin));
        const auto c0 = pair (s.c0, r.c0);
        const auto value1 = _mm_add_pd (c0, _mm_mul_pd (t1, _mm_add_pd (pair (s.c1, r.c1), _mm_mul_pd (t1, _mm_add_pd (pair (s.c2, r.c2),
                                                                                                            _mm_mul_pd (t1, pair (s.c3, r.c3)))))));
        // P by Horner's rule; c0 appears again as its linear coefficient.
        const auto second1 = _mm_add_pd (pair (s.p0, r.p0), _mm_mul_pd (t1, _mm_add_pd (c0, _mm_mul_pd (t1, _mm_add_pd (pair (s.p2, r.p2),
                                             _mm_mul_pd (t1, _mm_add_pd (pair (s.p3, r.p3), _mm_mul_pd (t1, pair (s.p4, r.p4)))))))));

        // Both averages, as CurveIntegral::between works them out.
        const auto delta = _mm_sub_pd (u1, u0);
        const bool same[2] { segment0[0] == segment1[0], segment0[1] == segment1[1] };
        const auto size = _mm_add_pd (one, _mm_andnot_pd (sign, u0));
        // The quotient for nearFirst divides rounding errors of P by delta squared, and P grows
        // like the cube of u, so the least squared distance grows the same way. At u0 = 0 it is
        // 1e-8, a distance of 1e-4; at u0 = 1 it is 8e-8, about 2.8e-4. The cap is the square of
        // `closest`, as both sides are squared.
        const auto threshold = _mm_min_pd (_mm_mul_pd (_mm_mul_pd (_mm_mul_pd (tiny, size), size), size), closest);
        const auto far = _mm_movemask_pd (_mm_cmpgt_pd (_mm_mul_pd (delta, delta), threshold));
        __m128d mean, nearFirst;

        // Bit 0 of `far` is the left lane, bit 1 the right. One short step across a node sends
        // both lanes through the scalar route.
        if ((! same[0] && (far & 1) == 0) || (! same[1] && (far & 2) == 0))
        {
            double meanOf[2], nearOf[2];

            for (int l = 0; l < 2; ++l)
            {
                const auto averages = table.between ({ segment0[l], lane (u0, l), lane (value0, l), lane (second0, l) },
                                                     { segment1[l], lane (u1, l), lane (value1, l), lane (second1, l) });
                meanOf[l] = averages.mean;
                nearOf[l] = averages.nearFirst;
            }

            mean = _mm_loadu_pd (meanOf);
            nearFirst = _mm_loadu_pd (nearOf);
        }
        else
        {
            mean = nearFirst = _mm_setzero_pd();

            if (! same[0] || ! same[1])
            {
                // A lane that stays in its segment may have delta 0 here and get an infinity or
                // NaN; the select below replaces it.
                const auto inverse = _mm_div_pd (one, delta);
                mean = _mm_mul_pd (_mm_sub_pd (value1, value0), inverse);
                nearFirst = _mm_mul_pd (_mm_mul_pd (_mm_sub_pd (_mm_sub_pd (second1, second0), _mm_mul_pd (delta, value0)), inverse), inverse);
            }

            if (same[0] || same[1])
            {
                const auto& a = segments[segment0[0]];
                const auto& b = segments[segment0[1]];
                const auto c2 = pair (a.c2, b.c2), c3 = pair (a.c3, b.c3);
                const auto t = _mm_sub_pd (u0, pair (a.origin, b.origin));
                // n at the old point is the derivative of the cubic for N, and `slope` is the
                // derivative of n. Both averages are then finite sums in delta without a division,
                // so equal inputs are no special case. For a lane that changed segment the result
                // is meaningless and gets masked out.
                const auto n = _mm_add_pd (pair (a.c1, b.c1), _mm_mul_pd (t, _mm_add_pd (_mm_mul_pd (_mm_set1_pd (2.0), c2),
                                                                                          _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (3.0), c3), t))));
                const auto slope = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (2.0), c2), _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (6.0), c3), t));
                const auto alongMean = _mm_add_pd (n, _mm_mul_pd (delta, _mm_add_pd (_mm_mul_pd (_mm_set1_pd (0.5), slope), _mm_mul_pd (delta, c3))));
                const auto alongNear = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (0.5), n),
                                                   _mm_mul_pd (delta, _mm_add_pd (_mm_mul_pd (slope, _mm_set1_pd (1.0 / 6.0)),
                                                                                  _mm_mul_pd (delta, _mm_mul_pd (_mm_set1_pd (0.25), c3)))));
                const auto within = _mm_castsi128_pd (_mm_set_epi64x (same[1] ? -1 : 0, same[0] ? -1 : 0));
                mean = select (within, alongMean, mean);
                nearFirst = select (within, alongNear, nearFirst);
            }
        }

        const auto linear = _mm_mul_pd (_mm_add_pd (_mm_add_pd (beforeLast, _mm_mul_pd (_mm_set1_pd (4.0), last)), x), _mm_set1_pd (1.0 / 6.0));
        auto y = _mm_add_pd (_mm_add_pd (linear, _mm_mul_pd (mm, nearFirst)), pending);

        if constexpr (held)
        {
            const auto magnitude = _mm_andnot_pd (sign, linear);
            y = _mm_max_pd (_mm_min_pd (y, magnitude), _mm_xor_pd (magnitude, sign));
        }

        const auto out = _mm_cvtpd_ps (y);
        leftSamples[i] = _mm_cvtss_f32 (out);
        rightSamples[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
        pending = _mm_mul_pd (mm, _mm_sub_pd (mean, nearFirst));
        beforeLast = last;
        last = x;
        // The new point becomes the old one, which saves a second table read per sample.
        u0 = u1;
        value0 = value1;
        second0 = second1;
        segment0[0] = segment1[0];
        segment0[1] = segment1[1];
    }

    left = { lane (last, 0), lane (beforeLast, 0), lane (pending, 0) };
    right = { lane (last, 1), lane (beforeLast, 1), lane (pending, 1) };
}
#endif

// Drive scales both ends of a step, so a point found with the last sample's k cannot be reused.
// The state holds the unscaled input for that reason, and each step looks up both ends afresh.
void AntiderivativeCurve::varying (Carried& c, float* samples, int numSamples, const float* drive,
                                   TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept
{
    const auto& table = CurveIntegral::of (style);
    const auto& fromTable = CurveIntegral::of (fadeFrom);

    // The curve's part of both halves of one step, at this step's Drive.
    const auto halves = [] (const CurveIntegral& t, Scaling s, double x0, double x1)
    {
        const auto averages = t.between (s.k * x0, s.k * x1);
        return std::pair { s.m * averages.nearFirst, s.m * (averages.mean - averages.nearFirst) };
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) samples[i];
        const auto d = (double) drive[i];
        auto [lead, trail] = halves (table, scalingFor (style, d), c.last, x);

        if (weights != nullptr)
        {
            // Weighted so that a weight of 0 or 1 gives one style exactly.
            const auto [leadFrom, trailFrom] = halves (fromTable, scalingFor (fadeFrom, d), c.last, x);
            // The weight is the share of `style`: 0.25 mixes a quarter of it with three quarters
            // of `fadeFrom`. Only the curve's halves are mixed, as the linear part is the same for
            // every style.
            const auto w = (double) weights[i];
            lead = (1.0 - w) * leadFrom + w * lead;
            trail = (1.0 - w) * trailFrom + w * trail;
        }

        const auto linear = (c.beforeLast + 4.0 * c.last + x) * (1.0 / 6.0);
        auto y = linear + lead + c.pending;

        if (held)
            y = std::clamp (y, -std::abs (linear), std::abs (linear));

        samples[i] = (float) y;
        c.pending = trail;
        c.beforeLast = c.last;
        c.last = x;
    }
}

void AntiderivativeCurve::filter (int channel, float* samples, int numSamples) noexcept
{
    // The tap count becomes a template argument, so the inner loops have a fixed length.
    if (half == (int) tapsAt4x.size() - 1)
        filterWith<(int) tapsAt4x.size() - 1> (channel, samples, numSamples);
    else
        filterWith<(int) tapsAt2x.size() - 1> (channel, samples, numSamples);
}

template <int halfTaps>
void AntiderivativeCurve::filterWith (int channel, float* samples, int numSamples) noexcept
{
    // In place, from the last output back, so that every input an output
    // reads is still there; inputs before the block come from the history.
    // Output i is centred on input i - halfTaps.
    constexpr auto past = 2 * halfTaps;
    auto* earlier = history.data() + (size_t) (channel * past);
    // Index -1 is the newest past sample, at the end of the channel's history, and -past the
    // oldest.
    const auto input = [&] (int i) { return i >= 0 ? samples[i] : earlier[past + i]; };

    std::array<float, past> next;
    // Saved before the outputs overwrite the block's end. A block shorter than the history works
    // too: with past = 6 and 2 new samples, entries 2 to 5 of the old history move to the front
    // and the new samples follow.
    for (int k = 0; k < past; ++k)
        next[(size_t) k] = input (numSamples - past + k);

    auto i = numSamples;   // outputs from i on are done

   #if VENDREL_CURVE_SSE2
    // The lowest input read is at i - 8 - past, so the condition keeps these loads inside the
    // block; the highest is at i - 1, not yet overwritten.
    for (; i - 8 - past >= 0; i -= 8)
    {
        const auto* centre = samples + i - 8 - halfTaps;
        const auto middle = _mm_set1_ps (taps[0]);
        auto low = _mm_mul_ps (middle, _mm_loadu_ps (centre));
        auto high = _mm_mul_ps (middle, _mm_loadu_ps (centre + 4));

        for (int j = 1; j <= halfTaps; ++j)
        {
            const auto tap = _mm_set1_ps (taps[(size_t) j]);
            low = _mm_add_ps (low, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (centre + j), _mm_loadu_ps (centre - j))));
            high = _mm_add_ps (high, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (centre + 4 + j), _mm_loadu_ps (centre + 4 - j))));
        }

        // Both halves are stored only after both sums are done, because they read places that
        // these stores replace.
        _mm_storeu_ps (samples + i - 8, low);
        _mm_storeu_ps (samples + i - 4, high);
    }

    for (; i - 4 - past >= 0; i -= 4)
    {
        const auto* centre = samples + i - 4 - halfTaps;
        auto sum = _mm_mul_ps (_mm_set1_ps (taps[0]), _mm_loadu_ps (centre));

        for (int j = 1; j <= halfTaps; ++j)
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (taps[(size_t) j]), _mm_add_ps (_mm_loadu_ps (centre + j),
                                                                                          _mm_loadu_ps (centre - j))));

        _mm_storeu_ps (samples + i - 4, sum);
    }
   #endif

    // The outputs left over at the start of the block, which may reach into the history.
    while (--i >= 0)
    {
        auto sum = taps[0] * input (i - halfTaps);

        // The filter is symmetric, so one tap serves the two inputs at equal distance from the
        // centre.
        for (int j = 1; j <= halfTaps; ++j)
            sum += taps[(size_t) j] * (input (i - halfTaps + j) + input (i - halfTaps - j));

        samples[i] = sum;
    }

    // Done last, since `input` reads the old history until the first output is finished.
    std::copy (next.begin(), next.end(), earlier);
}

std::size_t AntiderivativeCurve::getAllocatedBytes() const noexcept
{
    // Counts the elements in use by this object's two vectors; the shared curve tables are not
    // included.
    return carried.size() * sizeof (Carried) + history.size() * sizeof (float);
}
