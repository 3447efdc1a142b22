#pragma once

#include <cstddef>
#include <vector>

/** Linear-phase 2x and 4x oversampling: one or two cascaded half-band FIR
    stages, each up- and down-sampling with the same filter in polyphase form.

    The filters are Kaiser-windowed half-band sinc filters, whose every second
    tap is zero, so each direction of a stage costs one symmetric FIR of half
    the length at the lower rate plus a plain delay. The first stage passes
    up to 0.4167 of the base rate flat (20 kHz at 48 kHz, within 0.0001 dB)
    and stops from 0.5833 (28 kHz) by 99 dB; the second, which only has to
    keep the first stage's images away, passes up to 0.5833 and stops from
    1.4167 by 101 dB. A linear phase keeps the oversampled path a pure delay
    of the base-rate path, so that the latency a host compensates is exact;
    the whole-sample latency is 39 samples at 2x and 48 at 4x (the second
    stage is padded by one sample at 2x to a whole number of base samples).

    The loops run four outputs at a time on SSE2 vectors where SSE2 exists;
    the plain loop does the same arithmetic in the same order elsewhere. */
class HalfBandOversampler
{
public:
    /** Sizes every buffer for `factor` (1, 2 or 4) and clears the history. */
    void prepare (int factor, int numChannels, int maximumBlockSize);

    /** Forgets every past sample. */
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }

    /** Whole samples at the base rate by which downsample's output lags upsample's input. */
    int getLatencySamples() const noexcept { return latency; }

    /** The latency of a factor, without preparing one. */
    static int latencyFor (int factor) noexcept;

    /** Upsamples `numSamples` of each channel; returns the channels at the
        higher rate, `numSamples * factor` each, to process in place. With a
        factor of 1 the input is copied. */
    float* const* upsample (const float* const* input, int numChannels, int numSamples) noexcept;

    /** Downsamples the channels that upsample returned into `output`. */
    void downsample (float* const* output, int numChannels, int numSamples) noexcept;

    /** Bytes of memory sized by the last prepare. */
    std::size_t getAllocatedBytes() const noexcept;

    /** One half-band stage: the nonzero taps of the even phase (symmetric) and
        its half-length K; the odd phase is the centre tap 0.5, a delay. */
    struct Design
    {
        int halfLength;      // K: the filter has 4K - 1 taps, 2K of them in the even phase
        double beta;         // Kaiser window shape
    };

    static constexpr Design firstStage { 20, 10.0 }, secondStage { 9, 10.5 };

    /** The even-phase taps of a design, summing to 0.5. */
    static std::vector<float> evenTaps (Design design);

private:
    struct Stage
    {
        void prepare (Design, int numChannels, int maximumInputSamples);
        void reset() noexcept;

        /** input: n samples; output: 2n samples. */
        void up (int channel, const float* input, float* output, int numSamples) noexcept;
        /** input: 2n samples; output: n samples. */
        void down (int channel, const float* input, float* output, int numSamples) noexcept;

        int halfLength = 0, numTaps = 0, stride = 0;
        std::vector<float> upTaps, downTaps;               // 2 h[2j] and h[2j]
        std::vector<float> upLine, evenLine, oddLine;      // per channel: history then one block
        std::vector<float> scratch;                        // one block of even outputs
    };

    int factor = 1, latency = 0, maximumBlock = 0, numChannelsPrepared = 0;
    Stage first, second;
    std::vector<float> middle, high;                       // per channel: 2x and 4x blocks
    std::vector<float> padLine;                            // per channel: the one-sample pad at 2x
    std::vector<float*> highPointers;
};
