#include "dsp/TapeTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

namespace
{

// The echo head's limits at 48 kHz: read speeds 1/1.9 to 1.9, the full
// speed change in 20 ms.
constexpr double longer = 1.0 - 1.0 / 1.9, shorter = 0.9, acceleration = longer / 960.0;

TapeTransport makeTransport (double start)
{
    TapeTransport transport;
    transport.setLimits ({ longer, shorter, acceleration });
    transport.jumpTo (start);
    return transport;
}

//==============================================================================
struct RampCase
{
    const char* name;
    std::function<double (int)> wanted;   // the wanted delay at sample i
};

void PrintTo (const RampCase& row, std::ostream* os) { *os << row.name; }

class TransportRamps : public ::testing::TestWithParam<RampCase> {};

TEST_P (TransportRamps, RampsWithinTheSpeedsAreFollowedExactly)
{
    const auto& wanted = GetParam().wanted;
    auto transport = makeTransport (wanted (0));

    for (int i = 1; i < 20000; ++i)
    {
        ASSERT_EQ (transport.next (wanted (i)), wanted (i)) << "sample " << i;
        ASSERT_FALSE (transport.isEngaged()) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Tape, TransportRamps, ::testing::Values (
    RampCase { "Still", [] (int) { return 9601.0; } },
    // A 50 ms ramp of +20 ms at 48 kHz: 0.4 samples a sample.
    RampCase { "SmallStepUp", [] (int i) { return 9601.0 + 0.4 * std::min (i, 2400); } },
    RampCase { "StepDownAtNearlyTheLimit", [] (int i) { return 40000.0 - 0.89 * std::min (i, 2400); } },
    // 0.3 samples a sample at the steepest.
    RampCase { "SlowSweep", [] (int i) { return 20000.0 + 1000.0 * std::sin (i * 0.0003); } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct JumpCase
{
    const char* name;
    double from;
    std::function<double (int)> wanted;
    double finalDelay;
    double detour = 0.0;   // samples spent on a way not towards the final delay
};

void PrintTo (const JumpCase& row, std::ostream* os) { *os << row.name; }

class TransportJumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P (TransportJumps, GlidesWithinTheSpeedsAndAccelerationAndLandsOnTheTarget)
{
    const auto& row = GetParam();
    auto transport = makeTransport (row.from);
    // The distance at the slower of the two limits, plus two speed-ups and slow-downs.
    const auto expectedSamples = std::abs (row.finalDelay - row.from) / std::min (longer, shorter) + 4.0 / acceleration + row.detour;

    double position = row.from, velocity = 0.0, lowest = row.from;
    int i = 1, engagedSamples = 0;

    for (; i < 400000; ++i)
    {
        const auto wanted = row.wanted (i);
        const auto next = transport.next (wanted);
        const auto step = next - position;

        // Never backwards (a read speed of 1 - step), never beyond the speeds,
        // and the speed changes smoothly while the transport has control.
        ASSERT_LE (step, longer + 1.0e-9) << "sample " << i;
        ASSERT_GE (step, -shorter - 1.0e-9) << "sample " << i;

        if (transport.isEngaged())
        {
            ASSERT_LE (std::abs (step - velocity), acceleration + 1.0e-9) << "sample " << i;
            ++engagedSamples;
        }

        lowest = std::min (lowest, next);
        position = next;
        velocity = step;

        if (! transport.isEngaged() && position == row.finalDelay && row.wanted (i + 1) == row.finalDelay)
            break;
    }

    EXPECT_EQ (position, row.finalDelay);
    EXPECT_FALSE (transport.isEngaged());
    EXPECT_GT (engagedSamples, 0);
    EXPECT_LT (i, expectedSamples);

    // Never below the shortest delay it was asked for.
    EXPECT_GE (lowest, std::min (row.from, row.finalDelay) - 1.0e-9);
}

INSTANTIATE_TEST_SUITE_P (Tape, TransportJumps, ::testing::Values (
    JumpCase { "200To400MsAt48kHz", 9601.0, [] (int) { return 19201.0; }, 19201.0 },
    JumpCase { "400To200MsAt48kHz", 19201.0, [] (int) { return 9601.0; }, 9601.0 },
    JumpCase { "0To1000MsAt48kHz", 1.0, [] (int) { return 48001.0; }, 48001.0 },
    JumpCase { "1000To0MsAt48kHz", 48001.0, [] (int) { return 1.0; }, 1.0 },
    JumpCase { "AFewSamples", 100.0, [] (int) { return 103.0; }, 103.0 },
    // A 50 ms ramp too steep to follow.
    JumpCase { "SteepRamp", 9601.0, [] (int i) { return 9601.0 + 4.0 * std::min (i, 2400); }, 19201.0 },
    // Sent back before the glide has ended: 10000 samples away from 4801 and,
    // at most, as many back.
    JumpCase { "TurnedBackHalfway", 9601.0, [] (int i) { return i < 10000 ? 48001.0 : 4801.0; }, 4801.0, 20000.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace

//==============================================================================
// Following a run of wanted delays at once is the same, sample for sample and
// in the state it leaves, as taking them one at a time: on a gentle ramp, on
// a jump inside the run, and with the head already engaged.
struct RunCase
{
    const char* name;
    double start;
    std::function<float (int)> wanted;
    int jumpBefore;   // samples of a far jump before the runs, or 0
};

void PrintTo (const RunCase& row, std::ostream* os) { *os << row.name; }

class TransportRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P (TransportRuns, FollowingARunIsTakingItsSamplesOneByOne)
{
    const auto& row = GetParam();
    auto one = makeTransport (row.start), run = makeTransport (row.start);

    for (int i = 0; i < row.jumpBefore; ++i)
    {
        one.next (row.start + 5000.0);
        run.next (row.start + 5000.0);
    }

    int sample = 0;

    for (const auto length : { 1, 7, 64, 512, 3, 1000, 2048 })
    {
        std::vector<float> wanted ((size_t) length), heard ((size_t) length);

        for (int i = 0; i < length; ++i)
            wanted[(size_t) i] = row.wanted (sample + i);

        for (int i = 0; i < length; ++i)
            heard[(size_t) i] = (float) one.next ((double) wanted[(size_t) i]);

        run.follow (wanted.data(), length);

        for (int i = 0; i < length; ++i)
            ASSERT_EQ (wanted[(size_t) i], heard[(size_t) i]) << "sample " << sample + i;

        ASSERT_EQ (run.getPosition(), one.getPosition()) << "after sample " << sample + length;
        ASSERT_EQ (run.isEngaged(), one.isEngaged()) << "after sample " << sample + length;
        sample += length;
    }

    // The state left includes the velocity: a far jump from here glides the same.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (run.next (row.start - 3000.0), one.next (row.start - 3000.0)) << "glide sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Tape, TransportRuns, ::testing::Values (
    RunCase { "GentleRamp", 9601.0, [] (int i) { return (float) (9601.0 + 0.3 * std::min (i, 2400)); }, 0 },
    RunCase { "WowDepth", 0.0, [] (int i) { return (float) (0.01 * (1.0 + std::sin (i * 0.002))); }, 0 },
    RunCase { "JumpInsideARun", 9601.0, [] (int i) { return i < 300 ? 9601.0f : 19201.0f; }, 0 },
    RunCase { "AlreadyEngaged", 9601.0, [] (int i) { return (float) (14601.0 + 0.2 * i); }, 50 }),
    [] (const auto& info) { return std::string (info.param.name); });
