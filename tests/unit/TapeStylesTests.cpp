// Each row of the style table against itself: the base-rate curve, the shape
// the oversampled curve integrates and the constants that place it must
// describe one and the same curve, or the two rates sound different.

#include "dsp/TapeStyles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string nameOf (const TapeStyleDefinition& row)
{
    return std::string ("style ") + params::tapeStyleChoices[(size_t) row.style];
}

// The curve at the base rate is x + m n(k x) with the row's shape and
// scaling, from low Drive to full, over and beyond full scale; and the
// held curve is that curve held to |x|.
TEST (TapeStyleTable, EachRowsCurveIsItsShapeScaledByDrive)
{
    std::vector<float> in;

    for (int j = -300; j <= 300; ++j)
        in.push_back ((float) j / 150.0f);

    const auto n = (int) in.size();

    for (const auto& row : tapeStyles)
        for (const auto drive : { 0.02f, 0.3f, 0.75f, 1.0f })
        {
            SCOPED_TRACE (nameOf (row) + ", Drive " + std::to_string (drive));
            const std::vector<float> drives ((size_t) n, drive);
            std::vector<float> curved ((size_t) n), held ((size_t) n);
            row.curve (in.data(), curved.data(), drives.data(), n);
            row.heldCurve (in.data(), held.data(), drives.data(), n);
            const auto scaling = row.scalingAt ((double) drive);

            for (size_t i = 0; i < in.size(); ++i)
            {
                const auto x = (double) in[i];
                const auto expected = x + scaling.m * row.shape (scaling.k * x);
                ASSERT_NEAR (curved[i], expected, 2.0e-6 * (1.0 + std::abs (expected))) << "x " << x;
                ASSERT_EQ (held[i], std::clamp (curved[i], -std::abs (in[i]), std::abs (in[i]))) << "x " << x;
            }
        }
}

// Beyond its table's edge a shape is exactly the settled constant minus u
// on either side: the oversampled curve's integrals take it as that there.
TEST (TapeStyleTable, EachShapeHasSettledWhereItsTableEnds)
{
    for (const auto& row : tapeStyles)
    {
        SCOPED_TRACE (nameOf (row));

        for (const auto factor : { 1.0, 1.001, 1.5, 3.0, 25.0 })
        {
            const auto u = row.settledFrom * factor;
            EXPECT_EQ (row.shape (u), row.settledAbove - u) << "u " << u;
            EXPECT_EQ (row.shape (-u), row.settledBelow + u) << "u " << -u;
        }
    }
}

} // namespace

// The AVX2 build of each row's loops gives the baseline's bits, over odd
// lengths (the vector loops' tails), denormals, zeros of both signs and
// values far beyond full scale.
TEST (TapeStyleTable, EachRowsAvx2LoopsGiveTheBaselinesBits)
{
    if (! simd::runsAvx() || simd::isaForThisProcessor() != simd::Isa::avx2)
        GTEST_SKIP() << "this processor runs the baseline only";

    std::vector<float> in { 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, 1.0e-30f, 40.0f, -40.0f, 1.0e30f, -1.0e30f };

    for (int j = -997; j <= 997; j += 3)
        in.push_back ((float) j / 211.0f);

    for (const auto& row : tapeStyles)
        for (const auto held : { false, true })
            for (const auto length : { 1, 7, 8, 9, 31, (int) in.size() })
            {
                SCOPED_TRACE (nameOf (row) + (held ? ", held" : "") + ", " + std::to_string (length) + " samples");
                std::vector<float> drives ((size_t) length);

                for (size_t i = 0; i < drives.size(); ++i)
                    drives[i] = std::max (1.0e-9f, (float) ((i * 37) % 101) / 100.0f);

                std::vector<float> baseline ((size_t) length), wide ((size_t) length);
                row.blockCurve (held, simd::Isa::sse2) (in.data(), baseline.data(), drives.data(), length);
                row.blockCurve (held, simd::Isa::avx2) (in.data(), wide.data(), drives.data(), length);

                for (size_t i = 0; i < baseline.size(); ++i)
                    ASSERT_EQ (std::memcmp (&baseline[i], &wide[i], sizeof (float)), 0)
                        << "x " << in[i] << ": " << baseline[i] << " against " << wide[i];
            }
}
