#pragma once

#include "dsp/TapeHiss.h"
#include "dsp/WarbleDepth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

/** The tape's pitch "Warble": a short delay line per channel whose length a
    randomly jittered sine moves.

    The oscillator ticks at a fixed rate of 48000 / 512 per second whatever
    the host's block size or sample rate: each tick draws u in [0, 1) per
    channel, advances the channel's phase by u^8 tick-seconds Speed 8 cycles
    and aims the depth at (sin (phase) / 2 + 1/2) Warble, which it approaches
    in a straight line over 50 ms, sample by sample. The line delays by
    1 + (L - 2) depth samples (L = 40 ms) through a third-order Lagrange read;
    at depth 0 it delays by exactly one sample. Channel 0 has its own phase,
    every other channel shares the second one; with the speed link on, every
    channel follows the second phase, moved by one draw per tick, so that
    all channels wobble as one. */
class WowLine
{
public:
    void prepare (double sampleRate, int numChannels, int maximumBlockSize);

    /** Empties the line, restarts the phases, the tick and the draws from `seed`. */
    void reset (std::uint64_t seed) noexcept;

    void setRandomState (std::uint64_t state) noexcept { random.seed (state); }

    /** Jumps every channel's depth to the oscillator's aim for this Warble. */
    void settle (float warble) noexcept;

    /** The depth of every channel for the next numSamples samples; Warble is
        normalised, `speeds` holds each channel's normalised Speed. */
    void modulate (int numSamples, float warble, const float* speeds, bool link) noexcept;

    /** Delays one channel's block in place with the depths of the last
        `modulate`, which must have covered numSamples. Call once per
        channel, then `advance`. */
    void process (int channel, float* samples, int numSamples) noexcept;

    /** The same with what comes before and after the line in one loop:
        the line takes before (samples[i], i) and samples[i] becomes
        after (line output, i). */
    template <typename Before, typename After>
    void processWith (int channel, float* samples, int numSamples, Before&& before, After&& after) noexcept;

    /** Moves the oscillator on by `numSamples` with no audio through the line:
        the same ticks, draws, phases and depths as `modulate` over as many
        samples, with no read of the line. */
    void advanceOscillator (int numSamples, float warble, const float* speeds, bool link) noexcept;

    /** Moves the write position on past a block that every channel has been through. */
    void advance (int numSamples) noexcept { writePosition += (std::uint32_t) numSamples; }

    /** The maximum delay in samples, 0.04 s at the prepared rate. */
    int getMaximumDelaySamples() const noexcept { return lineLength - 1; }

    /** The oscillator's phase of channel 0 (0) or of the others (1), in cycles. */
    double getPhase (int index) const noexcept { return phases[(size_t) index]; }

    /** Samples between two oscillator ticks at the prepared rate. */
    int getTickSamples() const noexcept { return tickSamples; }

    size_t getAllocatedBytes() const noexcept { return (ring.size() + depths.size()) * sizeof (float); }

    /** The ticks' fixed rate: as often as 512-sample blocks at 48 kHz. */
    static constexpr double tickSeconds = 512.0 / 48000.0;

    /** The line is read at between 1 / maximumReadSpeed and maximumReadSpeed
        times the tape speed (five semitones either way), reaching either in
        about readAccelerationSeconds: a step of Warble glides no faster, so
        that an echo through two tape stages stays within an octave. The
        wobble's own ramps are slower than that and pass as they are. */
    static constexpr double maximumReadSpeed = 1.3348398541700344;   // 2^(5/12)
    static constexpr double readAccelerationSeconds = 0.02;

private:
    void tick (float warble, const float* speeds, bool link) noexcept;
    float aim (int channel, float warble) const noexcept;

    TapeRandom random;
    std::array<double, 2> phases {};
    std::vector<WarbleDepth> depthFollowers;   // per channel: the depth's ramp and the tape following it
    std::vector<float> depths;            // per channel, one block
    std::vector<unsigned char> moving;    // per channel: whether the last block's depth was ever above 0
    std::vector<float> ring;              // per channel, a power of two
    int numChannels = 0, blockCapacity = 0, ringMask = 0, lineLength = 4;
    int tickSamples = 512, samplesUntilTick = 0;
    double sampleRate = 48000.0;
    std::uint32_t writePosition = 0;
};

template <typename Before, typename After>
void WowLine::processWith (int channel, float* samples, int numSamples, Before&& before, After&& after) noexcept
{
    auto* line = ring.data() + (size_t) channel * (size_t) (ringMask + 1);
    const auto mask = (std::uint32_t) ringMask;
    auto position = writePosition;

    if (! moving[(size_t) channel])
    {
        // Depth 0 all block long: exactly one sample of delay.
        for (int i = 0; i < numSamples; ++i, ++position)
        {
            const auto in = before (samples[i], i);
            samples[i] = after (line[(position - 1) & mask], i);
            line[position & mask] = in;
        }

        return;
    }

    const auto* depth = depths.data() + (size_t) channel * (size_t) blockCapacity;
    const auto maximumDelay = (float) getMaximumDelaySamples();
    const auto length = (std::uint32_t) lineLength;

    for (int i = 0; i < numSamples; ++i, ++position)
    {
        // Third-order Lagrange read at a delay of d samples, taken as a
        // whole part and a fraction in [1, 2): the taps lie 0 to 3 samples
        // beyond the whole part. Tap 0 is the position about to be written,
        // which still holds the sample of `length` ago.
        const auto delay = juce::jlimit (0.0f, maximumDelay, (maximumDelay - 2.0f) * depth[i] + 1.0f);
        auto whole = (std::uint32_t) (int) delay;
        auto fraction = delay - (float) (int) whole;

        if (whole >= 1)
        {
            fraction += 1.0f;
            --whole;
        }

        const auto tap = [&] (std::uint32_t offset) { return line[(position - offset) & mask]; };
        const auto value1 = tap (whole == 0 ? length : whole);
        const auto value2 = tap (whole + 1), value3 = tap (whole + 2), value4 = tap (whole + 3);

        const auto d1 = fraction - 1.f, d2 = fraction - 2.f, d3 = fraction - 3.f;
        const auto c1 = -d1 * d2 * d3 / 6.f;
        const auto c2 = d2 * d3 * 0.5f;
        const auto c3 = -d1 * d3 * 0.5f;
        const auto c4 = d1 * d2 / 6.f;

        const auto in = before (samples[i], i);
        samples[i] = after (value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4), i);
        line[position & mask] = in;
    }
}
