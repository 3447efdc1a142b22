/*
 * Sizes one ramp per channel and retargets them, leaving a ramp alone when the new target is
 * practically its current one.
 */
#include "core/processing/SmootherBank.h"

#include <cmath>
#include <limits>

namespace bk
{

namespace
{
    // Float comparison with an absolute tolerance of the smallest normal float and
    // a relative tolerance of the float epsilon.
    bool nearlyEqual (float a, float b) noexcept
    {
        // Infinity minus infinity is NaN, so non-finite values are compared exactly.
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
}

void SmootherBank::prepare (const ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    values.resize (spec.numChannels);

    // A 0.05 s ramp at 48000 Hz takes 2400 samples.
    for (auto& value : values)
        value.reset (getRampLengthSamples());
}

void SmootherBank::setTarget (float value) noexcept
{
    for (auto& smoother : values)
        if (! nearlyEqual (smoother.getTargetValue(), value))
            smoother.setTargetValue (value);
}

void SmootherBank::setTarget (int channel, float value) noexcept
{
    // The index is not checked: `channel` must be below the channel count given to prepare().
    auto& smoother = values[(size_t) channel];

    if (! nearlyEqual (smoother.getTargetValue(), value))
        smoother.setTargetValue (value);
}

} // namespace bk
