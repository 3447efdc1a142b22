#pragma once

#include "dsp/TapeMath.h"
#include "dsp/TapeSettings.h"

/** The four saturation curves of the tape stage, applied to a block with a
    Drive value per sample (never below 1e-9, so that the curves of Styles A
    and C, which divide by it, stay finite). */
namespace tape_curves
{

/** The curves of Styles A, B and C in double precision for Drive `d`. */
template <TapeStyle style>
inline double saturate (double x, double d) noexcept
{
    using tape_math::fastTanh;

    if constexpr (style == TapeStyle::B)
    {
        const auto doubled = 2.0 * x;
        const auto squared = doubled * doubled;
        const auto shaped = fastTanh (squared * squared);
        return (1.0 - d) * x + d * (x > 0.0 ? shaped : 0.0);
    }
    else if constexpr (style == TapeStyle::C)
    {
        const auto scale = 8.0 * d;
        const auto y = x * scale;
        return fastTanh (y * y * y + 1.5 * y * y + y) / scale;
    }
    else
    {
        const auto scale = 5.0 * d;
        const auto y = x * scale;
        return fastTanh (y * y * y * y - y * y + y) / scale;
    }
}

/** Style D: d tanh(2.5 x) tanh(4 x) + (1 - d) x, in single precision. */
inline float saturateD (float x, float d) noexcept
{
    using tape_math::fastTanhFloat;
    return d * fastTanhFloat (2.5f * x) * fastTanhFloat (4.0f * x) + (1.0f - d) * x;
}

/** out[i] = curve (in[i]) for Drive drive[i]; `in` and `out` may be the
    same. With `held`, each result is also held to unity gain as
    holdToUnityGain holds it. */
template <TapeStyle style, bool held = false>
inline void apply (const float* in, float* out, const float* drive, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = in[i];
        float y;

        if constexpr (style == TapeStyle::D)
            y = saturateD (x, drive[i]);
        else
            y = (float) saturate<style> ((double) x, (double) drive[i]);

        if constexpr (held)
            y = std::max (-std::abs (x), std::min (std::abs (x), y));

        out[i] = y;
    }
}

/** The same with the style chosen at run time. */
inline void apply (TapeStyle style, const float* in, float* out, const float* drive, int numSamples) noexcept
{
    switch (style)
    {
        case TapeStyle::B: apply<TapeStyle::B> (in, out, drive, numSamples); break;
        case TapeStyle::C: apply<TapeStyle::C> (in, out, drive, numSamples); break;
        case TapeStyle::D: apply<TapeStyle::D> (in, out, drive, numSamples); break;
        case TapeStyle::A:
        default:           apply<TapeStyle::A> (in, out, drive, numSamples); break;
    }
}

/** Holds every curved sample to the magnitude of the sample it came from:
    out[i] is clamped to [-|in[i]|, |in[i]|]. Where a curve expands (its gain
    above 1 at some levels, or its even part adding to small samples) this
    caps it at unity gain, so that no level can grow on a trip through the
    echo loop; where the curve compresses it is left as it is. */
inline void holdToUnityGain (const float* in, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto limit = std::abs (in[i]);
        out[i] = std::max (-limit, std::min (limit, out[i]));
    }
}

} // namespace tape_curves
