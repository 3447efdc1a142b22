#pragma once

#include "dsp/AntiderivativeCurve.h"

#include <algorithm>

namespace vendrel::test
{

/** The averaged curve's linear part as a streaming filter at the curve's
    rate: its five taps, each output centred two samples back. What the
    curve gives at Drive 0, and what the oversampler's last step down is
    designed to follow. */
class AveragedCurveLinearPart
{
public:
    void operator() (float* samples, int n)
    {
        const auto& taps = AntiderivativeCurve::linearTaps;
        static_assert (AntiderivativeCurve::delaySamples == 2);

        for (int i = 0; i < n; ++i)
        {
            std::copy (past + 1, past + 5, past);
            past[4] = samples[i];
            samples[i] = (float) (taps[0] * past[2] + taps[1] * (past[1] + past[3]) + taps[2] * (past[0] + past[4]));
        }
    }

private:
    double past[5] {};
};

} // namespace vendrel::test
