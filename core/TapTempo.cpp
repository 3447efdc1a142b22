#include "core/TapTempo.h"

#include "core/TimeParameter.h"

#include <algorithm>
#include <cmath>

namespace bk
{

std::optional<float> TapTempo::tap (double seconds) noexcept
{
    if (! std::isfinite (seconds))
        return std::nullopt;

    if (count > 0)
    {
        const auto gap = seconds - times[(size_t) count - 1];

        if (gap >= 0.0 && gap < bounceSeconds)
            return count >= 2 ? std::optional<float> ((float) (1000.0 * (times[(size_t) count - 1] - times[0]) / (count - 1)))
                              : std::nullopt;

        if (gap < 0.0 || gap > resetSeconds)
        {
            count = 0;
        }
        else if (count >= 2)
        {
            const auto average = (times[(size_t) count - 1] - times[0]) / (count - 1);
            if (gap > average * changeRatio || gap * changeRatio < average)
            {
                times[0] = times[(size_t) count - 1];
                count = 1;
            }
        }
    }

    if (count == maximumTaps)
    {
        std::move (times.begin() + 1, times.end(), times.begin());
        --count;
    }

    times[(size_t) count++] = seconds;

    if (count < 2)
        return std::nullopt;

    return (float) (1000.0 * (times[(size_t) count - 1] - times[0]) / (count - 1));
}

float TapTempo::freeMilliseconds (float intervalMilliseconds) noexcept
{
    if (! std::isfinite (intervalMilliseconds))
        return maximumFreeMilliseconds;
    return std::clamp (intervalMilliseconds, 0.0f, maximumFreeMilliseconds);
}

int TapTempo::nearestBeat (float intervalMilliseconds, float bpm) noexcept
{
    auto best = 0;
    auto bestDistance = INFINITY;

    for (int index = 0; index < TimeParameter::numBeats; ++index)
    {
        const auto distance = std::abs (std::log (TimeParameter::beatToMilliseconds (index, bpm) / intervalMilliseconds));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = index;
        }
    }

    return best;
}

} // namespace bk
