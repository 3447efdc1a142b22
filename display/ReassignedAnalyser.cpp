#include "display/ReassignedAnalyser.h"

#include <algorithm>
#include <cmath>

#if JUCE_DSP_USE_STATIC_FFTW && ! JUCE_WINDOWS
 #include <dlfcn.h>

extern "C" void fftwf_destroy_plan (void*);
#endif

namespace Display::reassignment
{

namespace
{
    /** Divides numerators by one complex x without overflow for large
        operands: everything is divided through by the larger of x's parts
        first. In double, so that the reciprocal of even the smallest float
        part stays finite. A NaN in x gives NaN quotients. */
    class Divisor
    {
    public:
        explicit Divisor (std::complex<float> x) noexcept
        {
            const auto larger = std::max (std::abs ((double) x.real()), std::abs ((double) x.imag()));
            const auto inverse = 1.0 / larger;
            re = x.real() * inverse;
            im = x.imag() * inverse;
            factor = inverse / (re * re + im * im);
        }

        std::complex<float> divide (std::complex<float> a) const noexcept
        {
            return { (float) ((a.real() * re + a.imag() * im) * factor),
                     (float) ((a.imag() * re - a.real() * im) * factor) };
        }

    private:
        double re, im, factor;
    };
}

void keepFftLibraryLoaded()
{
   #if JUCE_DSP_USE_STATIC_FFTW && ! JUCE_WINDOWS
    static const bool pinned = []
    {
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (&fftwf_destroy_plan), &info) == 0 || info.dli_fname == nullptr)
            return false;

        // RTLD_NOLOAD only marks the library already loaded; the handle is never closed.
        return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();

    juce::ignoreUnused (pinned);
   #endif
}

Windows::Windows()
    : h ((size_t) size), dh ((size_t) size), th ((size_t) size)
{
    constexpr auto span = (float) (size - 1);

    for (int i = 0; i < size; ++i)
    {
        const auto phase = 2.0f * juce::MathConstants<float>::pi * (float) i / span;
        const auto index = (size_t) i;

        h[index] = (float) (0.5 - 0.5 * std::cos ((double) phase));
        dh[index] = (float) (juce::MathConstants<double>::pi / (double) span * std::sin ((double) phase));
        th[index] = (float) i * h[index];
    }
}

void computeRecords (const Spectrum& xh, const Spectrum& xdh, const Spectrum& xth, SpectrumFrame& output,
                     int numBins) noexcept
{
    constexpr auto binsPerRadian = (float) size / (2.0f * juce::MathConstants<float>::pi);
    const auto count = (size_t) juce::jlimit (0, bins, numBins);

    for (size_t k = 0; k < count; ++k)
    {
        const auto x = xh[k];
        auto& record = output[k];

        // NaN is unequal to everything, so a NaN part counts as energy.
        if (x.real() != 0.0f || x.imag() != 0.0f)
        {
            const Divisor byX (x);
            record.frequencyOffset = -binsPerRadian * byX.divide (xdh[k]).imag();
            record.timeOffset = centre - byX.divide (xth[k]).real();
        }
        else
        {
            record.frequencyOffset = 0.0f;
            record.timeOffset = 0.0f;
        }

        record.re = x.real() * scale;
        record.im = x.imag() * scale;
    }
}

} // namespace Display::reassignment
