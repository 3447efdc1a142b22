#include "dsp/AntiderivativeCurve.h"

#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <utility>


const CurveIntegral& CurveIntegral::of (TapeStyle style)
{
    static const auto tables = []
    {
        std::vector<CurveIntegral> built;

        for (const auto& row : tapeStyles)
            built.push_back (CurveIntegral (row));

        return built;
    }();

    return tables[(size_t) tapeStyleOf (style).style];
}

CurveIntegral::CurveIntegral (const TapeStyleDefinition& style)
    : limit (style.settledFrom), intervals ((int) std::lround (2.0 * limit * inverseStep))
{
    const auto shape = style.shape;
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
            sum += weights[q] * (shape (middle - 0.5 * step * abscissae[q]) + shape (middle + 0.5 * step * abscissae[q]));

        stepIntegral[(size_t) j] = 0.5 * step * sum;
    }

    for (int j = 0; j < nodes; ++j)
        slope[(size_t) j] = shape (nodeAt (j));

    // N from 0 at the centre node outwards.
    for (int j = centre; j < intervals; ++j)
        value[(size_t) j + 1] = value[(size_t) j] + stepIntegral[(size_t) j];

    for (int j = centre; j > 0; --j)
        value[(size_t) j - 1] = value[(size_t) j] - stepIntegral[(size_t) j - 1];

    // Beyond the table n is the settled constant minus u: N grows by
    // n (limit) t - t^2 / 2 from each end.
    segments.resize ((size_t) intervals + 2);
    segments.front() = { value.front(), style.settledBelow + limit, -0.5, 0.0, 0.0, -limit };
    segments.back() = { value.back(), style.settledAbove - limit, -0.5, 0.0, 0.0, limit };

    for (int j = 0; j < intervals; ++j)
    {
        const auto rise = stepIntegral[(size_t) j];
        const auto n0 = slope[(size_t) j], n1 = slope[(size_t) j + 1];
        // The Hermite cubic through both ends' N and n, in u minus the end
        // nearer to zero.
        const auto cubic = (step * (n0 + n1) - 2.0 * rise) * inverseStep * inverseStep * inverseStep;

        if (j >= centre)
            segments[(size_t) j + 1] = { value[(size_t) j], n0, (3.0 * rise - step * (2.0 * n0 + n1)) * inverseStep * inverseStep,
                                         cubic, 0.0, nodeAt (j) };
        else
            segments[(size_t) j + 1] = { value[(size_t) j + 1], n1, (step * (2.0 * n1 + n0) - 3.0 * rise) * inverseStep * inverseStep,
                                         cubic, 0.0, nodeAt (j + 1) };
    }

    // P: each segment's cubic integrated, from 0 at the centre node outwards;
    // p0 is P at the segment's origin.
    auto below = 0.0;   // P at the node below a segment

    for (int j = centre; j < intervals; ++j)
    {
        auto& s = segments[(size_t) j + 1];
        s.p0 = below;
        below += secondFromOrigin (s, step);
    }

    segments.back().p0 = below;
    auto above = 0.0;   // P at the node above a segment

    for (int j = centre - 1; j >= 0; --j)
    {
        auto& s = segments[(size_t) j + 1];
        s.p0 = above;
        above += secondFromOrigin (s, -step);
    }

    segments.front().p0 = above;
}

