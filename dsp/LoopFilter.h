#pragma once

#include "core/RealtimeAnnotations.h"

#include <vector>

/** The echo path's low cut and high cut: a 12 dB per octave high-pass and
    low-pass (Butterworth, Q = 1/sqrt 2) per channel, as trapezoidal
    state-variable filters, which stay stable at every cutoff and rate. Run in
    the line's feedback path, every repeat passes them once more, so each is
    thinner and darker than the one before.

    Each cutoff glides to its target along a logarithmic path (time constant
    glideSeconds), so that automation does not zip; the path is computed
    every controlSamples samples and the filter coefficient follows it in
    straight lines in between. At its "off" value (low
    cut lowCutOffHz, high cut highCutOffHz) a filter is skipped and the
    signal passes exactly as it came. A filter switched on by moving its
    cutoff fades in from the plain signal over fadeSeconds while its cutoff
    starts gliding from the off value; one whose cutoff has glided back to
    off fades out over the same time before it is skipped again. */
class LoopFilter
{
public:
    static constexpr float lowCutOffHz = 20.0f, lowCutMaximumHz = 1000.0f;
    static constexpr float highCutMinimumHz = 1000.0f, highCutOffHz = 20000.0f;
    static constexpr double glideSeconds = 0.02;
    static constexpr double fadeSeconds = 0.01;

    /** While gliding, the cutoff's path is computed this often (samples). */
    static constexpr int controlSamples = 16;

    void prepare (double sampleRate, int numChannels);

    /** Forgets every channel's audio and jumps both cutoffs to their targets. */
    void reset() noexcept;

    /** The targets, clamped to their ranges (low cut 20 Hz to 1 kHz, high
        cut 1 to 20 kHz); the cutoffs glide there. */
    void setCutoffs (float lowCutHz, float highCutHz) noexcept;

    /** Filters numChannels channels of numSamples in place. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept VENDREL_NONBLOCKING;

    /** Whether both filters are skipped: the path passes unchanged. */
    bool isBypassed() const noexcept;

    /** The current (gliding) cutoffs in Hz. */
    float getLowCutHz() const noexcept { return (float) low.currentHz; }
    float getHighCutHz() const noexcept { return (float) high.currentHz; }

    struct ChannelState
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

private:
    /** One filter's glide, fade and per-channel states. */
    struct Section
    {
        double offHz = 0.0, minimumHz = 0.0, maximumHz = 0.0;
        double currentHz = 0.0, targetHz = 0.0;
        float mix = 0.0f;              // 0: skipped, 1: fully filtered
        float g = 0.0f, k = 1.41421356f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        std::vector<ChannelState> states;

        bool isIdle() const noexcept { return mix == 0.0f && currentHz == offHz && targetHz == offHz; }
    };

    static ChannelState settled (ChannelState) noexcept;
    double gFor (double hz) const noexcept;
    void updateCoefficients (Section&) const noexcept;
    static void setG (Section&, float g) noexcept;
    void glide (Section&, int numSamples) noexcept;
    template <bool highPass>
    void processSection (Section&, float* const* channels, int numChannels, int numSamples) noexcept;

    double sampleRate = 48000.0;
    double glideCoefficient = 0.0;
    float fadeStep = 1.0f;
    Section low, high;
};
