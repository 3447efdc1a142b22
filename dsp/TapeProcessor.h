#pragma once

#include "dsp/AntiderivativeCurve.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/LaggingFeedback.h"
#include "dsp/Simd.h"
#include "core/processing/ProcessBlock.h"
#include "core/processing/ProcessSpec.h"
#include "dsp/TapeEmphasis.h"
#include "dsp/TapeHiss.h"
#include "dsp/TapeSettings.h"
#include "dsp/WowLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

/** The tape stage: pre-emphasis, a style-dependent saturation curve and the
    matching de-emphasis, the "Smear" low-pass, pitch "Warble" from a short
    modulated delay line, and "Fuzz" hiss that can follow the input's
    envelope, closed by a DC blocker. It knows no host parameters: each block
    comes with a TapeSettings, which the owner reads from the parameters.
    The plug-in runs two: one on the echoes inside the feedback loop (its
    hiss off), one on the output, both with the same settings.

    Drive, Smear and Fuzz glide to a new setting over 50 ms, sample by
    sample; a new Style crossfades from the old curve to the new one over
    5 ms.

    "Oversampling" runs the curve, the only part that is not linear, at 2 or
    4 times the rate, between linear-phase half-band filters, so that its
    harmonics above half the rate are filtered out instead of folding back
    into the audio. There each output is the curve's average over the
    steps either side of a sample, weighted by a triangle, along lines
    bowed as the signal bows between samples (AntiderivativeCurve), which
    weakens the harmonics that would still fold at the higher rate. Emphasis, hiss,
    Smear and the line stay at the base rate (linear, they make no
    harmonics), so every setting sounds alike but for the aliases and a
    whole-sample delay. A new setting starts its path,
    lets it fill for `switchWarmUpSeconds`, then crossfades to it over
    `switchFadeSeconds`. */
class TapeProcessor : public LaggingFeedback
{
public:
    using Style = TapeStyle;

    TapeProcessor();
    ~TapeProcessor() override;

    /** Sizes and resets everything for `spec`, then settles on `settings`. */
    void prepare (const bk::ProcessSpec& spec, const TapeSettings& settings);

    /** Processes `block` in place, gliding towards `settings`. */
    void process (bk::ProcessBlock<float>& block, const TapeSettings& settings) noexcept;

    /** The settings of the pieces that follow, for a stage run by an echo
        loop through beginPiece() and processPiece(). */
    void setSettings (const TapeSettings& settings) noexcept { current = settings; }

    Lags beginPiece() noexcept override;
    void processPiece (bk::ProcessBlock<float>& block, const float* const* incoming) noexcept override;

    /** The delay of the path that is playing, in samples. */
    int getLatency() const noexcept { return latencyOfPath (activePath); }

    /** The delay a setting adds, in samples at `sampleRate` (the same for
        every rate of a family of oversampling filters). */
    static int latencyFor (TapeOversampling setting, double sampleRate) noexcept;

    /** The delay of the whole stage at a setting, in samples, as prepared:
        its oversampler's, and the wow line's one sample at depth 0. The
        delay a host compensates for a stage at the end of the chain. */
    int getStageLatency (TapeOversampling setting) const noexcept;

    /** The same for the path that is playing. */
    int getStageLatency() const noexcept { return getStageLatency ((TapeOversampling) activePath); }

    static constexpr double switchWarmUpSeconds = 0.003, switchFadeSeconds = 0.01;

    /** Jumps every glide of the stage (Drive, Smear, Fuzz, the Style
        crossfade and the Warble depth) to what `settings` ask for, so that
        the next block sounds as it would a second later. The filters' memory
        of past audio is kept. */
    void settle (const TapeSettings& settings) noexcept;

    /** In place of `numSamples` of silence through a stage that holds none
        of its own: the hiss's draws and the Warble oscillator move on exactly
        as processing would move them, the glides, the Style crossfade and a
        switch of the oversampling as far. The filters keep what they hold. */
    void advanceIdle (int numSamples, const TapeSettings& settings) noexcept;

    /** Restarts the random draws from `state`: the hiss from its low 48 bits,
        the Warble oscillator from a number derived from it. A prepare
        restarts them from fixed seeds, so that a repeated render is the same. */
    void setRandomState (std::uint64_t state) noexcept;

    /** The Warble oscillator's generator state that setRandomState (state) sets. */
    static std::uint64_t warbleStateFor (std::uint64_t state) noexcept;

