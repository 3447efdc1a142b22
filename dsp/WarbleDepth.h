#pragma once

#include "dsp/TapeTransport.h"

#include <algorithm>
#include <cmath>

/** One channel's Warble depth: a straight-line ramp towards its aim (the
    same arithmetic as juce::SmoothedValue<float, Linear>, step by step), and
    the tape transport that follows the ramp at the read speeds it allows.

    Each sample is transport.next (ramp.getNextValue()). A block computes the
    same values with the ramp's additions in one tight loop and, where the
    transport is not engaged and every step of the block is within its
    speeds (known from the ramp's step with a bound on its rounding), moves
    the transport's state on once instead of sample by sample. A depth at
    rest on its aim costs one check a block. */
class WarbleDepth
{
public:
    void setLimits (TapeTransport::Limits limits) noexcept { transport.setLimits (limits); }

    /** The ramp's length in samples (juce::SmoothedValue::reset (rate, seconds)). */
    void setRampLength (double sampleRate, double seconds) noexcept
    {
        stepsToTarget = (int) std::floor (seconds * sampleRate);
        current = target;
        countdown = 0;
    }

    /** Puts the ramp and the head on `value`, at rest. */
    void jumpTo (float value) noexcept
    {
        current = target = value;
        countdown = 0;
        transport.jumpTo (value);
    }

    /** Aims the ramp at `value` from where it is (juce::SmoothedValue::setTargetValue). */
    void setTarget (float value) noexcept
    {
        if (value == target)
            return;

        if (stepsToTarget <= 0)
        {
            current = target = value;
            countdown = 0;
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getTarget() const noexcept { return target; }

    /** True while every further sample is the aim itself with the head at rest on it. */
    bool isAtRest() const noexcept
    {
        return countdown <= 0 && ! transport.isEngaged() && transport.getPosition() == (double) target;
    }

    /** The next numSamples depths, written to `depth`. */
    void fill (float* depth, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (isAtRest())
        {
            std::fill (depth, depth + numSamples, target);
            transport.jumpTo (target);
            return;
        }

        const auto start = current;
        const auto run = rampInto (depth, numSamples);

        if (! transport.isEngaged() && isWithinSpeeds (start, run, depth[0], run.added > 0 ? depth[run.added - 1] : start))
            transport.landOn (numSamples > 1 ? (double) depth[numSamples - 2] : transport.getPosition(), depth[numSamples - 1]);
        else
            transport.follow (depth, numSamples);
    }

    /** The same state as after `fill` of numSamples, with the depths kept nowhere. */
    void advance (int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (isAtRest())
        {
            transport.jumpTo (target);
            return;
        }

        if (! transport.isEngaged())
        {
            const auto start = current;
            Run run;
            float first = target, lastAdded = start, beforeLastAdded = start;
            run.added = countdown > 0 ? std::min (numSamples, countdown - 1) : 0;

            if (run.added > 0)
            {
                first = start + step;
                // The additions one after another, as a sample's each,
                // four to a turn of the loop.
                auto value = start, previous = start;
                int i = 0;

                for (; i + 4 <= run.added; i += 4)
                {
                    const auto v1 = value + step;
                    const auto v2 = v1 + step;
                    previous = v2 + step;
                    value = previous + step;
                }

                for (; i < run.added; ++i)
                {
                    previous = value;
                    value += step;
                }

                lastAdded = value;
                beforeLastAdded = previous;
            }

            run.snapped = countdown > 0 && run.added < numSamples;

            if (isWithinSpeeds (start, run, first, lastAdded))
            {
                // The state as rampInto leaves it.
                countdown -= run.added;
                current = lastAdded;

                if (run.snapped)
                {
                    countdown = 0;
                    current = target;
                }

                const auto last = run.added == numSamples ? lastAdded : target;
                const auto beforeLast = numSamples == 1 ? transport.getPosition()
                                      : (double) (run.added == numSamples ? beforeLastAdded
                                                                         : run.added == numSamples - 1 ? lastAdded : target);
                transport.landOn (beforeLast, last);
                return;
            }
        }

        for (int i = 0; i < numSamples; ++i)
            transport.next ((double) nextRampValue());
    }

private:
    struct Run
    {
        int added = 0;          // the first `added` values are the ramp's additions
        bool snapped = false;   // the value after them is the aim, where the ramp ends
    };

    float nextRampValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    /** The ramp's next numSamples values; after the additions and the
        landing on the aim, the aim itself. */
    Run rampInto (float* depth, int numSamples) noexcept
    {
        Run run;
        int i = 0;

        if (countdown > 0)
        {
            run.added = std::min (numSamples, countdown - 1);
            auto value = current;

            for (; i + 4 <= run.added; i += 4)
            {
                const auto v1 = value + step, v2 = v1 + step, v3 = v2 + step;
                value = v3 + step;
                depth[i] = v1;
                depth[i + 1] = v2;
                depth[i + 2] = v3;
                depth[i + 3] = value;
            }

            for (; i < run.added; ++i)
            {
                value += step;
                depth[i] = value;
            }

            countdown -= run.added;
            current = value;

            if (i < numSamples)
            {
                run.snapped = true;
                countdown = 0;
                current = target;
            }
        }

        std::fill (depth + i, depth + numSamples, target);
        return run;
    }

    /** Whether every step of a run lies within the transport's speeds: the
        first (from the head) and the landing on the aim exactly, the
        additions' from the step with a bound on their rounding, the steps
        along the aim are 0. */
    bool isWithinSpeeds (float start, Run run, float first, float lastAdded) const noexcept
    {
        if (! transport.isWithinSpeeds ((double) first - transport.getPosition()) || ! transport.isWithinSpeeds (0.0))
            return false;

        if (run.added > 1)
        {
            // Each addition's step is the ramp's step but for the rounding
            // of the sum (at most 2^-24 of it) and of the difference in
            // double; every value lies within twice the larger of the ends.
            const auto magnitude = 2.0 * std::max (std::abs ((double) start), std::abs ((double) target)) + std::abs ((double) step);
            const auto margin = magnitude * 0x1p-22;

            if (! (transport.isWithinSpeeds ((double) step + margin) && transport.isWithinSpeeds ((double) step - margin)))
                return false;
        }

        if (run.snapped && run.added > 0 && ! transport.isWithinSpeeds ((double) target - (double) lastAdded))
            return false;

        return true;
    }

    TapeTransport transport;
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
