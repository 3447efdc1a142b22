#pragma once

#include "core/RealtimeAnnotations.h"

/** The echoes' ducking: a gain for the echoes from an envelope of the dry
    input, so that they step back while the musician plays and fill the gaps.

    The envelope is the input's peak (the loudest channel), held for
    holdSeconds and then falling with a time constant of fallSeconds, so that
    it follows the phrase rather than each cycle of the waveform. The
    reduction in decibels grows in a straight line from 0 at kneeBottomDb to
    maximumReductionDb at kneeTopDb and above, times the depth. The gain
    moves to it with a time constant of attackSeconds going down and
    releaseSeconds coming back, in decibels, so that the echoes swell back
    evenly after the last note: from full ducking they are within 1 dB of
    unity about 0.3 s after the input stops (hold, fall and release
    together), well inside half a second, and slow enough not to pump on the
    short gaps inside a phrase. */
class Ducker
{
public:
    static constexpr double attackSeconds = 0.002;
    static constexpr double holdSeconds = 0.06;
    static constexpr double fallSeconds = 0.01;
    static constexpr double releaseSeconds = 0.07;
    static constexpr float kneeBottomDb = -54.0f, kneeTopDb = -30.0f;
    static constexpr float maximumReductionDb = 30.0f;

    void prepare (double sampleRate);

    /** Forgets the envelope: the gain is 1 again. */
    void reset() noexcept;

    /** The depth, 0 to 1; at 0 every gain is exactly 1. */
    void setDepth (float depth) noexcept;

    /** The echoes' gain for each of numSamples samples of the dry input. */
    void process (const float* const* dry, int numChannels, int numSamples, float* gains) noexcept VENDREL_NONBLOCKING;

    /** The gain of the last sample processed. */
    float getGain() const noexcept { return gain; }

private:
    float reductionFor (float envelope) const noexcept;

    float depth = 0.0f, kneeBottomLevel = 0.0f;
    float envelope = 0.0f;
    int holdRemaining = 0, holdSamples = 0;
    float fallCoefficient = 0.0f, attackCoefficient = 1.0f, releaseCoefficient = 1.0f;
    float target = 0.0f, reductionDb = 0.0f, gain = 1.0f;
};
