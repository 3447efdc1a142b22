// Tap tempo: what a run of taps, with the caller's timestamps, sets.

#include "core/ParameterSpec.h"
#include "core/TapTempo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

struct TapCase
{
    const char* name;
    std::vector<double> taps;               // seconds
    std::optional<float> milliseconds;      // after the last tap
    int tapCount;
};

class TapTempoSequences : public testing::TestWithParam<TapCase> {};

TEST_P (TapTempoSequences, SetTheAverageIntervalOfTheCurrentRun)
{
    const auto& c = GetParam();
    bk::TapTempo tapTempo;
    std::optional<float> result;
    for (const auto t : c.taps)
        result = tapTempo.tap (t);

    ASSERT_EQ (result.has_value(), c.milliseconds.has_value());
    if (c.milliseconds)
    {
        EXPECT_NEAR (*result, *c.milliseconds, 1.0e-3f);
    }
    EXPECT_EQ (tapTempo.getTapCount(), c.tapCount);
}

const std::vector<double> tenTaps { 0.0, 0.3, 0.6, 0.85, 1.1, 1.35, 1.6, 1.85, 2.1, 2.35 };

INSTANTIATE_TEST_SUITE_P (
    Taps, TapTempoSequences,
    testing::Values (TapCase { "OneTapSetsNothing", { 5.0 }, std::nullopt, 1 },
                     TapCase { "TwoTapsSetTheirInterval", { 0.0, 0.5 }, 500.0f, 2 },
                     TapCase { "UnevenTapsAverage", { 0.0, 0.49, 1.0, 1.51 }, 503.333f, 4 },
                     // The last eight taps only: 0.25 s apart (all ten would give 261 ms).
                     TapCase { "OnlyTheLastEightCount", tenTaps, 250.0f, 8 },
                     TapCase { "APauseOverTwoSecondsStartsOver", { 0.0, 0.5, 1.0, 3.1 }, std::nullopt, 1 },
                     TapCase { "ARunAfterAPause", { 0.0, 0.5, 1.0, 3.1, 3.5 }, 400.0f, 2 },
                     TapCase { "ASlowTempoUnderTheLimitCounts", { 0.0, 1.9, 3.8 }, 1900.0f, 3 },
                     // A gap far from the average is a new tempo: counted from the tap before it.
                     TapCase { "AFasterTempoFollowsAtOnce", { 0.0, 0.5, 1.0, 1.25 }, 250.0f, 2 },
                     TapCase { "ASlowerTempoFollowsAtOnce", { 0.0, 0.3, 0.6, 0.9, 1.8 }, 900.0f, 2 },
                     TapCase { "ANewTempoThenAverages", { 0.0, 0.5, 1.0, 1.25, 1.5, 1.76 }, 253.333f, 4 },
                     TapCase { "ASmallDriftStaysInTheAverage", { 0.0, 0.5, 1.0, 1.6 }, 533.333f, 4 },
                     TapCase { "ABounceIsIgnored", { 0.0, 0.5, 0.51, 1.0 }, 500.0f, 3 },
                     TapCase { "ABounceOfTheFirstTapIsIgnored", { 0.0, 0.01, 0.5 }, 500.0f, 2 },
                     TapCase { "AClockRunningBackStartsOver", { 10.0, 10.5, 9.0, 9.4 }, 400.0f, 2 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (TapTempoResult, TheFreeTimeStaysWithinItsRange)
{
    for (const auto& [interval, expected] : { std::pair { 500.0f, 500.0f }, std::pair { 1000.0f, 1000.0f }, std::pair { 1900.0f, 1000.0f },
                                             std::pair { 40.0f, 40.0f }, std::pair { -5.0f, 0.0f } })
        EXPECT_EQ (bk::TapTempo::freeMilliseconds (interval), expected) << interval;
}

TEST (TapTempoResult, SyncedTapsPickTheNearestDivisionAtTheTempo)
{
    struct Case
    {
        float milliseconds, bpm;
        const char* division;
    };

    for (const auto& c : { Case { 500.0f, 120.0f, "1/4" }, Case { 520.0f, 120.0f, "1/4" }, Case { 375.0f, 120.0f, "1/8D" },
                           Case { 340.0f, 120.0f, "1/4T" }, Case { 255.0f, 120.0f, "1/8" }, Case { 2100.0f, 120.0f, "1/1" },
                           Case { 1900.0f, 60.0f, "1/2" }, Case { 650.0f, 90.0f, "1/4" }, Case { 1000.0f, 90.0f, "1/4D" },
                           Case { 5.0f, 120.0f, "1/16T" }, Case { 92.0f, 120.0f, "1/32D" }, Case { 9000.0f, 120.0f, "2/1" }, Case { 100.0f, 140.0f, "1/16" } })
        EXPECT_STREQ (bk::beatDivisionTexts[(size_t) bk::TapTempo::nearestBeat (c.milliseconds, c.bpm)], c.division)
            << c.milliseconds << " ms at " << c.bpm << " bpm";
}

} // namespace
