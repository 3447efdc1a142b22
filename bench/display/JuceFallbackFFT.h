#pragma once

/*  JUCE's own FFT engine next to juce::dsp::FFT, which runs on FFTW in this
    build: JUCE's FFT sources compiled a second time, with FFTW switched off,
    into the namespace juce::fallbackfft. juce::fallbackfft::FFT has the
    interface of juce::dsp::FFT and always uses JUCE's fallback engine.

    This defines symbols: include it in one source file per program. */

#include <juce_dsp/juce_dsp.h>

namespace juce::fallbackfft
{
    template <typename Type>
    using Complex = std::complex<Type>;
}

#if defined (__clang__)
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Weverything"
#elif defined (__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wshadow"
 #pragma GCC diagnostic ignored "-Wunused"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
 #pragma GCC diagnostic ignored "-Wcast-align"
#endif

#pragma push_macro ("JUCE_DSP_USE_STATIC_FFTW")
#pragma push_macro ("JUCE_DSP_USE_SHARED_FFTW")
#pragma push_macro ("JUCE_DSP_USE_INTEL_MKL")
#undef JUCE_DSP_USE_STATIC_FFTW
#undef JUCE_DSP_USE_SHARED_FFTW
#undef JUCE_DSP_USE_INTEL_MKL
#define JUCE_DSP_USE_STATIC_FFTW 0
#define JUCE_DSP_USE_SHARED_FFTW 0
#define JUCE_DSP_USE_INTEL_MKL 0

#define dsp fallbackfft
#include <juce_dsp/frequency/juce_FFT.h>
#include <juce_dsp/frequency/juce_FFT.cpp>
#undef dsp

#pragma pop_macro ("JUCE_DSP_USE_INTEL_MKL")
#pragma pop_macro ("JUCE_DSP_USE_SHARED_FFTW")
#pragma pop_macro ("JUCE_DSP_USE_STATIC_FFTW")

#if defined (__clang__)
 #pragma clang diagnostic pop
#elif defined (__GNUC__)
 #pragma GCC diagnostic pop
#endif
