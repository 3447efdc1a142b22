#include "core/processing/BypassFade.h"

#include <algorithm>
#include <cmath>

namespace bk
{
namespace
{
    /** The fade's gain at t in [0, 1]: smooth at both ends, so the change has
        no corner to splatter into the treble. */
    float fadeShape (float t) noexcept { return t * t * (3.0f - 2.0f * t); }
}

void BypassFade::prepare (double sampleRate, int channels, int maximumBlockSize, int longestDelay)
{
    numChannels = std::max (0, channels);
    blockCapacity = std::max (1, maximumBlockSize);
    longest = std::max (0, longestDelay);

    std::uint32_t ringSize = 16;
    while (ringSize < (std::uint32_t) (longest + blockCapacity + 1))
        ringSize *= 2;

    ringMask = ringSize - 1;
    ring.assign ((size_t) ringSize * (size_t) numChannels, 0.0f);
    delayed.assign ((size_t) blockCapacity * (size_t) numChannels, 0.0f);
    writePosition = 0;

    fadeSamples = std::max (1, (int) std::lround (fadeSeconds * sampleRate));
    position = isBypassed() ? fadeSamples : 0;
    delay = previousDelay = 0;
    delayGlide = 0;
    fresh = true;
}

void BypassFade::capture (const juce::dsp::AudioBlock<float>& input, int delaySamples) noexcept
{
    const auto numSamples = std::min ((int) input.getNumSamples(), blockCapacity);
    const auto channels = std::min ((int) input.getNumChannels(), numChannels);
    const auto ringSize = (size_t) ringMask + 1;
    const auto target = juce::jlimit (0, longest, delaySamples);

    // Unheard, or in the first piece after a prepare, the delay changes at
    // once; heard, it glides from the old one.
    const auto heard = ! fresh && (position > 0 || isBypassed());

    if (target != delay)
    {
        if (heard)
        {
            previousDelay = delay;
            delayGlide = fadeSamples;
        }

        delay = target;
    }

    if (! heard)
        delayGlide = 0;

    if (! heard && ! isBypassed())
    {
        // Playing: nothing of this block is heard delayed, so only its last
        // `longest` samples are recorded, for a switch in a later block.
        const auto from = std::max (0, numSamples - longest);

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* line = ring.data() + (size_t) channel * ringSize;
            const auto* in = input.getChannelPointer ((size_t) channel);

            for (int i = from; i < numSamples; ++i)
                line[(writePosition + (std::uint32_t) i) & ringMask] = std::isfinite (in[i]) ? in[i] : 0.0f;
        }

        writePosition += (std::uint32_t) numSamples;
        return;
    }

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* line = ring.data() + (size_t) channel * ringSize;
        const auto* in = input.getChannelPointer ((size_t) channel);
        auto* out = delayed.data() + (size_t) channel * (size_t) blockCapacity;
        auto at = writePosition;
        auto glide = delayGlide;

        for (int i = 0; i < numSamples; ++i, ++at)
        {
            line[at & ringMask] = std::isfinite (in[i]) ? in[i] : 0.0f;

            if (glide > 0)
            {
                const auto weight = fadeShape ((float) glide / (float) fadeSamples);
                out[i] = read (line, at, delay) * (1.0f - weight) + read (line, at, previousDelay) * weight;
                --glide;
            }
            else
            {
                out[i] = read (line, at, delay);
            }
        }
    }

    // Channels beyond the prepared ones carry on unchanged; their samples are
    // not recorded.
    delayGlide = std::max (0, delayGlide - numSamples);
    writePosition += (std::uint32_t) numSamples;
}

void BypassFade::apply (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = std::min ((int) block.getNumSamples(), blockCapacity);
    const auto channels = std::min ((int) block.getNumChannels(), numChannels);
    const auto towards = isBypassed() ? fadeSamples : 0;

    // The first piece after a prepare has no sound before it to fade from:
    // it starts as the host asks.
    if (fresh)
    {
        position = towards;
        fresh = false;
    }

    if (position == 0 && towards == 0)
        return;   // playing: the chain's output as it is

    if (position == fadeSamples && towards == fadeSamples)
    {
        for (int channel = 0; channel < channels; ++channel)
            std::copy_n (delayed.data() + (size_t) channel * (size_t) blockCapacity, numSamples, block.getChannelPointer ((size_t) channel));

        return;
    }

    const auto step = towards > position ? 1 : -1;
    int end = position;

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* dry = delayed.data() + (size_t) channel * (size_t) blockCapacity;
        auto* out = block.getChannelPointer ((size_t) channel);
        auto at = position;

        for (int i = 0; i < numSamples; ++i)
        {
            if (at != towards)
                at += step;

            if (at == fadeSamples)
                out[i] = dry[i];
            else if (at > 0)
            {
                const auto weight = fadeShape ((float) at / (float) fadeSamples);
                out[i] = out[i] * (1.0f - weight) + dry[i] * weight;
            }
        }

        end = at;
    }

    position = end;
}

} // namespace bk
