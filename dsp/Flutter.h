#pragma once

#include "core/RealtimeAnnotations.h"

#include <array>
#include <cstdint>
#include <vector>

/** The tape's flutter: the fast speed variation of a transport (capstan,
    pinch roller, guides), apart from Warble's slow wow.

    Measured transports show a few lines between 4 and 20 Hz whose size and
    pitch wander; so this is a sum of numPartials sines at partialHz, of
    relative sizes partialWeights, each size drifting by up to
    amplitudeDrift and each rate by up to rateDrift, towards random targets
    drawn every driftSeconds (a raised-cosine glide between draws). The
    output is a delay offset in samples (zero on average; positive is later)
    whose slope is the speed deviation: read a line at the base delay plus
    the offset and a tone's pitch follows the flutter.

    The drift and the sizes are updated every tickSeconds (the sines
    themselves run per sample as rotating phasors), counted across blocks,
    so the output does not depend on the block size. Everything is drawn
    from the seed given to reset: the same seed gives the same flutter.
    Each channel has its own draws; linked channels all follow channel 0's,
    gliding onto it over linkSeconds when the link is switched on, and
    drifting apart from it, without a jump, when it is switched off. */
class Flutter
{
public:
    static constexpr int numPartials = 4;
    static constexpr std::array<double, numPartials> partialHz { 4.8, 7.7, 11.9, 17.3 };
    static constexpr std::array<double, numPartials> partialWeights { 1.0, 0.6, 0.4, 0.25 };
    static constexpr double amplitudeDrift = 0.35, rateDrift = 0.04;
    static constexpr double driftSeconds = 0.6;
    static constexpr double tickSeconds = 0.001;
    static constexpr double linkSeconds = 0.05;

    /** The peak speed deviation of the largest partial at depth 1, as a
        fraction of the speed; chosen so that depth 1 reads about 0.3 %
        weighted peak wow and flutter. */
    static constexpr double fullDepthDeviation = 0.002;

    void prepare (double sampleRate, int numChannels);

    /** Restarts every partial and the drift from `seed`. */
    void reset (std::uint64_t seed) noexcept;

    /** Writes the delay offsets of the next numSamples samples for every
        channel. `depth` is 0 to 1 and glides over a tick. */
    void process (float* const* offsets, int numChannels, int numSamples, float depth, bool linked) noexcept VENDREL_NONBLOCKING;

    /** The largest offset either way at depth 1, in samples: a line read at
        a base delay at least this long never reads ahead of its input. */
    double getMaximumOffsetSamples() const noexcept { return maximumOffset; }

private:
    struct Partial
    {
        double re = 1.0, im = 0.0;          // the phasor, |z| = 1
        double rotationRe = 1.0, rotationIm = 0.0;
        double size = 0.0, sizeStep = 0.0;  // offset amplitude in samples
        double amplitudeFrom = 0.0, amplitudeTo = 0.0;
        double rateFrom = 0.0, rateTo = 0.0;
    };

    struct Voice
    {
        std::array<Partial, numPartials> partials;
        std::uint64_t random = 0;
        double driftPosition = 0.0;     // 0 to 1 between two draws
    };

    static double nextBipolar (std::uint64_t& state) noexcept;
    void startVoice (Voice&, std::uint64_t seed) noexcept;
    void tick (Voice&, float depth) noexcept;

    double sampleRate = 48000.0;
    int tickSamples = 48, tickRemaining = 0;
    double driftStep = 0.0;
    float linkMix = 0.0f, linkStep = 1.0f;
    bool justReset = true;
    double maximumOffset = 0.0;
    std::vector<Voice> voices;
};
