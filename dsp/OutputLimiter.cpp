#include "dsp/OutputLimiter.h"

#include <algorithm>
#include <cmath>

void OutputLimiter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    updateReleaseCoefficient();
    settle();
}

void OutputLimiter::setThresholdDecibels (float decibels) noexcept
{
    threshold = std::pow (10.0f, decibels / 20.0f);
}

void OutputLimiter::setReleaseMilliseconds (float milliseconds) noexcept
{
    releaseMilliseconds = std::max (0.0f, milliseconds);
    updateReleaseCoefficient();
}

void OutputLimiter::updateReleaseCoefficient() noexcept
{
    // The gain closes 1 - 1/e of its distance to the wanted gain per release time.
    const auto samples = (double) releaseMilliseconds * 0.001 * sampleRate;
    releaseCoefficient = samples > 0.0 ? (float) std::exp (-1.0 / samples) : 0.0f;
}

void OutputLimiter::process (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    // The common case: no gain reduction in progress and no peak above the
    // threshold in the whole block leaves every sample as it is.
    if (reduction == 0.0f)
    {
        auto peak = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer (channel), (int) numSamples);
            peak = std::max ({ peak, range.getEnd(), -range.getStart() });
        }

        if (peak <= threshold)
            return;
    }

    // Below this the release is over and the gain is exactly 1 again, so a
    // quiet signal after a peak passes bit for bit.
    constexpr float smallestReduction = 1.0e-6f;

    for (size_t i = 0; i < numSamples; ++i)
    {
        auto peak = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
            peak = std::max (peak, std::abs (block.getSample ((int) channel, (int) i)));

        auto gain = 1.0f;

        if (const auto wanted = peak > threshold ? threshold / peak : 1.0f; 1.0f - wanted >= reduction)
        {
            // Instantaneous attack: this very sample lands on the threshold.
            gain = wanted;
            reduction = 1.0f - wanted;
        }
        else if (reduction > 0.0f)
        {
            // The release runs on the distance from unity, which a float keeps
            // exactly down to the smallest reduction; a gain just under 1 would
            // round back onto itself and never arrive.
            const auto wantedReduction = 1.0f - wanted;
            reduction = wantedReduction + (reduction - wantedReduction) * releaseCoefficient;

            if (reduction < smallestReduction)
                reduction = 0.0f;

            gain = 1.0f - reduction;
        }

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = block.getChannelPointer (channel);
            samples[i] = juce::jlimit (-1.0f, 1.0f, samples[i] * gain);
        }
    }
}
