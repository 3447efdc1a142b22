#pragma once

#include <algorithm>
#include <cmath>

/** The block loops of the tape stage's saturation curves (each style's
    curve is a row of dsp/TapeStyles.h), applied with a Drive value per
    sample (never below 1e-9, so that the curves that divide by it stay
    finite). */
namespace tape_curves
{

/** A curve of one sample: the saturated x at Drive d. */
using SampleCurve = float (*) (float x, float d) noexcept;

/** out[i] = curve (in[i]) for Drive drive[i]; `in` and `out` may be the
    same. With `held`, each result is also held to unity gain as
    holdToUnityGain holds it. Instantiated by the style table, whose unit is
    compiled so that these loops vectorise. */
template <SampleCurve curve, bool held = false>
void apply (const float* in, float* out, const float* drive, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = in[i];
        auto y = curve (x, drive[i]);

        if constexpr (held)
            y = std::max (-std::abs (x), std::min (std::abs (x), y));

        out[i] = y;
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
