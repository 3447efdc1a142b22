#pragma once

#include "dsp/Simd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** The 48-bit linear congruential generator of drand48: uniform draws in
    [0, 1), reproducible from a seed. */
struct TapeRandom
{
    static constexpr std::uint64_t mask = (std::uint64_t (1) << 48) - 1;

    /** Restarts from `seed` (its low 48 bits). */
    void seed (std::uint64_t seed) noexcept { state = seed & mask; }

    double next() noexcept
    {
        state = (state * 25214903917ull + 11ull) & mask;
        return (double) (state >> 16) * 0x1.0p-32;
    }

    /** Moves on by `count` draws at once, in closed form: the state that many
        calls of next() would leave, in about log2 (count) steps. */
    void skip (std::uint64_t count) noexcept
    {
        // x -> a x + c, composed with itself by squaring: (a, c) o (a, c) = (a a, a c + c).
        std::uint64_t multiplier = 1, increment = 0, stepMultiplier = 25214903917ull, stepIncrement = 11ull;

        for (; count != 0; count >>= 1)
        {
            if ((count & 1) != 0)
            {
                multiplier *= stepMultiplier;
                increment = increment * stepMultiplier + stepIncrement;
            }

            stepIncrement *= stepMultiplier + 1;
            stepMultiplier *= stepMultiplier;
        }

        // Arithmetic modulo 2^64 keeps the low 48 bits right.
        state = (state * multiplier + increment) & mask;
    }

    std::uint64_t state = 0;
};

/** The "Fuzz" hiss: one random draw per sample sets a level in decibels
    between -80 dB and the Fuzz setting, and with FuzzSmooth a peak envelope
    of the input (2 ms attack, 35 ms release, full above about -42 dBFS)
    scales that span, so the hiss swells with the signal. Each channel draws
    from a generator of its own, so the hiss does not depend on how the host
    cuts the audio into blocks. */
class TapeHiss
{
public:
    void prepare (double sampleRate, int numChannels, int maximumBlockSize);

    /** Restarts the draws from `seed` and forgets the input's envelope. */
    void reset (std::uint64_t seed) noexcept;

    /** Restarts the draws: channel 0 from `state`, every other channel from
        channelStateFor (state, channel). */
    void setRandomState (std::uint64_t state) noexcept;

    /** The generator state of `channel` that setRandomState (state) sets. */
    static std::uint64_t channelStateFor (std::uint64_t state, int channel) noexcept;

    /** Follows one channel's input; call for every channel of a block
        before `make`. */
    void follow (int channel, const float* input, int numSamples) noexcept;

    /** One block of hiss for `channel` into `hiss`: `fuzz` holds the Fuzz
        setting (normalised, 0 for -80 dB to 1 for -12 dB) per sample. */
    void make (int channel, const float* fuzz, bool followInput, double* hiss, int numSamples) noexcept;

    /** Moves every channel's draws on by `numSamples`, as that many samples
        of `make` would; what the input's envelope follower holds stays. */
    void advance (std::uint64_t numSamples) noexcept
    {
        for (auto& random : randoms)
            random.skip (numSamples);
    }

    size_t getAllocatedBytes() const noexcept { return envelopes.size() * sizeof (float); }

private:
    std::vector<TapeRandom> randoms;  // per channel
    std::vector<float> levels;      // the envelope follower's level per channel
    std::vector<float> envelopes;   // the envelope of each channel's last block
    int blockCapacity = 0;
    float attack = 0.0f, release = 0.0f;
    simd::Isa isa = simd::Isa::sse2;   // the loops' instruction set, chosen at prepare
};
