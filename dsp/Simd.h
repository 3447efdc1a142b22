#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

/** The vector types and the few operations the tape units use, in three
    forms with the same results to the bit:

    - simd::scalar, plain arrays and C++ arithmetic, on every target;
    - simd::sse2, on the x86 baseline (VENDREL_SIMD_SSE2);
    - simd::avx, eight float lanes, only inside functions compiled for AVX
      (VENDREL_SIMD_AVX2 says the compiler can build such functions beside the
      baseline ones; VENDREL_TARGET_AVX2 marks them).

    simd::native is the widest baseline form: sse2 where it exists, scalar
    elsewhere. No operation fuses a multiply with an add, so that every form
    rounds alike.

    The scalar twin follows the SSE2 instructions where IEEE arithmetic leaves
    a choice: min and max return their second operand when either is NaN or
    both are zeros, truncation of a NaN or an out-of-range value gives
    INT32_MIN, and greater-than is false for NaN. */

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define VENDREL_SIMD_SSE2 1
 #include <emmintrin.h>
#else
 #define VENDREL_SIMD_SSE2 0
#endif

// GCC and Clang compile single functions for AVX2 by attribute (MinGW has no
// ifunc, so the choice between them is made by hand at prepare). `flatten`
// inlines what such a function calls, so that the callees' code is generated
// for AVX2 too; the baseline copies of those callees stay as they are.
#if VENDREL_SIMD_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define VENDREL_SIMD_AVX2 1
 #include <immintrin.h>
 #define VENDREL_TARGET_AVX __attribute__ ((target ("avx")))
 #define VENDREL_TARGET_AVX2 __attribute__ ((target ("avx2"), flatten))
#else
 #define VENDREL_SIMD_AVX2 0
 #define VENDREL_TARGET_AVX
 #define VENDREL_TARGET_AVX2
#endif

namespace simd
{
    /** The instruction sets a unit can run its loops on. */
    enum class Isa
    {
        sse2,   // the baseline (or the plain code on other targets)
        avx2
    };

    /** The widest set this processor and its operating system run, unless the
        environment variable VENDREL_ISA is "sse2", which keeps the baseline.
        Call it at prepare, off the audio thread. */
    Isa isaForThisProcessor() noexcept;

    /** Whether eight-lane float loops (AVX, which AVX2 includes) may run:
        the processor and operating system support them and VENDREL_ISA is
        not "sse2". */
    bool runsAvx() noexcept;

    /** The name of a set, as VENDREL_ISA spells it. */
    const char* nameOf (Isa isa) noexcept;

    //==============================================================================
   #if VENDREL_SIMD_AVX2
    template <typename Body>
    VENDREL_TARGET_AVX2 void runForAvx2 (Body& body) noexcept
    {
        body();
    }
   #endif

    /** Runs `body`, a lambda around a unit's loop, in code generated for
        `isa`: for AVX2 the lambda and everything it calls that can be inlined
        are compiled a second time, into runForAvx2, so that GCC widens their
        loops to eight lanes and uses the three-operand encodings. Branches
        once per call: call it around a block's loop, not inside it. */
    template <typename Body>
    inline void run (Isa isa, Body&& body) noexcept
    {
       #if VENDREL_SIMD_AVX2
        if (isa == Isa::avx2)
        {
            runForAvx2 (body);
            return;
        }
       #else
        (void) isa;
       #endif
        body();
    }

    //==============================================================================
    namespace scalar
    {
        struct Float4 { float lane[4]; };
        struct Double2 { double lane[2]; };
        struct Float8 { float lane[8]; };

        template <typename V, typename Op>
        inline V map (V a, V b, Op op) noexcept
        {
            V r;
            for (size_t i = 0; i < sizeof (a.lane) / sizeof (a.lane[0]); ++i)
                r.lane[i] = op (a.lane[i], b.lane[i]);
            return r;
        }

        template <typename T> inline T minOf (T a, T b) noexcept { return a < b ? a : b; }
        template <typename T> inline T maxOf (T a, T b) noexcept { return a > b ? a : b; }

        inline std::int32_t truncateOne (double x) noexcept
        {
            // The x86 answer for NaN and values outside the int32 range.
            if (! (x > -2147483649.0 && x < 2147483648.0))
                return std::numeric_limits<std::int32_t>::min();
            return (std::int32_t) x;
        }

