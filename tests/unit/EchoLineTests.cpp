#include "dsp/EchoLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr float rate = 48000.0f;

/** A smooth cubic of the sample index: third-order Lagrange interpolation
    reproduces it exactly, so every read has a known answer. */
double signalAt (double index)
{
    const auto u = index / 65536.0;
    return 0.3 + 0.2 * u - 0.4 * u * u + 0.1 * u * u * u;
}

/** One channel of line with its recording: `written` samples of the cubic so far. */
struct RecordedLine
{
    explicit RecordedLine (float initialMilliseconds, float longestMilliseconds = 30000.0f)
    {
        line.prepare (rate, 1, longestMilliseconds, initialMilliseconds);
    }

    void record (int numSamples)
    {
        std::vector<float> dry ((size_t) numSamples), wet ((size_t) numSamples, 0.0f);

        for (int i = 0; i < numSamples; ++i)
            dry[(size_t) i] = (float) signalAt (written + i);

        line.write (0, dry.data(), wet.data(), numSamples);
        line.advance (numSamples);
        written += numSamples;
    }

    /** What a read `delay` samples back from the write position must give. */
    double expected (double delay) const { return delay <= (double) written ? signalAt ((double) written - delay) : 0.0; }

    EchoLine line;
    int written = 0;
};

//==============================================================================
// Written in blocks of every size, read back at whole and fractional delays,
// by the per-sample read and the block read alike: the taps of a read that
// straddles two segments, or the end and the start of the ring, come from
// the guard samples and must be the same as inside a segment.

class EchoLineReads : public ::testing::TestWithParam<int> {};

TEST_P (EchoLineReads, InterpolateExactlyAcrossSegmentJoinsAndTheRingsWrap)
{
    const auto blockSize = GetParam();
    RecordedLine recorded (200.0f);   // three segments of 4096 samples at 48 kHz
    const auto segment = recorded.line.getSegmentLength();
    ASSERT_EQ (segment, 4096);
    const auto length = recorded.line.getMaximumDelaySamples() + 1;
    ASSERT_EQ (length, 3 * segment);

    const float shortDelays[] = { 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.75f, 7.0f };
    double worst = 0.0;

    // Two and a half times round the ring.
    while (recorded.written < 5 * length / 2)
    {
        for (const auto delay : shortDelays)
        {
            if ((float) recorded.written < delay + 4.0f)
                continue;   // taps before the recording began

            const auto read = recorded.line.readAt (0, recorded.line.getWritePosition(), delay);
            worst = std::max (worst, std::abs (read - recorded.expected (delay)));
        }

        // A block read whose taps all lie before the block: longer than it.
        for (const auto extra : { 2.0f, 2.5f, 3.25f, (float) segment + 0.75f })
        {
            const auto delay = (float) blockSize + extra;

            if (delay >= (float) length - 4.0f || delay + 4.0f > (float) recorded.written)
                continue;

            std::vector<float> out ((size_t) blockSize);
            recorded.line.readSettled (0, delay, 0.5f, out.data(), blockSize);

            for (int i = 0; i < blockSize; ++i)
                worst = std::max (worst, std::abs (out[(size_t) i] - 0.5 * signalAt (recorded.written + i - (double) delay)));
        }

        recorded.record (blockSize);
    }

    // Single precision coefficients and samples: a few parts in a million.
    EXPECT_LT (worst, 2.0e-6);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, EchoLineReads, ::testing::Values (1, 3, 64, 1000, 4096, 5000));

//==============================================================================
// A growth spliced in while the line holds audio keeps every recorded sample
// at its delay; the new part reads as the silence before the recording, and
// reads and writes go on across it. The growth comes from the message thread
// (reserve) or from the worker after the audio thread asked for it.

struct GrowthCase
{
    const char* name;
    int recordedBefore;   // where the write position is when the growth lands
    bool fromWorker;
};

class EchoLineGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P (EchoLineGrowth, KeepsEveryRecordedSampleAtItsDelay)
{
    const auto& row = GetParam();
    RecordedLine recorded (200.0f);
    const auto oldLength = recorded.line.getMaximumDelaySamples() + 1;
    recorded.record (row.recordedBefore);

    EXPECT_TRUE (recorded.line.lacks (1000.0f));

    if (row.fromWorker)
    {
        recorded.line.requestGrowth (1000.0f);
        EXPECT_TRUE (recorded.line.isGrowthPending());
        ASSERT_TRUE (recorded.line.runPendingGrowth());
        EXPECT_FALSE (recorded.line.runPendingGrowth());   // nothing more was asked for
    }
    else
    {
        recorded.line.reserve (1000.0f);
    }