CurveIntegral::Averages CurveIntegral::acrossNode (const Point& a, const Point& b) const noexcept
{
    // Each side's averages on its own polynomial, put together by the
    // fractions of the way either side of the node, with nothing to cancel.
    const auto delta = b.u - a.u;

    if (delta == 0.0)
        return along (a.segment, a.u, 0.0);

    const auto node = -limit + (std::max (a.segment, b.segment) - 1) * step;
    const auto first = along (a.segment, a.u, node - a.u), second = along (b.segment, node, b.u - node);
    const auto before = (node - a.u) / delta, after = 1.0 - before;

    // The bend from n' on either side, p + q r over each side's own
    // fraction r: s (1 - s) taken over both parts of the whole step.
    const auto& sa = segments[(size_t) a.segment];
    const auto& sb = segments[(size_t) b.segment];
    const auto p1 = 2.0 * sa.c2 + 6.0 * sa.c3 * (a.u - sa.origin), q1 = 6.0 * sa.c3 * (node - a.u);
    const auto p2 = 2.0 * sb.c2 + 6.0 * sb.c3 * (node - sb.origin), q2 = 6.0 * sb.c3 * (b.u - node);
    const auto bend = before * before * (p1 * (0.5 - before * (1.0 / 3.0)) + q1 * (1.0 / 3.0 - 0.25 * before))
                    + after * after * (p2 * (0.5 * before + after * (1.0 / 6.0)) + q2 * (before * (1.0 / 6.0) + after * (1.0 / 12.0)));

    return { before * first.mean + after * second.mean,
             before * (after * first.mean + before * first.nearFirst) + after * after * second.nearFirst,
             bend };
}

//==============================================================================
void AntiderivativeCurve::prepare (int numChannels)
{
    for (const auto& row : tapeStyles)
        CurveIntegral::of (row.style);

    carried.assign ((size_t) std::max (1, numChannels), {});
    isa = simd::isaForThisProcessor();
}

void AntiderivativeCurve::reset() noexcept
{
    std::fill (carried.begin(), carried.end(), Carried {});
}

void AntiderivativeCurve::process (float* const* channels, int numChannels, int numSamples, const float* drive, bool driveSteady,
                                   TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept
{
    numChannels = std::min (numChannels, (int) carried.size());

    if (driveSteady && weights == nullptr)
    {
        const auto& table = CurveIntegral::of (style);
        const auto scaling = tapeStyleOf (style).scalingAt ((double) drive[0]);

        simd::run (isa, [&]
        {
            int channel = 0;

            for (; channel + 1 < numChannels; channel += 2)
            {
                auto& left = carried[(size_t) channel];
                auto& right = carried[(size_t) channel + 1];

                if (held)
                    steadyPair<true> (left, right, channels[channel], channels[channel + 1], numSamples, table, scaling.k, scaling.m);
                else
                    steadyPair<false> (left, right, channels[channel], channels[channel + 1], numSamples, table, scaling.k, scaling.m);
            }

            for (; channel < numChannels; ++channel)
            {
                if (held)
                    steady<true> (carried[(size_t) channel], channels[channel], numSamples, table, scaling.k, scaling.m);
                else
                    steady<false> (carried[(size_t) channel], channels[channel], numSamples, table, scaling.k, scaling.m);
            }
        });
    }
    else
    {
        for (int channel = 0; channel < numChannels; ++channel)
            varying (carried[(size_t) channel], channels[channel], numSamples, drive, style, fadeFrom, weights, held);
    }
}

// Each input x completes the step from the input before (x1) to it, whose
// averages wait in `lead`, `trail` and `bend` for one more input: the step
// from x2 to x1 is only bowed once x is known. So the output of input x is
// centred on x2, two inputs back; it takes that step's lead, the trail of the
// step before (`pending`), half of each one's bowed bend, and the linear
// part. All three loops do this arithmetic in the same order, so that they
// give the same bits.

template <bool held>
void AntiderivativeCurve::steady (Carried& c, float* samples, int numSamples, const CurveIntegral& table, double k, double m) noexcept
{
    // The carried values in locals, which the table's loads cannot alias.
    auto x1 = c.x1, x2 = c.x2, x3 = c.x3, x4 = c.x4;
    auto lead = c.lead, trail = c.trail, bend = c.bend, pending = c.pending;
    const auto bendScale = 0.5 * m * k;
    auto previous = table.at (k * x1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) samples[i];
        const auto point = table.at (k * x);
        const auto averages = table.between (previous, point);

        const auto bowed = (x2 + x1 - x3 - x) * 0.25 * bend;
        const auto linear = (x3 + x1 + 4.0 * x2) * (1.0 / 6.0) + (2.0 * x2 - x4 - x) * (1.0 / 48.0);
        auto y = linear + (lead + bowed) + pending;

        if constexpr (held)
            y = std::clamp (y, -std::abs (linear), std::abs (linear));

        samples[i] = (float) y;
        pending = trail + bowed;
        lead = m * averages.nearFirst;
        trail = m * (averages.mean - averages.nearFirst);
        bend = bendScale * averages.bend;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        previous = point;
    }

    c = { x1, x2, x3, x4, lead, trail, bend, pending };
}

