#pragma once

#include "dsp/ParameterDefinitions.h"
#include "dsp/Simd.h"

#include <array>
#include <cstddef>

/** One saturation style of the tape stage: its curve at the base rate, the
    shape its oversampled (antiderivative) curve integrates, and the
    constants both read. Every style is one row of `tapeStyles`
    (dsp/TapeStyles.cpp) and the functions that row names; the stages look
    their style's row up once per block and run its block loops. */
struct TapeStyleDefinition
{
    /** out[i] = the curve of in[i] at Drive drive[i] (never below 1e-9);
        `in` and `out` may be the same. */
    using BlockCurve = void (*) (const float* in, float* out, const float* drive, int numSamples) noexcept;

    /** f(x) = x + m n(k x) at Drive d. */
    struct Scaling
    {
        double k, m;
    };

    TapeStyle style;

    /** The curve over a block, and the same held to unity gain as
        tape_curves::holdToUnityGain holds it (for the stage in the echo loop). */
    BlockCurve curve, heldCurve;

    /** The same two loops compiled for AVX2 (no FMA: the same bits), or the
        baseline ones where the compiler cannot build such code. */
    BlockCurve curveAvx2, heldCurveAvx2;

    /** The block loop for a stage on `isa`, held to unity gain or not. */
    BlockCurve blockCurve (bool held, simd::Isa isa) const noexcept
    {
        if (isa == simd::Isa::avx2)
            return held ? heldCurveAvx2 : curveAvx2;

        return held ? heldCurve : curve;
    }

    /** n(u), the curve's nonlinear part with f(x) = x + m n(k x); from
        plain arithmetic, so that its tables come out the same on every
        platform. */
    double (*shape) (double u) noexcept;

    /** Styles that scale their input by Drive: k = inputScale × d and
        m = 1 / k. Zero for styles that mix a fixed shape by Drive: k = 1,
        m = d. */
    double inputScale;

    /** Beyond ±settledFrom, n(u) is a constant minus u: settledBelow under
        -settledFrom, settledAbove over it (where its tanh reads ±1 in
        double precision). */
    double settledFrom, settledBelow, settledAbove;

    Scaling scalingAt (double drive) const noexcept
    {
        if (inputScale > 0.0)
        {
            const auto k = inputScale * drive;
            return { k, 1.0 / k };
        }

        return { 1.0, drive };
    }
};

/** The row of each style, in the order of its choice index. */
extern const std::array<TapeStyleDefinition, params::tapeStyleChoices.size()> tapeStyles;

/** The row of `style`; Style A's for a value outside the choices. */
inline const TapeStyleDefinition& tapeStyleOf (TapeStyle style) noexcept
{
    const auto index = (std::size_t) style;
    return tapeStyles[index < tapeStyles.size() ? index : 0];
}
