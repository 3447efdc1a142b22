#pragma once

#include <algorithm>
#include <cmath>

/** A read head that follows a wanted delay as a tape transport would.

    The head's position is a delay (in whatever unit its owner uses), and it
    moves by `velocity` a sample: a velocity v reads the tape at 1 - v times
    its speed, in units of one sample per sample. While the wanted delay
    moves no faster than the head may (`longer` a sample lengthening,
    `shorter` a sample shortening) the head is on it exactly, sample for
    sample. A faster move (a jump, a steep ramp) engages the transport: the
    head speeds up and slows down again by at most `acceleration` a sample,
    so that the pitch glides rather than jumps, at a speed that never leaves
    the limits, for as long as the distance needs, and never passes the
    wanted delay. It lets go of the control when it lands on it, or as soon
    as following it exactly would not change its velocity by more than one
    step. */
class TapeTransport
{
public:
    struct Limits
    {
        double longer = 0.0, shorter = 0.0, acceleration = 0.0;
    };

    void setLimits (Limits newLimits) noexcept { limits = newLimits; }

    /** Puts the head on `delay`, at rest. */
    void jumpTo (double delay) noexcept
    {
        position = delay;
        velocity = 0.0;
        engaged = false;
    }

    /** The head one sample on, towards the wanted delay. */
    double next (double wanted) noexcept
    {
        const auto step = wanted - position;
        const auto withinSpeeds = step <= limits.longer && step >= -limits.shorter;

        if (withinSpeeds && (! engaged || std::abs (step - velocity) <= limits.acceleration))
        {
            engaged = false;
            velocity = step;
            position = wanted;
            return position;
        }

        engaged = true;

        // Aim for the velocity from which braking at the full acceleration
        // stops the head on the wanted delay, within the speed limits.
        const auto braking = std::sqrt (2.0 * limits.acceleration * std::abs (step));
        const auto aim = std::clamp (step >= 0.0 ? braking : -braking, -limits.shorter, limits.longer);
        velocity += std::clamp (aim - velocity, -limits.acceleration, limits.acceleration);

        // Never past the wanted delay: the last step lands on it.
        if (step > 0.0 ? velocity >= step : (step < 0.0 ? velocity <= step : true))
        {
            engaged = false;
            velocity = step;
            position = wanted;
            return position;
        }

        position += velocity;
        return position;
    }

    /** The same as `next` for each of `numSamples` wanted delays in turn,
        written over them: where the head is not engaged and every step lies
        within the speeds (a gentle ramp, the common case), it is on each of
        them as they are, and only its state moves on. */
    void follow (float* wanted, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (! engaged)
        {
            auto previous = position;
            bool within = true;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto step = (double) wanted[i] - previous;
                within &= (step <= limits.longer) & (step >= -limits.shorter);
                previous = (double) wanted[i];
            }

            if (within)
            {
                velocity = (double) wanted[numSamples - 1] - (numSamples > 1 ? (double) wanted[numSamples - 2] : position);
                position = (double) wanted[numSamples - 1];
                return;
            }
        }

        for (int i = 0; i < numSamples; ++i)
            wanted[i] = (float) next ((double) wanted[i]);
    }

    /** Whether a step of the wanted delay lies within the speeds, so that a
        head that is not engaged follows it exactly. */
    bool isWithinSpeeds (double step) const noexcept { return step <= limits.longer && step >= -limits.shorter; }

    /** The state after `follow` of a run that the head was not engaged for
        and whose every step lies within the speeds: on its last wanted
        delay, moving by the last step (`beforeLast` is the wanted delay
        before the last, or the position for a run of one). */
    void landOn (double beforeLast, double last) noexcept
    {
        velocity = last - beforeLast;
        position = last;
    }

    double getPosition() const noexcept { return position; }

    /** True while the head moves at its own pace instead of on the wanted delay. */
    bool isEngaged() const noexcept { return engaged; }

private:
    Limits limits;
    double position = 0.0, velocity = 0.0;
    bool engaged = false;
};
