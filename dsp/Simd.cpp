#include "dsp/Simd.h"

#include <cstdlib>
#include <cstring>

namespace simd
{
    namespace
    {
        // Read at prepare only: a render can be compared on both paths by
        // setting VENDREL_ISA=sse2 for one of them.
        bool baselineForced() noexcept
        {
            const auto* forced = std::getenv ("VENDREL_ISA");
            return forced != nullptr && std::strcmp (forced, "sse2") == 0;
        }
    }

    bool runsAvx() noexcept
    {
       #if VENDREL_SIMD_AVX2
        __builtin_cpu_init();
        return ! baselineForced() && __builtin_cpu_supports ("avx");
       #else
        return false;
       #endif
    }

    Isa isaForThisProcessor() noexcept
    {
        if (baselineForced())
            return Isa::sse2;

       #if VENDREL_SIMD_AVX2
        // Harmless when the run-time's constructors have already filled it
        // in. GCC's and Clang's checks include the operating system's support
        // for the YMM state (XGETBV), not only the CPUID bit.
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx2"))
            return Isa::avx2;
       #endif

        return Isa::sse2;
    }

    const char* nameOf (Isa isa) noexcept
    {
        return isa == Isa::avx2 ? "avx2" : "sse2";
    }
}
