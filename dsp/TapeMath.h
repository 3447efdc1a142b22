#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** Branch-free exp and tanh for the tape stage's loops over a block. */
namespace tape_math
{

// exp and tanh in double precision without branches or library calls, so
// that the loops over a block vectorise. Both agree with the C library to
// a few units in the last place of a double, far below the float that
// their results are rounded to.

/** 2^k for a whole k in [-1022, 1023], given as `shifted` = k + 0x1.8p52. */
inline double powerOfTwo (double shifted) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits << 52) + 0x3ff0000000000000ull;   // k into the exponent of 1.0
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

/** x = k ln 2 + r with |r| <= ln 2 / 2; returns r, sets `shifted` to k + 0x1.8p52. */
inline double reduce (double x, double& shifted) noexcept
{
    constexpr double shifter = 0x1.8p52, log2e = 1.4426950408889634;
    constexpr double ln2High = 0x1.62e42fee00000p-1, ln2Low = 0x1.a39ef35793c76p-33;   // k ln2High is exact

    shifted = x * log2e + shifter;   // rounds to the nearest whole k
    const auto k = shifted - shifter;
    return (x - k * ln2High) - k * ln2Low;
}

/** exp(r) - 1 for |r| <= ln 2 / 2: its Taylor series to r^13. */
inline double expm1Reduced (double r) noexcept
{
    auto p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    return r + r * r * p;
}

/** exp(x) for x in [-700, 700]. */
inline double fastExp (double x) noexcept
{
    double shifted;
    const auto r = reduce (x, shifted);
    return powerOfTwo (shifted) * (1.0 + expm1Reduced (r));
}

/** tanh(x) as e / (e + 2) with e = exp(2|x|) - 1; |x| is capped at 20,
    where tanh is 1 to double precision. NaN stays NaN. */
inline double fastTanh (double x) noexcept
{
    const auto z = std::min (2.0 * std::abs (x), 40.0);
    double shifted;
    const auto r = reduce (z, shifted);
    const auto scale = powerOfTwo (shifted);
    const auto e = scale * expm1Reduced (r) + (scale - 1.0);   // exact for k = 0, where e is small
    return std::copysign (e / (e + 2.0), x);
}

//==========================================================================
// tanh in single precision, for the curve of Style D, whose two tanh per
// sample cost most: within a few units in the last place of a float of
// the C library's tanh, and the loop over a block runs four samples per
// instruction instead of two.

/** exp(r) - 1 for |r| <= ln 2 / 2: its Taylor series to r^7, whose
    remainder stays below a tenth of a float's last place. */
inline float expm1ReducedFloat (float r) noexcept
{
    auto p = 1.0f / 5040.0f;
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    return r + r * r * p;
}

/** tanh(x) as e / (e + 2) with e = exp(2|x|) - 1; |x| is capped at 10,
    where tanh is 1 to single precision. NaN stays NaN. */
inline float fastTanhFloat (float x) noexcept
{
    constexpr float shifter = 0x1.8p23f, log2e = 1.44269504f;
    constexpr float ln2High = 0x1.62e4p-1f, ln2Low = 0x1.7f7d1cp-20f;   // k ln2High is exact

    const auto z = std::min (2.0f * std::abs (x), 20.0f);
    const auto shifted = z * log2e + shifter;   // rounds to the nearest whole k
    const auto k = shifted - shifter;
    const auto r = (z - k * ln2High) - k * ln2Low;

    std::uint32_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits << 23) + 0x3f800000u;   // k into the exponent of 1.0
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);

    const auto e = scale * expm1ReducedFloat (r) + (scale - 1.0f);   // exact for k = 0, where e is small
    return std::copysign (e / (e + 2.0f), x);
}

} // namespace tape_math