        inline double withoutSign (double x) noexcept
        {
            std::uint64_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            bits &= ~(std::uint64_t (1) << 63);
            std::memcpy (&x, &bits, sizeof bits);
            return x;
        }

        inline double flipSign (double x) noexcept
        {
            std::uint64_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            bits ^= std::uint64_t (1) << 63;
            std::memcpy (&x, &bits, sizeof bits);
            return x;
        }

        // Four floats.
        inline Float4 zero4() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
        inline Float4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
        inline Float4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
        inline void store (float* p, Float4 v) noexcept { std::memcpy (p, v.lane, sizeof v.lane); }
        /** a and b in lanes 0 and 1, zeros above. */
        inline Float4 pair (float a, float b) noexcept { return { { a, b, 0.0f, 0.0f } }; }
        inline void storePair (Float4 v, float& a, float& b) noexcept { a = v.lane[0]; b = v.lane[1]; }
        inline Float4 add (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
        inline Float4 sub (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
        inline Float4 mul (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
        inline Float4 div (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x / y; }); }

        // Two doubles.
        inline Double2 broadcast (double x) noexcept { return { { x, x } }; }
        inline Double2 pair (double a, double b) noexcept { return { { a, b } }; }
        inline Double2 load (const double* p) noexcept { return { { p[0], p[1] } }; }
        inline void store (double* p, Double2 v) noexcept { p[0] = v.lane[0]; p[1] = v.lane[1]; }
        inline double lane0 (Double2 v) noexcept { return v.lane[0]; }
        inline double lane1 (Double2 v) noexcept { return v.lane[1]; }
        /** Two floats widened to doubles. */
        inline Double2 widen (float a, float b) noexcept { return { { (double) a, (double) b } }; }
        /** Both lanes rounded to float and stored. */
        inline void narrow (Double2 v, float& a, float& b) noexcept { a = (float) v.lane[0]; b = (float) v.lane[1]; }
        inline Double2 add (Double2 a, Double2 b) noexcept { return map (a, b, [] (double x, double y) { return x + y; }); }
        inline Double2 sub (Double2 a, Double2 b) noexcept { return map (a, b, [] (double x, double y) { return x - y; }); }
        inline Double2 mul (Double2 a, Double2 b) noexcept { return map (a, b, [] (double x, double y) { return x * y; }); }
        inline Double2 div (Double2 a, Double2 b) noexcept { return map (a, b, [] (double x, double y) { return x / y; }); }
        inline Double2 min (Double2 a, Double2 b) noexcept { return map (a, b, minOf<double>); }
        inline Double2 max (Double2 a, Double2 b) noexcept { return map (a, b, maxOf<double>); }
        inline Double2 abs (Double2 a) noexcept { return { { withoutSign (a.lane[0]), withoutSign (a.lane[1]) } }; }
        inline Double2 negate (Double2 a) noexcept { return { { flipSign (a.lane[0]), flipSign (a.lane[1]) } }; }
        /** Whether a > b in both lanes. */
        inline bool bothGreater (Double2 a, Double2 b) noexcept { return a.lane[0] > b.lane[0] && a.lane[1] > b.lane[1]; }
        /** Both lanes truncated towards zero. */
        inline void truncate (Double2 v, std::int32_t& a, std::int32_t& b) noexcept { a = truncateOne (v.lane[0]); b = truncateOne (v.lane[1]); }

        // Eight floats, the twin of simd::avx.
        inline Float8 zero8() noexcept { return {}; }
        inline Float8 broadcast8 (float x) noexcept { return { { x, x, x, x, x, x, x, x } }; }
        inline Float8 load8 (const float* p) noexcept { Float8 v; std::memcpy (v.lane, p, sizeof v.lane); return v; }
        inline void store (float* p, Float8 v) noexcept { std::memcpy (p, v.lane, sizeof v.lane); }
        inline Float8 add (Float8 a, Float8 b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
        inline Float8 mul (Float8 a, Float8 b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
        inline void leaveAvx() noexcept {}
    }

    //==============================================================================
   #if VENDREL_SIMD_SSE2
    namespace sse2
    {
        using Float4 = __m128;
        using Double2 = __m128d;

        inline Float4 zero4() noexcept { return _mm_setzero_ps(); }
        inline Float4 broadcast (float x) noexcept { return _mm_set1_ps (x); }
        inline Float4 load (const float* p) noexcept { return _mm_loadu_ps (p); }
        inline void store (float* p, Float4 v) noexcept { _mm_storeu_ps (p, v); }
        inline Float4 pair (float a, float b) noexcept { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
        inline void storePair (Float4 v, float& a, float& b) noexcept
        {
            a = _mm_cvtss_f32 (v);
            b = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        inline Float4 add (Float4 a, Float4 b) noexcept { return _mm_add_ps (a, b); }
        inline Float4 sub (Float4 a, Float4 b) noexcept { return _mm_sub_ps (a, b); }
        inline Float4 mul (Float4 a, Float4 b) noexcept { return _mm_mul_ps (a, b); }
        inline Float4 div (Float4 a, Float4 b) noexcept { return _mm_div_ps (a, b); }

        inline Double2 broadcast (double x) noexcept { return _mm_set1_pd (x); }
        inline Double2 pair (double a, double b) noexcept { return _mm_set_pd (b, a); }
        inline Double2 load (const double* p) noexcept { return _mm_loadu_pd (p); }
        inline void store (double* p, Double2 v) noexcept { _mm_storeu_pd (p, v); }
        inline double lane0 (Double2 v) noexcept { return _mm_cvtsd_f64 (v); }
        inline double lane1 (Double2 v) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
        inline Double2 widen (float a, float b) noexcept { return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b))); }
        inline void narrow (Double2 v, float& a, float& b) noexcept
        {
            const auto f = _mm_cvtpd_ps (v);
            a = _mm_cvtss_f32 (f);
            b = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 1));
        }
        inline Double2 add (Double2 a, Double2 b) noexcept { return _mm_add_pd (a, b); }
        inline Double2 sub (Double2 a, Double2 b) noexcept { return _mm_sub_pd (a, b); }
        inline Double2 mul (Double2 a, Double2 b) noexcept { return _mm_mul_pd (a, b); }
        inline Double2 div (Double2 a, Double2 b) noexcept { return _mm_div_pd (a, b); }
        inline Double2 min (Double2 a, Double2 b) noexcept { return _mm_min_pd (a, b); }
        inline Double2 max (Double2 a, Double2 b) noexcept { return _mm_max_pd (a, b); }
        inline Double2 abs (Double2 a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
        inline Double2 negate (Double2 a) noexcept { return _mm_xor_pd (a, _mm_set1_pd (-0.0)); }
        inline bool bothGreater (Double2 a, Double2 b) noexcept { return _mm_movemask_pd (_mm_cmpgt_pd (a, b)) == 3; }
        inline void truncate (Double2 v, std::int32_t& a, std::int32_t& b) noexcept
        {
            const auto i = _mm_cvttpd_epi32 (v);
            a = _mm_cvtsi128_si32 (i);
            b = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 1));
        }
    }

    namespace native = sse2;
   #else
    namespace native = scalar;
   #endif

    //==============================================================================
   #if VENDREL_SIMD_AVX2
    /** Eight float lanes; call these only from functions marked
        VENDREL_TARGET_AVX or VENDREL_TARGET_AVX2. */
    namespace avx
    {
        using Float8 = __m256;

        VENDREL_TARGET_AVX inline Float8 zero8() noexcept { return _mm256_setzero_ps(); }
        VENDREL_TARGET_AVX inline Float8 broadcast8 (float x) noexcept { return _mm256_set1_ps (x); }
        VENDREL_TARGET_AVX inline Float8 load8 (const float* p) noexcept { return _mm256_loadu_ps (p); }
        VENDREL_TARGET_AVX inline void store (float* p, Float8 v) noexcept { _mm256_storeu_ps (p, v); }
        VENDREL_TARGET_AVX inline Float8 add (Float8 a, Float8 b) noexcept { return _mm256_add_ps (a, b); }
        VENDREL_TARGET_AVX inline Float8 mul (Float8 a, Float8 b) noexcept { return _mm256_mul_ps (a, b); }
        /** Clears the upper halves, so that SSE code after AVX code pays no
            transition penalty. */
        VENDREL_TARGET_AVX inline void leaveAvx() noexcept { _mm256_zeroupper(); }
    }
   #endif
}
