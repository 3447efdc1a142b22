// The vector operations of dsp/Simd.h: every operation of the SSE2 form and of
// the eight-lane AVX form against the scalar twin, lane by lane, over a table
// of inputs that includes zeros of both signs, denormals, the int32 limits,
// infinities and NaN, with denormals kept and flushed.

#include "dsp/Simd.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

const std::vector<double> doubleInputs {
    0.0, -0.0, 1.0, -1.0, 0.5, 3.75, -3.75, 1.0 / 3.0, 1.0e-8, -2.0e-9, 1.0e300, -1.0e300,
    std::numeric_limits<double>::denorm_min(), -4.9e-310, std::numeric_limits<double>::min(),
    2147483647.5, 2147483648.0, -2147483648.75, -2147483649.0, 4.0e9,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN()
};

const std::vector<float> floatInputs {
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, -0.7f, 1.0f / 3.0f, 3.0e38f, -3.0e38f,
    std::numeric_limits<float>::denorm_min(), -1.0e-40f, std::numeric_limits<float>::min(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN()
};

/** Equal bits, or NaN on both sides (a NaN's payload is not part of any result). */
template <typename T>
bool sameValue (T a, T b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    return std::memcmp (&a, &b, sizeof a) == 0;
}

template <typename T>
std::string show (T x)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.17g", (double) x);
    return text;
}

/** Runs `body` once with denormals kept and once with them flushed, as the
    plug-in's processing runs. */
void inBothModes (const std::function<void()>& body)
{
    {
        SCOPED_TRACE ("denormals kept");
        body();
    }
    {
        SCOPED_TRACE ("denormals flushed");
        juce::ScopedNoDenormals flushed;
        body();
    }
}

#if VENDREL_SIMD_SSE2
namespace s = simd::scalar;
namespace v = simd::sse2;

s::Double2 toScalar (v::Double2 x)
{
    double lanes[2];
    v::store (lanes, x);
    return s::load (lanes);
}

s::Float4 toScalar (v::Float4 x)
{
    float lanes[4];
    v::store (lanes, x);
    return s::load (lanes);
}

template <typename Wide, typename Narrow>
void expectSameLanes (const Wide& wide, const Narrow& narrow, const std::string& what)
{
    for (size_t i = 0; i < sizeof (wide.lane) / sizeof (wide.lane[0]); ++i)
        EXPECT_TRUE (sameValue (wide.lane[i], narrow.lane[i]))
            << what << " lane " << i << ": sse2 " << show (wide.lane[i]) << ", scalar " << show (narrow.lane[i]);
}

