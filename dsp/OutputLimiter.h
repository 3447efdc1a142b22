#pragma once

#include <juce_dsp/juce_dsp.h>

/** The ceiling at the end of the chain. Below its threshold it passes the
    signal untouched (unity gain, no make-up); a peak above it is pulled down
    to the threshold on that very sample (no look-ahead, so no latency), and
    the gain recovers with an exponential release. All channels share one
    gain, so a stereo image does not shift while it limits. A final clamp to
    [-1, 1] only catches what the gain computer cannot, such as a threshold
    set above full scale. */
class OutputLimiter
{
public:
    /** Sizes nothing: safe to call on any thread that does not process. Leaves the limiter settled. */
    void prepare (double sampleRate) noexcept;

    void setThresholdDecibels (float decibels) noexcept;
    void setReleaseMilliseconds (float milliseconds) noexcept;

    /** Forgets any gain reduction in progress: the next sample starts at unity gain. */
    void settle() noexcept { reduction = 0.0f; }

    /** Limits the block in place; allocates nothing. */
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    float getThreshold() const noexcept { return threshold; }
    float getCurrentGain() const noexcept { return 1.0f - reduction; }

private:
    void updateReleaseCoefficient() noexcept;

    double sampleRate = 48000.0;
    float threshold = 1.0f;
    float releaseMilliseconds = 11.0f;
    float releaseCoefficient = 0.0f;
    float reduction = 0.0f;   ///< 1 - the gain
};
