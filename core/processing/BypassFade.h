#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace bk
{

/** The host's bypass, without a click and without moving the sound in time.

    The chain keeps running while bypassed (its echo line and filters follow
    the input as if nothing happened, so switching back resumes exactly where
    an unbypassed render would be); what the host hears fades over
    `fadeSeconds` between the chain's output and the input delayed by the
    chain's latency, because a host compensates that latency whether the
    plug-in is bypassed or not. Fully bypassed, the output is the delayed
    input, sample for sample; not bypassed and not fading, the chain's output
    is left untouched.

    Per piece of audio: capture() before the chain processes the block in
    place, apply() after. setBypassed() may be called from any thread. */
class BypassFade
{
public:
    /** Sizes the delay for delays up to longestDelay samples and blocks up to
        maximumBlockSize; empties it. The first piece after it starts bypassed
        or not as the host asks then, without a fade. */
    void prepare (double sampleRate, int numChannels, int maximumBlockSize, int longestDelay);

    void setBypassed (bool shouldBeBypassed) noexcept { bypassed.store (shouldBeBypassed, std::memory_order_relaxed); }
    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    /** Records the block's input (non-finite samples as silence) and works out
        its delayed copy at `delaySamples`. A new delay glides over the fade
        while the delayed input is heard. */
    void capture (const juce::dsp::AudioBlock<float>& input, int delaySamples) noexcept;

    /** Fades the chain's output in `block` towards or away from the delayed
        input of the last capture, which covered the same samples. */
    void apply (juce::dsp::AudioBlock<float>& block) noexcept;

    /** True once the fade to the delayed input is complete. */
    bool isFullyBypassed() const noexcept { return position == fadeSamples; }

    /** Samples of the fade at the prepared rate. */
    int getFadeSamples() const noexcept { return fadeSamples; }

    static constexpr double fadeSeconds = 0.005;

private:
    float read (const float* line, std::uint32_t at, int samplesBack) const noexcept
    {
        return line[(at - (std::uint32_t) samplesBack) & ringMask];
    }

    std::atomic<bool> bypassed { false };
    std::vector<float> ring, delayed;   // per channel: ringMask + 1 and blockCapacity samples
    std::uint32_t ringMask = 0, writePosition = 0;
    int numChannels = 0, blockCapacity = 0, longest = 0;
    int fadeSamples = 1, position = 0;
    int delay = 0, previousDelay = 0, delayGlide = 0;
    bool fresh = true;   // no piece since the prepare
};

} // namespace bk