// Out of line, so that the pair loop keeps its registers for the far steps.
// Lanes that are far apart or within one segment share the vector
// arithmetic of CurveIntegral::between; a lane close across a node takes its
// own split.
[[gnu::noinline]] void AntiderivativeCurve::closePair (const CurveIntegral& table, const CurveIntegral::Point (&first)[2],
                                                        const CurveIntegral::Point (&next)[2], double (&averages)[3][2]) noexcept
{
    namespace vec = simd::native;
    bool far[2], within[2];

    for (int l = 0; l < 2; ++l)
    {
        far[l] = CurveIntegral::farApart (first[l].u, next[l].u - first[l].u);
        within[l] = first[l].segment == next[l].segment;
    }

    if (! (far[0] || within[0]) || ! (far[1] || within[1]))
    {
        for (int l = 0; l < 2; ++l)
        {
            const auto result = table.between (first[l], next[l]);
            averages[0][l] = result.mean;
            averages[1][l] = result.nearFirst;
            averages[2][l] = result.bend;
        }

        return;
    }

    using vec::add, vec::mul, vec::pair, vec::broadcast;
    const auto& a = table.segments[(size_t) first[0].segment];
    const auto& b = table.segments[(size_t) first[1].segment];
    const auto u0 = pair (first[0].u, first[1].u);
    const auto delta = vec::sub (pair (next[0].u, next[1].u), u0);
    const auto c2 = pair (a.c2, b.c2), c3 = pair (a.c3, b.c3);
    const auto t = vec::sub (u0, pair (a.origin, b.origin));
    const auto two = broadcast (2.0), half = broadcast (0.5), sixth = broadcast (1.0 / 6.0);
    const auto n = add (pair (a.c1, b.c1), mul (t, add (mul (two, c2), mul (mul (broadcast (3.0), c3), t))));
    const auto slope = add (mul (two, c2), mul (mul (broadcast (6.0), c3), t));
    vec::store (averages[0], add (n, mul (delta, add (mul (half, slope), mul (delta, c3)))));
    vec::store (averages[1], add (mul (half, n), mul (delta, add (mul (slope, sixth), mul (delta, mul (broadcast (0.25), c3))))));
    vec::store (averages[2], add (mul (slope, sixth), mul (delta, mul (half, c3))));

    // A far lane takes the differences of the integrals instead.
    for (int l = 0; l < 2; ++l)
    {
        if (far[l])
        {
            const auto result = table.between (first[l], next[l]);
            averages[0][l] = result.mean;
            averages[1][l] = result.nearFirst;
            averages[2][l] = result.bend;
        }
    }
}

