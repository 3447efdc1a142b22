#pragma once

#include "dsp/Processor.h"
#include "dsp/SmootherBank.h"
#include "dsp/TapeParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The tape stage: style-dependent saturation with treble emphasis, the
    "Smear" low-pass, pitch "Warble" from a short modulated delay line at a
    randomly jittered "Speed", and "Fuzz" hiss that can follow the input's
    envelope. Two instances share the "Tape" parameters. */
class TapeProcessor : public bk::Processor
{
public:
    using Style = TapeStyle;

    TapeProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName);
    ~TapeProcessor() override;

    void prepare (const bk::ProcessSpec& spec) override;
    void process (bk::ProcessBlock<float>& block) override;

    /** Restarts the random generator from `state` (the low 48 bits are used),
        so that a test can reproduce the oscillator jitter and the hiss. */
    void setRandomState (std::uint64_t state) noexcept { randomState = state & randomMask; }

    /** The wow line's maximum delay in samples, 0.04 s at the prepared rate. */
    int getMaximumWobbleSamples() const noexcept { return wowLineLength - 1; }

    /** Corner frequency of the DC blocker that closes the stage. */
    static constexpr double dcBlockerHz = 5.0;

    /** Bytes of audio memory sized by the last prepare: wow line and scratch buffers. */
    size_t getAllocatedBytes() const noexcept;

    TapeParameters parameters;

private:
    static constexpr std::uint64_t randomMask = (std::uint64_t (1) << 48) - 1;

    /** One draw of the 48-bit generator of drand48, uniform in [0, 1). */
    double nextRandom() noexcept;

    /** One block of hiss for one channel into `hissBuffer`, one draw per
        sample: `envelope` (or 1 without FuzzSmooth) scales the Fuzz level in
        decibels. */
    void makeHiss (const float* envelope, int numSamples) noexcept;

    /** Saturation, Smear, wobble and hiss of one channel, with the curve and
        the hiss placement fixed for the whole block. */
    template <Style curve, bool hissBeforeCurve, bool hissAfterLine>
    void processChannel (int channel, float* samples, int numSamples) noexcept;

    /** Smear, wow line, hiss after the line and DC blocker over the curve's
        output in `curveBuffer`; `modulated` is false while the line is a
        plain one-sample delay for the whole block. */
    template <bool modulated, bool hissAfterLine>
    void runLine (int channel, float* samples, int numSamples) noexcept;

    std::array<std::atomic<double>, 2> lfoPhase {};   // cycles: entry 0 for channel 0, entry 1 for the others
    bk::ProcessSpec spec;
    std::uint64_t randomState = 0;

    // The wow line: a power-of-two ring per channel holding the last
    // wowLineLength + 1 samples at least. It reads like a third-order
    // Lagrange delay line of wowLineLength samples read before it is written,
    // whose newest position still holds the sample of wowLineLength ago.
    std::vector<float> wowRing;
    int wowRingMask = 0, wowLineLength = 4;
    std::uint32_t wowWritePosition = 0;
    bk::SmootherBank warbleSmoothers { 0.05f };
    std::vector<float> smearState;

    /** The treble emphasis: a two-pole ladder high-pass at 2 kHz, drive 2 and
        no resonance, computed as juce::dsp::LadderFilter<float> computes it
        (its cutoff glides up from 200 Hz over the first 50 ms after the first
        prepare), two channels at a time in vector lanes where SSE2 exists,
        and without per-sample calls. */
    struct Emphasis
    {
        void prepare (double sampleRate, int numChannels, int maximumBlockSize);

        /** samples[i] += gain * emphasis of samples[i], for every channel. */
        void addTo (juce::dsp::AudioBlock<float>& block, int numChannels, int numSamples, float gain) noexcept;

        template <bool gliding>
        void addTo (float* samples, std::array<float, 5>& state, int numSamples, float gain) const noexcept;

        /** The same for two channels at once, one in each lane of a vector,
            with the arithmetic of the one-channel version lane by lane. */
        template <bool gliding>
        void addToPair (float* left, float* right, std::array<float, 5>& leftState, std::array<float, 5>& rightState,
                        int numSamples, float gain) const noexcept;

        /** The ladder's tanh: 128 points over [-5, 5] read with linear
            interpolation, as juce::dsp::LookupTableTransform reads them. */
        struct Saturation
        {
            Saturation();

            float operator() (float x) const noexcept
            {
                // Clamped as jlimit clamps, except that NaN reads the first point.
                const auto clamped = x > -5.0f ? (x < 5.0f ? x : 5.0f) : -5.0f;
                const auto index = scaler * clamped + offset;
                const auto i = (int) index;
                const auto fraction = index - (float) i;
                return table[(size_t) i] + fraction * (table[(size_t) i + 1] - table[(size_t) i]);
            }

            std::array<float, 129> table {};   // the last point repeated once
            std::array<float, 256> pairs {};   // table[i] and table[i + 1] - table[i] side by side, for vector reads
            float scaler = 0.0f, offset = 0.0f;
        };

        Saturation saturation;
        juce::SmoothedValue<float> pole;   // exp (-2 pi cutoff / rate)
        std::vector<float> poleValues;     // per sample of a block while the cutoff glides
        std::vector<std::array<float, 5>> states;
        float drive = 2.0f, drive2 = 1.0f, gain = 1.0f, gain2 = 1.0f;
        bool prepared = false;
    };

    Emphasis emphasis;

    /** Peak envelope follower (2 ms attack, 35 ms release), computed as
        juce::dsp::BallisticsFilter<float> computes it. */
    struct EnvelopeFollower
    {
        void prepare (double sampleRate, int numChannels);
        void process (float* samples, int channel, int numSamples) noexcept;

        std::vector<float> levels;
        float attack = 0.0f, release = 0.0f;
    };

    EnvelopeFollower envelopeFollower;
    juce::AudioBuffer<float> envelopeBuffer;

    // Per-channel scratch of one block: the curve's output and the hiss.
    std::vector<float> curveBuffer;
    std::vector<double> hissBuffer;

    // First-order high-pass after everything else, so that neither the
    // asymmetric curves nor the always-positive hiss leave a DC offset to
    // build up in the echo loop: y = g (x - x1) + p y1.
    struct DcBlockerState { float input = 0.0f, output = 0.0f; };
    std::vector<DcBlockerState> dcBlockers;
    float dcBlockerGain = 1.0f, dcBlockerPole = 0.0f;

    // Per-block values shared by the channels of one process call.
    struct BlockValues
    {
        double drive = 0.0, curveScale = 1.0, fuzz = 0.0;
        float smearPole = 0.0f, maximumDelay = 0.0f;
        bool fuzzSmooth = false;
    };

    BlockValues blockValues;

public:
    /** Hiss on or off; the owner switches it off on the feedback-path instance. */
    bool noiseEnabled = true;
};
