#include "dsp/TapeStyles.h"

#include "dsp/TapeCurves.h"
#include "dsp/TapeMath.h"

// Each style: its curve of one sample, n(u) of the same curve written as
// x + m n(k x), and its row. A curve in double precision is rounded to
// single precision once, at the end.

namespace
{
using tape_math::fastTanh;
using tape_math::fastTanhFloat;

// A: t = 5d, y = x t; tanh(y^4 - y^2 + y) / t.
float curveA (float x, float d) noexcept
{
    const auto scale = 5.0 * (double) d;
    const auto y = (double) x * scale;
    return (float) (fastTanh (y * y * y * y - y * y + y) / scale);
}

double shapeA (double u) noexcept { return fastTanh (u * u * u * u - u * u + u) - u; }

// B: (1 - d) x + d tanh((2x)^4) for positive x, (1 - d) x below.
float curveB (float x, float d) noexcept
{
    const auto input = (double) x, drive = (double) d;
    const auto doubled = 2.0 * input;
    const auto squared = doubled * doubled;
    const auto shaped = fastTanh (squared * squared);
    return (float) ((1.0 - drive) * input + drive * (input > 0.0 ? shaped : 0.0));
}

double shapeB (double u) noexcept
{
    const auto doubled = 2.0 * u, squared = doubled * doubled;
    return (u > 0.0 ? fastTanh (squared * squared) : 0.0) - u;
}

// C: t = 8d, y = x t; tanh(y^3 + 1.5 y^2 + y) / t.
float curveC (float x, float d) noexcept
{
    const auto scale = 8.0 * (double) d;
    const auto y = (double) x * scale;
    return (float) (fastTanh (y * y * y + 1.5 * y * y + y) / scale);
}

double shapeC (double u) noexcept { return fastTanh (u * u * u + 1.5 * u * u + u) - u; }

// D: d tanh(2.5 x) tanh(4 x) + (1 - d) x, in single precision: its two
// tanh per sample cost most.
float curveD (float x, float d) noexcept
{
    return d * fastTanhFloat (2.5f * x) * fastTanhFloat (4.0f * x) + (1.0f - d) * x;
}

double shapeD (double u) noexcept { return fastTanh (2.5 * u) * fastTanh (4.0 * u) - u; }

#if VENDREL_SIMD_AVX2
// The block loop generated a second time for AVX2 (flatten inlines the loop).
template <tape_curves::SampleCurve curve, bool held>
VENDREL_TARGET_AVX2 void applyForAvx2 (const float* in, float* out, const float* drive, int numSamples) noexcept
{
    tape_curves::apply<curve, held> (in, out, drive, numSamples);
}
#endif

template <tape_curves::SampleCurve curve>
constexpr TapeStyleDefinition rowOf (TapeStyle style, double (*shape) (double) noexcept, double inputScale,
                                     double settledFrom, double settledBelow, double settledAbove) noexcept
{
   #if VENDREL_SIMD_AVX2
    return { style, tape_curves::apply<curve>, tape_curves::apply<curve, true>, applyForAvx2<curve, false>, applyForAvx2<curve, true>,
             shape, inputScale, settledFrom, settledBelow, settledAbove };
   #else
    return { style, tape_curves::apply<curve>, tape_curves::apply<curve, true>, tape_curves::apply<curve>, tape_curves::apply<curve, true>,
             shape, inputScale, settledFrom, settledBelow, settledAbove };
   #endif
}
}

// Each row: the style, its shape, inputScale, then settledFrom, settledBelow, settledAbove.
constexpr std::array<TapeStyleDefinition, params::tapeStyleChoices.size()> tapeStyles {
    rowOf<curveA> (TapeStyle::A, shapeA, 5.0, 4.0, 1.0, 1.0),
    rowOf<curveB> (TapeStyle::B, shapeB, 0.0, 2.0, 0.0, 1.0),
    rowOf<curveC> (TapeStyle::C, shapeC, 8.0, 4.0, -1.0, 1.0),
    rowOf<curveD> (TapeStyle::D, shapeD, 0.0, 8.0, 1.0, 1.0),
};

// Row i is the style of choice index i.
static_assert ([]
{
    for (size_t i = 0; i < tapeStyles.size(); ++i)
        if ((size_t) tapeStyles[i].style != i)
            return false;

    return true;
}());