TEST (SimdOperations, TwoDoubleOperationsMatchTheScalarTwinBitForBit)
{
    using Binary = std::pair<const char*, std::pair<v::Double2 (*) (v::Double2, v::Double2), s::Double2 (*) (s::Double2, s::Double2)>>;
    const std::vector<Binary> binaries {
        { "add", { v::add, s::add } }, { "sub", { v::sub, s::sub } }, { "mul", { v::mul, s::mul } },
        { "div", { v::div, s::div } }, { "min", { v::min, s::min } }, { "max", { v::max, s::max } },
    };

    inBothModes ([&]
    {
        for (auto a : doubleInputs)
        {
            for (auto b : doubleInputs)
            {
                // Different values in each lane, so that a swapped lane shows.
                const auto va = v::pair (a, b), vb = v::pair (b, -a);
                const auto sa = s::pair (a, b), sb = s::pair (b, -a);
                const auto where = " of " + show (a) + ", " + show (b);

                for (const auto& [name, ops] : binaries)
                    expectSameLanes (toScalar (ops.first (va, vb)), ops.second (sa, sb), name + where);

                EXPECT_EQ (v::bothGreater (va, vb), s::bothGreater (sa, sb)) << "bothGreater" << where;
                EXPECT_EQ (v::bothGreater (vb, va), s::bothGreater (sb, sa)) << "bothGreater swapped" << where;
            }

            const auto va = v::pair (a, -a);
            const auto sa = s::pair (a, -a);
            const auto where = " of " + show (a);
            expectSameLanes (toScalar (v::abs (va)), s::abs (sa), "abs" + where);
            expectSameLanes (toScalar (v::negate (va)), s::negate (sa), "negate" + where);
            expectSameLanes (toScalar (v::broadcast (a)), s::broadcast (a), "broadcast" + where);
            EXPECT_TRUE (sameValue (v::lane0 (va), s::lane0 (sa))) << "lane0" << where;
            EXPECT_TRUE (sameValue (v::lane1 (va), s::lane1 (sa))) << "lane1" << where;

            std::int32_t vi[2], si[2];
            v::truncate (va, vi[0], vi[1]);
            s::truncate (sa, si[0], si[1]);
            EXPECT_EQ (vi[0], si[0]) << "truncate" << where;
            EXPECT_EQ (vi[1], si[1]) << "truncate" << where;

            float vf[2], sf[2];
            v::narrow (va, vf[0], vf[1]);
            s::narrow (sa, sf[0], sf[1]);
            EXPECT_TRUE (sameValue (vf[0], sf[0]) && sameValue (vf[1], sf[1])) << "narrow" << where;
        }

        for (auto a : floatInputs)
            for (auto b : floatInputs)
                expectSameLanes (toScalar (v::widen (a, b)), s::widen (a, b), "widen of " + show (a) + ", " + show (b));
    });
}

TEST (SimdOperations, FourFloatOperationsMatchTheScalarTwinBitForBit)
{
    using Binary = std::pair<const char*, std::pair<v::Float4 (*) (v::Float4, v::Float4), s::Float4 (*) (s::Float4, s::Float4)>>;
    const std::vector<Binary> binaries {
        { "add", { v::add, s::add } }, { "sub", { v::sub, s::sub } }, { "mul", { v::mul, s::mul } }, { "div", { v::div, s::div } },
    };

    inBothModes ([&]
    {
        for (auto a : floatInputs)
        {
            for (auto b : floatInputs)
            {
                const float left[4] { a, b, -a, 0.25f }, right[4] { b, a, a, -b };
                const auto where = " of " + show (a) + ", " + show (b);

                for (const auto& [name, ops] : binaries)
                    expectSameLanes (toScalar (ops.first (v::load (left), v::load (right))), ops.second (s::load (left), s::load (right)),
                                     name + where);

                expectSameLanes (toScalar (v::pair (a, b)), s::pair (a, b), "pair" + where);

                float vp[2], sp[2];
                v::storePair (v::load (left), vp[0], vp[1]);
                s::storePair (s::load (left), sp[0], sp[1]);
                EXPECT_TRUE (sameValue (vp[0], sp[0]) && sameValue (vp[1], sp[1])) << "storePair" << where;
            }

            expectSameLanes (toScalar (v::broadcast (a)), s::broadcast (a), "broadcast of " + show (a));
        }

        expectSameLanes (toScalar (v::zero4()), s::zero4(), "zero4");
    });
}
#endif

#if VENDREL_SIMD_AVX2
// The eight-lane loops, compiled for AVX, on float arrays.
VENDREL_TARGET_AVX void eightLaneOperations (const float* a, const float* b, float* sum, float* product, float* spread, float* zeros)
{
    namespace w = simd::avx;
    w::store (sum, w::add (w::load8 (a), w::load8 (b)));
    w::store (product, w::mul (w::load8 (a), w::load8 (b)));
    w::store (spread, w::broadcast8 (a[3]));
    w::store (zeros, w::zero8());
    w::leaveAvx();
}

void eightLaneTwin (const float* a, const float* b, float* sum, float* product, float* spread, float* zeros)
{
    namespace w = simd::scalar;
    w::store (sum, w::add (w::load8 (a), w::load8 (b)));
    w::store (product, w::mul (w::load8 (a), w::load8 (b)));
    w::store (spread, w::broadcast8 (a[3]));
    w::store (zeros, w::zero8());
}

