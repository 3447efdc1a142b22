#include "dsp/Ducker.h"

#include <algorithm>
#include <cmath>

void Ducker::prepare (double sampleRate)
{
    const auto coefficientFor = [sampleRate] (double seconds) { return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate))); };
    kneeBottomLevel = std::pow (10.0f, kneeBottomDb / 20.0f);
    holdSamples = (int) std::lround (holdSeconds * sampleRate);
    fallCoefficient = (float) std::exp (-1.0 / (fallSeconds * sampleRate));
    attackCoefficient = coefficientFor (attackSeconds);
    releaseCoefficient = coefficientFor (releaseSeconds);
    reset();
}

void Ducker::reset() noexcept
{
    envelope = 0.0f;
    holdRemaining = 0;
    reductionDb = target = 0.0f;
    gain = 1.0f;
}

void Ducker::setDepth (float newDepth) noexcept
{
    depth = std::clamp (newDepth, 0.0f, 1.0f);
}

float Ducker::reductionFor (float level) const noexcept
{
    if (depth == 0.0f || level <= kneeBottomLevel)
        return 0.0f;

    const auto levelDb = 20.0f * std::log10 (level);
    return depth * maximumReductionDb * std::min (1.0f, (levelDb - kneeBottomDb) / (kneeTopDb - kneeBottomDb));
}

void Ducker::process (const float* const* dry, int numChannels, int numSamples, float* gains) noexcept VENDREL_NONBLOCKING
{
    // At depth 0, once any earlier ducking has gone, the gain is 1 and the
    // envelope rests: it catches the next peak at once when the depth rises.
    if (depth == 0.0f && reductionDb == 0.0f)
    {
        envelope = 0.0f;
        holdRemaining = 0;
        gain = 1.0f;
        std::fill (gains, gains + numSamples, 1.0f);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        auto level = 0.0f;
        for (int channel = 0; channel < numChannels; ++channel)
            level = std::max (level, std::abs (dry[channel][i]));

        // Non-finite input would stick in the envelope: it counts as silence.
        if (! std::isfinite (level))
            level = 0.0f;

        const auto previousEnvelope = envelope;

        if (level >= envelope)
        {
            envelope = level;
            holdRemaining = holdSamples;
        }
        else if (holdRemaining > 0)
        {
            --holdRemaining;
        }
        else
        {
            envelope = std::max (level, envelope * fallCoefficient);
            if (envelope < 1.0e-6f)
                envelope = 0.0f;
        }

        if (envelope != previousEnvelope || i == 0)
            target = reductionFor (envelope);

        const auto previousReduction = reductionDb;
        reductionDb += (target - reductionDb) * (target > reductionDb ? attackCoefficient : releaseCoefficient);

        // Back to exactly unity once the reduction has all but gone.
        if (target == 0.0f && reductionDb < 1.0e-4f)
            reductionDb = 0.0f;

        if (reductionDb != previousReduction)
            gain = reductionDb == 0.0f ? 1.0f : std::pow (10.0f, -reductionDb / 20.0f);
        gains[i] = gain;
    }
}
