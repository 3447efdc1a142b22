#pragma once

#include "core/processing/ProcessSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace bk
{

/** One linear parameter ramp per channel, all heading for the same target. */
struct SmootherBank
{
    explicit SmootherBank (float rampLengthSeconds = 0.05f) : rampSeconds (rampLengthSeconds) {}

    /** Resizes to the ProcessSpec's channel count and snaps every smoother to its target. */
    void prepare (const ProcessSpec& spec);

    /** Starts a ramp on every channel whose target differs from `value`;
        a channel already heading for it keeps its ramp. */
    void setTarget (float value) noexcept;

    /** The same for one channel only. */
    void setTarget (int channel, float value) noexcept;

    /** Jumps every channel to its target, ending any ramp. */
    void snapToTarget() noexcept
    {
        for (auto& smoother : values)
            smoother.setCurrentAndTargetValue (smoother.getTargetValue());
    }

    float next (int channel) noexcept { return values[(size_t) channel].getNextValue(); }

    int getRampLengthSamples() const noexcept { return (int) std::floor (sampleRate * rampSeconds); }

    float sampleRate = 0.0f;
    float rampSeconds;
    std::vector<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>> values;
};

} // namespace bk
