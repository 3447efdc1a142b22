#pragma once

#include "display/SpectrumFrame.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>
#include <vector>

namespace Display
{

namespace reassignment
{
    constexpr int order = 12;
    constexpr int size = 1 << order;        // N
    constexpr int bins = size / 2 + 1;      // records per frame
    constexpr float centre = size / 2;      // sample at the frame's centre
    constexpr float scale = 1.0f / size;

    using Spectrum = std::vector<std::complex<float>>;

    /** The three analysis windows: a symmetric Hann window h, its derivative dh
        with respect to the sample index, and the time-ramped i·h[i]. */
    struct Windows
    {
        Windows();

        std::vector<float> h, dh, th;
    };

    /** Fills one record per bin, for bins 0 … numBins − 1, from the spectra of
        the h, dh and th windows: the bin's value scaled by 1/N and its
        reassigned frequency and time offsets. A bin without energy gets zero
        offsets; a NaN gives NaN ones. Records from numBins on stay as they are. */
    void computeRecords (const Spectrum& xh, const Spectrum& xdh, const Spectrum& xth, SpectrumFrame& output,
                         int numBins = bins) noexcept;

    /** Keeps the shared FFT library (FFTW, where the build uses it) loaded for
        the rest of the process. FFTW caches its plans in its own globals and
        never frees them: unloaded together with the plug-in, it would drop
        that memory on every load and unload of the module. Kept loaded, the
        next load plans from the same cache. */
    void keepFftLibraryLoaded();
}

/** Frequency- and time-reassigned spectrum of one 4096-sample frame.

    `RealFFT` is constructed from the FFT order and provides JUCE's
    `performRealOnlyForwardTransform (float*, bool)`: in place in a buffer of 2N
    floats, unscaled, bin k as interleaved real and imaginary parts at 2k and
    2k + 1. The spectra are kept in the packed layout: entry 0 holds DC (real)
    and Nyquist (imaginary), entries 1 … N/2 − 1 the bins, entry N/2 stays 0. */
template <typename RealFFT>
class BasicReassignedAnalyser
{
public:
    static constexpr int N = reassignment::size;
    static constexpr int bins = reassignment::bins;

    BasicReassignedAnalyser()
        : fft ((reassignment::keepFftLibraryLoaded(), reassignment::order))
    {
    }

    /** Analyses N samples from `input` into `output`: its records 0 …
        numBins − 1 (all by default); the rest stay as they are. */
    void analyse (const float* input, SpectrumFrame& output, int numBins = bins) noexcept
    {
        numBins = juce::jlimit (0, bins, numBins);
        transform (input, windows.h, spectra[0], numBins);
        transform (input, windows.dh, spectra[1], numBins);
        transform (input, windows.th, spectra[2], numBins);
        reassignment::computeRecords (spectra[0], spectra[1], spectra[2], output, numBins);
    }

private:
    void transform (const float* input, const std::vector<float>& window, reassignment::Spectrum& spectrum,
                    int numBins) noexcept
    {
        auto* data = scratch.data();
        juce::FloatVectorOperations::multiply (data, input, window.data(), N);
        fft.performRealOnlyForwardTransform (data, true);

        spectrum[0] = { data[0], data[N] };

        for (int k = 1; k < std::min (numBins, N / 2); ++k)
            spectrum[(size_t) k] = { data[2 * k], data[2 * k + 1] };
    }

    RealFFT fft;
    std::vector<float> scratch = std::vector<float> (2 * N);
    const reassignment::Windows windows;
    reassignment::Spectrum spectra[3] = { reassignment::Spectrum (bins), reassignment::Spectrum (bins), reassignment::Spectrum (bins) };
};

/** The analyser on juce::dsp::FFT (FFTW in this build). */
using ReassignedAnalyser = BasicReassignedAnalyser<juce::dsp::FFT>;

} // namespace Display
