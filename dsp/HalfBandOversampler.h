#pragma once

#include "dsp/Simd.h"

#include <cstddef>
#include <vector>

/** Linear-phase 2x and 4x oversampling around the averaged tape curve
    (AntiderivativeCurve): half-band FIR stages up, and on the way down a
    half-band stage from 4x to 2x and a steeper low-pass from 2x to the base
    rate, all in polyphase form.

    There are two sets of filters, one per family of rates: rates near 48 kHz
    times a power of two (48, 96, 192, 384 kHz) and rates near 44.1 kHz
    times one (22.05, 44.1, 88.2, 176.4 kHz). A rate in neither takes the set
    of the family whose nearest member is fewer octaves away (32 kHz is 0.42
    octaves above 24 kHz and 0.46 under 44.1 kHz: the 48 kHz set). Both sets keep
    the top of the audio band: what fits at 48 kHz (20 kHz at 0.42 of the
    rate) would leave 20 kHz at 44.1 kHz (0.45) in the transition bands.

    The half-band filters are Kaiser-windowed half-band sinc filters, whose
    every second tap is zero, so each direction of a stage costs one symmetric
    FIR of half the length at the lower rate plus a plain delay. The 4x path's
    first upsampler passes up to 0.4167 of the base rate flat (20 kHz at
    48 kHz, within 0.0001 dB) and stops from 0.5833 (28 kHz) by 99 dB; in the
    44.1 kHz set it is longer, flat to 0.4535 (20 kHz) and stopping from
    0.5465 (24.1 kHz) by 99 dB. The second, which only has to keep the first
    stage's images away, passes up to 0.5833 and stops from 1.4167 by 101 dB,
    both ways, in either set.

    A half-band filter is 6 dB down at the base Nyquist, so on the way down it
    would pass what the curve makes between 24 and 28 kHz folded to 20-24 kHz.
    The last step down is instead a linear-phase low-pass (a weighted
    least-squares design, bench/decimator-design.py) that stops from 0.5 of
    the base rate and, with the rest of the path before it (the averaged
    curve's linear part above all), is flat to 0.38 (18.2 kHz at 48 kHz):
    it lifts the treble the curve's averaging takes. For the 4x path 95 taps,
    within 0.0005 dB and stopping by 98 dB; each output is its even-phase FIR
    over the even samples plus its odd-phase FIR over the odd ones. The
    44.1 kHz set's are longer for the narrower band between 20 kHz and the
    base Nyquist: with the rest of the path flat to 0.41 (18.1 kHz), 20 kHz
    within 3 dB, and 155 taps stopping by 100 dB at 4x, 119 by 75 dB at 2x.

    The 2x path, whose curve aliases far more than either filter lets
    through, takes shorter filters at about a third less cost: an upsampler
    stopping by 75 dB (within 0.0015 dB to 20 kHz at 48 kHz, 0.5 dB down at
    20 kHz at 44.1 kHz, which its low-pass makes up for) and a low-pass of
    71 taps at 48 kHz, with the curve within 0.003 dB to 18.2 kHz, stopping
    by 70 dB. 20 kHz is 1.2 to 1.4 dB down on either path at 48 kHz.

    A linear phase keeps the oversampled path a pure delay of the base-rate
    path, so that the latency a host compensates is exact; with the curve's
    own delay the whole-sample latency of the 48 kHz set is 33 samples at 2x
    (14.5 up, 1 in the curve, 17.5 down) and 52 at 4x (19.5 up, 9 in the
    second stage both ways with the curve's half sample, 23.5 down); that
    of the 44.1 kHz set is 45 at 2x (14.5, 1, 29.5) and 82 at 4x (34.5, 9,
    38.5).

    The loops run sixteen, eight or four outputs at a time on SSE2 vectors
    where SSE2 exists, and thirty-two or eight at a time on AVX vectors where
    the processor has AVX (chosen at prepare); the plain loop does the same
    arithmetic in the same order elsewhere, so every path gives the same bits. */
class HalfBandOversampler
{
public:
    /** Which set of filters a rate takes. */
    enum class RateFamily { of48kHz, of44kHz };

    /** The family whose nearest member (the rate times a power of two) is
        fewer octaves from `sampleRate`; the 48 kHz one for a tie or a rate
        that is not positive. */
    static RateFamily familyOf (double sampleRate) noexcept;