    // Handed over, not yet taken: the block in progress reads the old line.
    EXPECT_TRUE (recorded.line.isGrowthPending());
    EXPECT_FALSE (recorded.line.lacks (1000.0f));
    EXPECT_EQ (recorded.line.getMaximumDelaySamples(), oldLength - 1);

    ASSERT_TRUE (recorded.line.takePendingGrowth());
    EXPECT_FALSE (recorded.line.isGrowthPending());
    EXPECT_FALSE (recorded.line.takePendingGrowth());

    const auto newLength = recorded.line.getMaximumDelaySamples() + 1;
    EXPECT_GE (recorded.line.getMaximumMilliseconds(), 1000.0f);
    EXPECT_EQ (newLength % recorded.line.getSegmentLength(), 0);

    // Every delay the old line held still reads what was recorded; further
    // back lies silence (never recorded, or the new segments).
    const auto check = [&] (const char* when)
    {
        const auto now = recorded.line.getWritePosition();
        double worst = 0.0;

        for (float delay = 1.0f; delay < (float) newLength - 4.0f; delay += 7.5f)
        {
            const auto inOldLine = delay < (float) std::min (oldLength - 4, recorded.written);
            const auto beyond = delay > (float) std::min (oldLength, recorded.written) + 4.0f;

            if (! inOldLine && ! beyond)
                continue;   // the taps straddle the start of the recording

            const auto read = recorded.line.readAt (0, now, delay);

            if (inOldLine)
                worst = std::max (worst, std::abs (read - recorded.expected (delay)));
            else
                ASSERT_EQ (read, 0.0f) << when << ", delay " << delay;
        }

        EXPECT_LT (worst, 2.0e-6) << when;
    };

    check ("right after the growth");

    // Recording goes on into the new part: a second later the whole line
    // reads the recording, across the place where the growth went in.
    recorded.record (48000);
    const auto now = recorded.line.getWritePosition();
    double worst = 0.0;

    for (float delay = 1.0f; delay < (float) newLength - 4.0f; delay += 7.5f)
        worst = std::max (worst, std::abs (recorded.line.readAt (0, now, delay) - recorded.expected (delay)));

    EXPECT_LT (worst, 2.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Cases, EchoLineGrowth,
                          ::testing::Values (GrowthCase { "InsideASegment", 5000, false },
                                             GrowthCase { "AtASegmentBoundary", 8192, false },
                                             GrowthCase { "AfterTheRingWrapped", 12288 + 700, false },
                                             GrowthCase { "ByTheWorkerInsideASegment", 5000, true },
                                             GrowthCase { "ByTheWorkerAfterTheRingWrapped", 2 * 12288 + 4096, true }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (EchoLineOffline, AGrowthMadeOfflineCoversTheTimeOnceTakenIn)
{
    RecordedLine recorded (200.0f, 24000.0f);
    recorded.record (3000);
    const auto oldMaximum = recorded.line.getMaximumDelaySamples();

    // Offline the block makes its growth itself: nothing is left to the worker.
    recorded.line.growOffline (5000.0f);
    EXPECT_FALSE (recorded.line.runPendingGrowth());
    EXPECT_FALSE (recorded.line.lacks (5000.0f));
    EXPECT_EQ (recorded.line.getMaximumDelaySamples(), oldMaximum);

    ASSERT_TRUE (recorded.line.takePendingGrowth());
    EXPECT_FALSE (recorded.line.isGrowthPending());
    EXPECT_GE (recorded.line.getMaximumMilliseconds(), 5000.0f);
    EXPECT_LT (recorded.line.getMaximumMilliseconds(), 5000.0f + 2.0f * 1000.0f * (float) recorded.line.getSegmentLength() / rate);

    // What was recorded is where it was.
    double worst = 0.0;
    for (float delay = 1.0f; delay < 2990.0f; delay += 3.5f)
        worst = std::max (worst, std::abs (recorded.line.readAt (0, recorded.line.getWritePosition(), delay) - recorded.expected (delay)));
    EXPECT_LT (worst, 2.0e-6);

    // No growth goes past the longest line the line was prepared for.
    recorded.line.growOffline (1.0e9f);
    recorded.line.takePendingGrowth();
    EXPECT_GE (recorded.line.getMaximumMilliseconds(), 24000.0f);
    EXPECT_LT (recorded.line.getMaximumMilliseconds(), 24000.0f + 1000.0f * (float) recorded.line.getSegmentLength() / rate);
    EXPECT_FALSE (recorded.line.lacks (1.0e9f));
}

} // namespace