    /** The wow line's maximum delay in samples, 0.04 s at the prepared rate. */
    int getMaximumWobbleSamples() const noexcept { return wowLine.getMaximumDelaySamples(); }

    /** Corner frequency of the DC blocker that closes the stage. */
    static constexpr double dcBlockerHz = 5.0;

    /** Seconds of the Drive, Smear and Fuzz glides and of the Style crossfade. */
    static constexpr double glideSeconds = 0.05, styleFadeSeconds = 0.005;

    /** The Smear pole per sample: sqrt (0.999 s) at 48 kHz for a normalised
        Smear s; at other rates the pole whose -3 dB corner lies at the same
        frequency in hertz (or, where there is no corner below Nyquist, that
        pole raised to the power 48000 / rate, the same time constant). */
    static float smearPoleFor (float smear, double sampleRate) noexcept;

    /** Bytes of audio memory sized by the last prepare. */
    size_t getAllocatedBytes() const noexcept;

    /** Hiss on or off; the owner switches it off on the feedback-path
        instance. Without hiss the stage is taken to run inside the echo loop,
        and every curve is held to unity gain (no sample leaves it larger than
        it came in), so that below 100 % feedback every echo dies out. */
    bool noiseEnabled = true;

private:
    /** The smoothed values of one block, one per sample, and the emphasis amounts. */
    void fillGlides (int numSamples, bool& emphasisAtAll) noexcept;

    void curveChannel (float* samples, const float* drive, const float* weights, int numSamples) noexcept;

    /** The curve on every channel, through the resampler of path `pathIndex`. */
    void runCurves (int pathIndex, float* const* channels, int numChannels, int numSamples) noexcept;

    /** Crossfades the channels towards the incoming path's and ends the switch once faded. */
    void crossfadeSwitch (float* const* channels, int numChannels, int numSamples) noexcept;

    float emphasisFor (Style style, float drive, float smear) const noexcept;

    /** smearPoleFor at the prepared rate, kept from the last call while Smear stays. */
    float steadySmearPole (float smear) noexcept;

    int latencyOfPath (int index) const noexcept;
    void resetPath (int index) noexcept;

    /** Starts a switch to the oversampling `current` asks for, unless one is running or it plays already. */
    void startRequestedSwitch() noexcept;

    bk::ProcessSpec spec;
    TapeSettings current;   // of the pieces in progress

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveGlide, smearGlide, fuzzGlide;
    Style style = Style::A, fadeFrom = Style::A;
    int fadeSamples = 0, fadeRemaining = 0;

    TapeEmphasis emphasis, incomingEmphasis;
    bool emphasisRunning = false;
    // A switch that began in an echo loop starts the incoming read's
    // pre-emphasis from the current one's state, at its first piece.
    bool incomingEmphasisToCopy = false;

    // One resampler per setting. While switching, `incomingPath` is the one
    // being faded to, `switchPosition` samples into the switch.
    std::array<HalfBandOversampler, 3> paths;
    std::array<AntiderivativeCurve, 3> averagedCurves;   // the curve of paths 1 and 2
    int activePath = 0, incomingPath = -1, switchPosition = 0, switchWarmUp = 1, switchFade = 1;
    std::vector<float> incomingBuffer, highDrive, highWeights;
    std::vector<float*> incomingPointers;
    TapeHiss hiss;
    WowLine wowLine;

    // One block of per-sample values.
    std::vector<float> driveValues, smearPoles, fuzzValues, fadeWeights, emphasisAmounts, curveInput, fadeBuffer;
    std::vector<double> hissBuffer;   // per channel
    std::vector<float> speeds;
    std::vector<float*> channelPointers;
    float smearPole = 0.0f, steadyPole = 0.0f, steadyPoleSmear = 0.0f;
    bool steadyPoleValid = false;
    bool smearGliding = false, fading = false, driveSteady = true;

    std::vector<float> smearState;

    // First-order high-pass after everything else, so that neither the
    // asymmetric curves nor the always-positive hiss leave a DC offset to
    // build up in the echo loop: y = g (x - x1) + p y1.
    struct DcBlockerState { float input = 0.0f, output = 0.0f; };
    std::vector<DcBlockerState> dcBlockers;
    float dcBlockerGain = 1.0f, dcBlockerPole = 0.0f;

    simd::Isa isa = simd::Isa::sse2;   // the stage's own loops' instruction set, chosen at prepare
};