    /** Sizes every buffer for `factor` (1, 2 or 4) with the filters of the
        family of `sampleRate`, and clears the history. */
    void prepare (int factor, int numChannels, int maximumBlockSize, double sampleRate);

    /** Forgets every past sample. */
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }
    RateFamily getFamily() const noexcept { return family; }

    /** Whole samples at the base rate by which downsample's output lags
        upsample's input, with the averaged curve in between. */
    int getLatencySamples() const noexcept { return latency; }

    /** The latency of a factor with a family's filters, without preparing one. */
    static int latencyFor (int factor, RateFamily family) noexcept;

    /** Upsamples `numSamples` of each channel; returns the channels at the
        higher rate, `numSamples * factor` each, to process in place. With a
        factor of 1 the input is copied. */
    float* const* upsample (const float* const* input, int numChannels, int numSamples) noexcept;

    /** Downsamples the channels that upsample returned into `output`. */
    void downsample (float* const* output, int numChannels, int numSamples) noexcept;

    /** A symmetric FIR over a block: out[m] = sum of taps[j] x[m - j]. */
    using Fir = void (*) (const float* x, const float* taps, int numTaps, float* out, int numSamples) noexcept;

    /** Bytes of memory sized by the last prepare. */
    std::size_t getAllocatedBytes() const noexcept;

    /** One half-band stage: the nonzero taps of the even phase (symmetric) and
        its half-length K; the odd phase is the centre tap 0.5, a delay. */
    struct Design
    {
        int halfLength;      // K: the filter has 4K - 1 taps, 2K of them in the even phase
        double beta;         // Kaiser window shape
    };

    /** The 4x path's two stages, and the 2x path's one, of one family. */
    struct Stages
    {
        Design first, second, at2x;
    };

    static constexpr Stages stagesAt48kHz { { 20, 10.0 }, { 9, 10.5 }, { 15, 7.5 } };
    static constexpr Stages stagesAt44kHz { { 35, 10.0 }, { 9, 10.5 }, { 15, 7.5 } };

    static constexpr const Stages& stagesOf (RateFamily familyToUse) noexcept
    {
        return familyToUse == RateFamily::of44kHz ? stagesAt44kHz : stagesAt48kHz;
    }

    /** The even-phase taps of a design, summing to 0.5. */
    static std::vector<float> evenTaps (Design design);

    /** The taps of the last step down, from 2x to the base rate, of the
        path of `factor` (2 or 4) in a family: an odd number, symmetric,
        summing to 1. */
    static std::vector<float> decimatorTaps (int factor, RateFamily family);

private:
    struct Stage
    {
        void prepare (Design, int numChannels, int maximumInputSamples, bool downToo);
        void reset() noexcept;

        /** input: n samples; output: 2n samples. */
        void up (int channel, const float* input, float* output, int numSamples) noexcept;
        /** input: 2n samples; output: n samples. */
        void down (int channel, const float* input, float* output, int numSamples) noexcept;

        Fir fir = nullptr;                                 // the widest loop the processor runs
        int halfLength = 0, numTaps = 0, stride = 0;
        std::vector<float> upTaps, downTaps;               // 2 h[2j] and h[2j]
        std::vector<float> upLine, evenLine, oddLine;      // per channel: history then one block
        std::vector<float> scratch;                        // one block of even outputs
    };

    /** The last step down: input 2n samples at 2x, output n. */
    struct Decimator
    {
        void prepare (int factor, RateFamily family, int numChannels, int maximumOutputSamples);
        void reset() noexcept;
        void down (int channel, const float* input, float* output, int numSamples) noexcept;

        Fir fir = nullptr;
        int evenCount = 0, oddCount = 0, stride = 0;
        std::vector<float> evenTaps, oddTaps;              // h[2j] and h[2j + 1]
        std::vector<float> evenLine, oddLine;              // per channel: history then one block
        std::vector<float> scratch;                        // one block of odd-phase sums
    };

    int factor = 1, latency = 0, maximumBlock = 0, numChannelsPrepared = 0;
    simd::Isa isa = simd::Isa::sse2;   // the copying loops' instruction set, chosen at prepare
    RateFamily family = RateFamily::of48kHz;
    Stage first, second;
    Decimator last;
    std::vector<float> middle, high;                       // per channel: 2x and 4x blocks
    std::vector<float*> highPointers;
};