TEST (SimdOperations, EightFloatOperationsMatchTheScalarTwinBitForBit)
{
    if (! simd::runsAvx())
        GTEST_SKIP() << "this processor has no AVX (or VENDREL_ISA=sse2 is set)";

    inBothModes ([&]
    {
        for (auto x : floatInputs)
        {
            for (auto y : floatInputs)
            {
                const float a[8] { x, y, -x, x, 0.5f, y, -y, 1.0e-3f }, b[8] { y, x, x, -y, x, 2.0f, y, x };
                float wide[4][8], twin[4][8];
                eightLaneOperations (a, b, wide[0], wide[1], wide[2], wide[3]);
                eightLaneTwin (a, b, twin[0], twin[1], twin[2], twin[3]);

                for (int op = 0; op < 4; ++op)
                    for (int i = 0; i < 8; ++i)
                        EXPECT_TRUE (sameValue (wide[op][i], twin[op][i]))
                            << "operation " << op << " lane " << i << " of " << show (x) << ", " << show (y);
            }
        }
    });
}
#endif

TEST (SimdOperations, TheScalarTwinFollowsTheX86AnswersWhereIeeeLeavesAChoice)
{
    // These hold on every target, so that the plain build gives the x86 bits.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    namespace t = simd::scalar;
    const struct { double a, b, min, max; } choices[] {
        { nan, 1.0, 1.0, 1.0 },      // either NaN: the second operand
        { 1.0, nan, nan, nan },
        { 0.0, -0.0, -0.0, -0.0 },   // equal zeros: the second operand
        { -0.0, 0.0, 0.0, 0.0 },
        { -2.0, 3.0, -2.0, 3.0 },
    };

    for (const auto& c : choices)
    {
        const auto a = t::broadcast (c.a), b = t::broadcast (c.b);
        EXPECT_TRUE (sameValue (t::lane0 (t::min (a, b)), c.min)) << "min of " << c.a << ", " << c.b;
        EXPECT_TRUE (sameValue (t::lane0 (t::max (a, b)), c.max)) << "max of " << c.a << ", " << c.b;
    }

    const struct { double x; std::int32_t truncated; } truncations[] {
        { 3.99, 3 }, { -3.99, -3 }, { -2147483648.5, std::numeric_limits<std::int32_t>::min() }, { 2147483647.9, 2147483647 },
        { 2147483648.0, std::numeric_limits<std::int32_t>::min() }, { nan, std::numeric_limits<std::int32_t>::min() },
        { -std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min() },
    };

    for (const auto& c : truncations)
    {
        std::int32_t a = 0, b = 0;
        t::truncate (t::pair (c.x, -1.5), a, b);
        EXPECT_EQ (a, c.truncated) << "truncate of " << show (c.x);
        EXPECT_EQ (b, -1);
    }
}

TEST (SimdOperations, OnlyTheBaselineIsChosenWhenTheEnvironmentAsksForIt)
{
    // VENDREL_ISA=sse2 must reach every unit's choice at prepare.
    const auto* before = std::getenv ("VENDREL_ISA");
    const std::string saved = before != nullptr ? before : "";

    setenv ("VENDREL_ISA", "sse2", 1);
    EXPECT_EQ (simd::isaForThisProcessor(), simd::Isa::sse2);
    EXPECT_FALSE (simd::runsAvx());

    unsetenv ("VENDREL_ISA");
    const auto chosen = simd::isaForThisProcessor();
   #if VENDREL_SIMD_AVX2
    __builtin_cpu_init();
    EXPECT_EQ (chosen == simd::Isa::avx2, __builtin_cpu_supports ("avx2") != 0);
   #else
    EXPECT_EQ (chosen, simd::Isa::sse2);
   #endif

    if (before != nullptr)
        setenv ("VENDREL_ISA", saved.c_str(), 1);
}

}