template <bool held>
void AntiderivativeCurve::steadyPair (Carried& left, Carried& right, float* leftSamples, float* rightSamples, int numSamples,
                                      const CurveIntegral& table, double k, double m) noexcept
{
    // steady on two channels at once, one per lane, with the same arithmetic
    // in the same order, so that either channel comes out exactly as steady
    // would give it. Only the table reads are per lane. A step that is not
    // far apart in both lanes takes CurveIntegral::between lane by lane.
    namespace vec = simd::native;
    using vec::add, vec::sub, vec::mul, vec::pair, vec::broadcast, vec::lane0, vec::lane1;
    const auto* segments = table.segments.data();

    const auto kk = broadcast (k), mm = broadcast (m), bendScale = broadcast (0.5 * m * k), one = broadcast (1.0);
    const auto highest = broadcast ((double) table.intervals + 0.5), lowest = broadcast (-0.5);
    const auto inverseStep = broadcast (CurveIntegral::inverseStep), offset = broadcast (table.limit * CurveIntegral::inverseStep);
    const auto tiny = broadcast (1.0e-8), small = broadcast (2.0e-9), closest = broadcast (CurveIntegral::closest * CurveIntegral::closest);
    const auto half = broadcast (0.5), third = broadcast (1.0 / 3.0), quarter = broadcast (0.25), two = broadcast (2.0);
    const auto four = broadcast (4.0), sixth = broadcast (1.0 / 6.0), fortyEighth = broadcast (1.0 / 48.0);

    auto x1 = pair (left.x1, right.x1), x2 = pair (left.x2, right.x2);
    auto x3 = pair (left.x3, right.x3), x4 = pair (left.x4, right.x4);
    auto lead = pair (left.lead, right.lead), trail = pair (left.trail, right.trail);
    auto bend = pair (left.bend, right.bend), pending = pair (left.pending, right.pending);

    const auto firstLeft = table.at (k * left.x1), firstRight = table.at (k * right.x1);
    int segment0[2] { firstLeft.segment, firstRight.segment };
    auto u0 = pair (firstLeft.u, firstRight.u), value0 = pair (firstLeft.value, firstRight.value);
    auto second0 = pair (firstLeft.second, firstRight.second);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = vec::widen (leftSamples[i], rightSamples[i]);

        // The new point on the table, as CurveIntegral::at finds it.
        const auto u1 = mul (x, kk);
        const auto position = vec::min (vec::max (add (mul (u1, inverseStep), offset), lowest), highest);
        std::int32_t segment1[2];
        vec::truncate (add (position, one), segment1[0], segment1[1]);
        const auto& s = segments[segment1[0]];
        const auto& r = segments[segment1[1]];
        const auto t1 = sub (u1, pair (s.origin, r.origin));
        const auto c0 = pair (s.c0, r.c0), c1 = pair (s.c1, r.c1), c2 = pair (s.c2, r.c2), c3 = pair (s.c3, r.c3);
        const auto value1 = add (c0, mul (t1, add (c1, mul (t1, add (c2, mul (t1, c3))))));
        const auto inner = add (mul (c1, half), mul (t1, add (mul (c2, third), mul (t1, mul (c3, quarter)))));
        const auto second1 = add (pair (s.p0, r.p0), mul (t1, add (c0, mul (t1, inner))));

        // The three averages, as CurveIntegral::between works them out.
        const auto delta = sub (u1, u0);
        const auto squared = mul (u0, u0);
        const auto threshold = vec::min (vec::max (mul (mul (tiny, vec::abs (u0)), squared), mul (small, squared)), closest);

        vec::Double2 mean, nearFirst, bendAverage;

        if (vec::bothGreater (mul (delta, delta), threshold))
        {
            const auto inverse = vec::div (one, delta);
            mean = mul (sub (value1, value0), inverse);
            nearFirst = mul (mul (sub (sub (second1, second0), mul (delta, value0)), inverse), inverse);
            bendAverage = mul (sub (mean, mul (two, nearFirst)), inverse);
        }
        else
        {
            // Close in a lane: out of the loop, which stays lean for the
            // usual far steps.
            const CurveIntegral::Point first[2] { { segment0[0], lane0 (u0), lane0 (value0), lane0 (second0) },
                                                  { segment0[1], lane1 (u0), lane1 (value0), lane1 (second0) } };
            const CurveIntegral::Point next[2] { { segment1[0], lane0 (u1), lane0 (value1), lane0 (second1) },
                                                 { segment1[1], lane1 (u1), lane1 (value1), lane1 (second1) } };
            double averages[3][2];
            closePair (table, first, next, averages);
            mean = vec::load (averages[0]);
            nearFirst = vec::load (averages[1]);
            bendAverage = vec::load (averages[2]);
        }

        const auto bowed = mul (mul (sub (sub (add (x2, x1), x3), x), quarter), bend);
        const auto linear = add (mul (add (add (x3, x1), mul (four, x2)), sixth), mul (sub (sub (mul (two, x2), x4), x), fortyEighth));
        auto y = add (add (linear, add (lead, bowed)), pending);

        if constexpr (held)
        {
            const auto magnitude = vec::abs (linear);
            y = vec::max (vec::min (y, magnitude), vec::negate (magnitude));
        }

        vec::narrow (y, leftSamples[i], rightSamples[i]);
        pending = add (trail, bowed);
        lead = mul (mm, nearFirst);
        trail = mul (mm, sub (mean, nearFirst));
        bend = mul (bendScale, bendAverage);
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        u0 = u1;
        value0 = value1;
        second0 = second1;
        segment0[0] = segment1[0];
        segment0[1] = segment1[1];
    }

    left = { lane0 (x1), lane0 (x2), lane0 (x3), lane0 (x4), lane0 (lead), lane0 (trail), lane0 (bend), lane0 (pending) };
    right = { lane1 (x1), lane1 (x2), lane1 (x3), lane1 (x4), lane1 (lead), lane1 (trail), lane1 (bend), lane1 (pending) };
}

