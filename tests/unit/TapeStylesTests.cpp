// Each row of the style table against itself: the base-rate curve, the shape
// the oversampled curve integrates and the constants that place it must
// describe one and the same curve, or the two rates sound different.

#include "dsp/TapeStyles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
