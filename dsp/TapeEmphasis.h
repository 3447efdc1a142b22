#pragma once

#include "dsp/Simd.h"

#include <array>
#include <vector>

/** The tape stage's treble emphasis: a pre-emphasis before the saturation
    curve and the exact inverse de-emphasis after it, as tape machines boost
    the treble on the way to the tape and cut it on the way back.

    Each is two identical first-order shelving sections y = x + a h(x), with
    h a first-order high-pass at 2 kHz (bilinear, unity at Nyquist). The
    pre-emphasis lifts the treble by (1 + a)^2 = 1 + 1.2 e, for an emphasis
    amount e per sample, at 12 dB per octave from about 2 kHz, so a loud
    treble drives the curve harder than the bass. Every section's gain is at
    least 1 at every frequency (the high-pass has a real part of at least 0),
    so the de-emphasis never lifts any frequency: a linear curve leaves the
    signal as it was, and whatever the curve adds is never made louder.

    Stereo runs two channels in the lanes of one SSE2 vector where SSE2
    exists; the plain loop computes the same for one channel, and for the
    other targets. */
class TapeEmphasis
{
public:
    /** The state of one channel: both sections' last input and high-pass
        output, for each direction. */
    struct ChannelState
    {
        float preInput[2] {}, preHighPass[2] {};
        float deInput[2] {}, deHighPass[2] {};
    };

    /** The high-pass coefficients: h = gain (x - x1) + pole h1. */
    struct Coefficients
    {
        float gain = 1.0f, pole = 0.0f;
    };

    static Coefficients coefficientsFor (double sampleRate) noexcept;

    /** The shelving amount a of both sections for an emphasis amount e. */
    static float sectionAmount (float emphasis) noexcept;

    void prepare (double sampleRate, int numChannels);

    /** Zeroes every state: the filters remember no audio. */
    void reset() noexcept;

    /** Takes over the pre-emphasis memory of `other`, prepared alike. */
    void copyPreEmphasisFrom (const TapeEmphasis& other) noexcept;

    /** Pre-emphasis of every channel in place, with the sections' amount
        amounts[i] at sample i. */
    void emphasise (float* const* channels, int numChannels, int numSamples, const float* amounts) noexcept;

    /** The exact inverse of emphasise for the same amounts. */
    void deEmphasise (float* const* channels, int numChannels, int numSamples, const float* amounts) noexcept;

    // The loops themselves, public so that a test can hold the vector code
    // to the plain one.
    static void emphasiseOne (float* samples, ChannelState& state, Coefficients, const float* amounts, int numSamples) noexcept;
    static void deEmphasiseOne (float* samples, ChannelState& state, Coefficients, const float* amounts, int numSamples) noexcept;

    /** Whether the pair loops run on vectors here (else they run the plain loop twice). */
    static bool hasVectorPairs() noexcept;
    static void emphasisePair (float* left, float* right, ChannelState& leftState, ChannelState& rightState,
                               Coefficients, const float* amounts, int numSamples) noexcept;
    static void deEmphasisePair (float* left, float* right, ChannelState& leftState, ChannelState& rightState,
                                 Coefficients, const float* amounts, int numSamples) noexcept;

    static constexpr double cornerHz = 2000.0;

private:
    Coefficients coefficients;
    std::vector<ChannelState> states;
    simd::Isa isa = simd::Isa::sse2;   // the loops' instruction set, chosen at prepare
};