void AntiderivativeCurve::varying (Carried& c, float* samples, int numSamples, const float* drive,
                                   TapeStyle style, TapeStyle fadeFrom, const float* weights, bool held) noexcept
{
    const auto& table = CurveIntegral::of (style);
    const auto& fromTable = CurveIntegral::of (fadeFrom);
    const auto& row = tapeStyleOf (style);
    const auto& fromRow = tapeStyleOf (fadeFrom);

    // A step's lead, trail and bend at this step's Drive.
    struct Shares
    {
        double lead, trail, bend;
    };

    const auto sharesOf = [] (const CurveIntegral& t, TapeStyleDefinition::Scaling s, double from, double to)
    {
        const auto averages = t.between (s.k * from, s.k * to);
        return Shares { s.m * averages.nearFirst, s.m * (averages.mean - averages.nearFirst), 0.5 * s.m * s.k * averages.bend };
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) samples[i];
        const auto d = (double) drive[i];
        auto shares = sharesOf (table, row.scalingAt (d), c.x1, x);

        if (weights != nullptr)
        {
            // Weighted so that a weight of 0 or 1 gives one style exactly.
            const auto from = sharesOf (fromTable, fromRow.scalingAt (d), c.x1, x);
            const auto w = (double) weights[i];
            shares = { (1.0 - w) * from.lead + w * shares.lead, (1.0 - w) * from.trail + w * shares.trail,
                       (1.0 - w) * from.bend + w * shares.bend };
        }

        const auto bowed = (c.x2 + c.x1 - c.x3 - x) * 0.25 * c.bend;
        const auto linear = (c.x3 + c.x1 + 4.0 * c.x2) * (1.0 / 6.0) + (2.0 * c.x2 - c.x4 - x) * (1.0 / 48.0);
        auto y = linear + (c.lead + bowed) + c.pending;

        if (held)
            y = std::clamp (y, -std::abs (linear), std::abs (linear));

        samples[i] = (float) y;
        c.pending = c.trail + bowed;
        c.lead = shares.lead;
        c.trail = shares.trail;
        c.bend = shares.bend;
        c.x4 = c.x3;
        c.x3 = c.x2;
        c.x2 = c.x1;
        c.x1 = x;
    }
}

std::size_t AntiderivativeCurve::getAllocatedBytes() const noexcept
{
    return carried.size() * sizeof (Carried);
}
