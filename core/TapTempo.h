#pragma once

#include <array>
#include <optional>

namespace bk
{

/** Tap tempo: the interval of a few taps on a button, from timestamps the
    caller gives (seconds on any steady clock), so that no clock lives here.

    The interval is the average of the last two to maximumTaps taps (the
    time from the first to the last over the gaps between them). A pause
    longer than resetSeconds, or a clock that runs backwards, starts over
    with the new tap as the first. A gap that differs from the average so
    far by more than changeRatio either way is taken as a new tempo: the
    count starts over from the tap before it, so the result follows at once
    rather than averaging two tempi. A second tap within bounceSeconds of
    the one before is a bounce of the same press and is ignored. */
class TapTempo
{
public:
    static constexpr int maximumTaps = 8;
    static constexpr double resetSeconds = 2.0;
    static constexpr double bounceSeconds = 0.03;
    static constexpr double changeRatio = 1.4;
    static constexpr float maximumFreeMilliseconds = 1000.0f;

    /** A tap at `seconds`; the averaged interval in milliseconds once there
        are two taps or more in the count, else nothing. */
    std::optional<float> tap (double seconds) noexcept;

    /** Forgets every tap. */
    void reset() noexcept { count = 0; }

    /** The number of taps the current average is made of. */
    int getTapCount() const noexcept { return count; }

    /** An interval as a free time: within 0 to 1000 ms. */
    static float freeMilliseconds (float intervalMilliseconds) noexcept;

    /** The index of the note division (in beatDivisionTexts order) closest to
        an interval at `bpm`, closest as a musician hears it: by ratio. */
    static int nearestBeat (float intervalMilliseconds, float bpm) noexcept;

private:
    std::array<double, maximumTaps> times {};
    int count = 0;
};

} // namespace bk
