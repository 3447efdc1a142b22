/*
 * Polls a processor's tail length on a timer and notifies the host when it has moved far enough
 * from the last reported value, the only state kept between checks.
 */
#include "core/TailLengthNotifier.h"

#include <cmath>

namespace bk
{

namespace
{
    bool differ (double a, double b) noexcept
    {
        if (std::isinf (a) || std::isinf (b))
            return std::isinf (a) != std::isinf (b);

        return std::abs (a - b) >= 0.001;   // whole milliseconds matter to a host
    }
}

TailLengthNotifier::TailLengthNotifier (juce::AudioProcessor& processorToWatch, int intervalMs)
    : processor (processorToWatch),
      reportedSeconds (processorToWatch.getTailLengthSeconds())
{
    startTimer (intervalMs);
}

TailLengthNotifier::~TailLengthNotifier()
{
    stopTimer();
}

bool TailLengthNotifier::checkForChange()
{
    const auto seconds = processor.getTailLengthSeconds();

    // Small changes add up, because reportedSeconds stays put until a report: three steps of
    // 0.0004 s make 0.0012 s and are reported.
    if (! differ (seconds, reportedSeconds))
        return false;

    reportedSeconds = seconds;
    processor.updateHostDisplay();
    return true;
}

} // namespace bk
