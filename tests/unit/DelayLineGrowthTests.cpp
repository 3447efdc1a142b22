#include "support/StageFixture.h"

#include "core/RealtimeAnnotations.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using namespace vendrel::test;

/** The echo stage's block call, watched by RealtimeSanitizer where it is
    built in: a growth taken in on the audio thread must not allocate, free,
    lock or wait. */
void processWatched (DelayProcessor& delay, juce::AudioBuffer<float>& buffer, int start, int length) VENDREL_NONBLOCKING
{
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) length) };
    delay.process (block);
}

/** Runs samples [from, to) of `buffer` through `delay` in blocks of `blockSize`. */
void processRange (DelayProcessor& delay, juce::AudioBuffer<float>& buffer, int from, int to, int blockSize)
{
    for (int start = from; start < to; start += blockSize)
        processWatched (delay, buffer, start, std::min (blockSize, to - start));
}

class DelayLineGrowthTest : public StageFixture
{
protected:
    void SetUp() override
    {
        setCleanTape();
        setParameter (params::delayMixEnabled.id, 1.0f);
        setParameter (params::delayMixAmount.id, 50.0f);
        setParameter (params::delayFeedback.id, 50.0f);
    }

    /** The tempo as a host block reports it. */
    void setTempo (double bpm)
    {
        processor->hostBpm = bpm;
        processor->hostBpmReported = true;
    }

    void setSynced (int beatIndex, double bpm)
    {
        setTempo (bpm);
        setParameter (params::delayTimeSync.id, 1.0f);
        setParameter (params::delayTimeBt.id, (float) beatIndex);
    }

    /** A delay stage prepared for the settings of this moment, grown by the test. */
    std::unique_ptr<DelayProcessor> makeDelay (int blockSize, double rate = sampleRate, bool backgroundGrowth = false)
    {
        auto delay = std::make_unique<DelayProcessor> (*processor, "Delay" + juce::String (++stageCount), "Delay");
        delay->setBackgroundGrowth (backgroundGrowth);
        delay->prepare (specFor (2, blockSize, rate));
        return delay;
    }

    int stageCount = 0;
};

//==============================================================================
struct SizeRow
{
    const char* name;
    bool synced;
    int beatIndex;
    double bpm, rate;
    double coveredMilliseconds;   // what the line must hold beyond the read offset and margin
};

class DelayLineSize : public DelayLineGrowthTest, public ::testing::WithParamInterface<SizeRow> {};

TEST_P (DelayLineSize, PrepareMakesTheLineForTheCurrentSettingsWithinOneSegment)
{
    const auto& row = GetParam();

    if (row.synced)
        setSynced (row.beatIndex, row.bpm);
    else
        setTempo (row.bpm);

    auto delay = makeDelay (512, row.rate);
    const auto needed = (int) std::ceil (row.coveredMilliseconds * 0.001 * row.rate) + 16;

    EXPECT_GE (delay->getMaximumDelaySamples(), needed);
    EXPECT_LT (delay->getMaximumDelaySamples(), needed + delay->getSegmentLength());
    EXPECT_FALSE (delay->isGrowthPending());

    // Processing at the prepared settings asks for nothing more.
    auto buffer = noise (2, 4096, 0.5f, 7);
    processRange (*delay, buffer, 0, buffer.getNumSamples(), 512);
    EXPECT_FALSE (delay->isGrowthPending());
}

// Free: the whole free range, whatever the tempo. Synced: the synced time and
// half again, at least the free range, at most two whole notes at 20 BPM.
INSTANTIATE_TEST_SUITE_P (Delay, DelayLineSize, ::testing::Values (
    SizeRow { "FreeAt60Bpm", false, 8, 60.0, 48000.0, 1000.0 },
    SizeRow { "FreeAt192kHz", false, 8, 60.0, 192000.0, 1000.0 },
    SizeRow { "QuarterAt120Bpm", true, 8, 120.0, 48000.0, 1000.0 },
    SizeRow { "QuarterAt40Bpm", true, 8, 40.0, 48000.0, 2250.0 },
    SizeRow { "TwoWholeNotesAt60Bpm", true, 13, 60.0, 48000.0, 12000.0 },
    SizeRow { "TwoWholeNotesAt60BpmAt192kHz", true, 13, 60.0, 192000.0, 12000.0 },
    SizeRow { "TwoWholeNotesAt10BpmStopAtTheLongest", true, 13, 10.0, 48000.0, 24000.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (DelayLineGrowthTest, DefaultSettingsHoldAtMostTwoMebibytesAt48kHz)
{
    for (const auto bpm : { 60.0, 120.0, 300.0 })
    {
        setTempo (bpm);
        auto delay = makeDelay (512);
        EXPECT_LE (delay->getAllocatedBytes(), (size_t) 2 << 20) << bpm;
        EXPECT_GT (delay->getAllocatedBytes(), (size_t) 48000 * 2 * sizeof (float)) << bpm;   // a second of stereo line at least
    }
}

//==============================================================================
enum class Trigger { tempo, division };

struct GrowthRow
{
    Trigger trigger;
    int blockSize;
};

class DelayLineGrowth : public DelayLineGrowthTest, public ::testing::WithParamInterface<GrowthRow> {};

TEST_P (DelayLineGrowth, ImpulseEchoesLandAsOnALinePreparedLongFromTheStart)
{
    const auto [trigger, blockSize] = GetParam();

    // From a quarter at 120 BPM (500 ms, inside the free range the line is
    // made for) to 2000 ms: a quarter at 30 BPM (the tempo a block brings),
    // or a whole note at 120 BPM (set on the message thread).
    const auto setBefore = [&] { setSynced (8, 120.0); };
    const auto setAfter = [&] { trigger == Trigger::tempo ? setTempo (30.0) : setSynced (12, 120.0); };
    constexpr int echo = 96000 + 1;   // 2000 ms, read one sample back

    setBefore();
    setAfter();
    auto reference = makeDelay (blockSize);
    setBefore();
    auto growing = makeDelay (blockSize);
    ASSERT_LT (growing->getMaximumDelaySamples(), echo);
    ASSERT_GE (reference->getMaximumDelaySamples(), echo);

    // The reference glides to the first settings in silence (1.5 s of delay
    // at twice the tape speed at most).
    auto lead = silence (2, 96000);
    processRange (*reference, lead, 0, lead.getNumSamples(), blockSize);

    // An impulse, then the time changes a quarter of a second later, long
    // before its first echo (500 ms) is heard. The read head glides from
    // 500 to 2000 ms in about 3 s: the first echoes land on the way, the
    // later ones every 2000 ms.
    auto input = silence (2, 9 * 48000);
    input.setSample (0, 0, 1.0f);
    input.setSample (1, 0, -0.5f);
    auto grown = input, expected = input;
    constexpr int change = 12288;

    processRange (*growing, grown, 0, change, blockSize);
    processRange (*reference, expected, 0, change, blockSize);
    EXPECT_FALSE (growing->isGrowthPending());

    setAfter();

    if (trigger == Trigger::division)
    {
        // The setting made the line at once; the next block takes it in.
        EXPECT_TRUE (growing->isGrowthPending());
        EXPECT_FALSE (growing->runPendingGrowth());
        processRange (*growing, grown, change, change + blockSize, blockSize);
        EXPECT_FALSE (growing->isGrowthPending());
        EXPECT_GE (growing->getMaximumDelaySamples(), echo);
    }
    else
    {
        // The block asks; the worker's turn, then the next block takes it in.
        processRange (*growing, grown, change, change + blockSize, blockSize);
        EXPECT_TRUE (growing->isGrowthPending());
        EXPECT_TRUE (growing->runPendingGrowth());
        EXPECT_FALSE (growing->runPendingGrowth());
    }

    processRange (*growing, grown, change + blockSize, input.getNumSamples(), blockSize);
    processRange (*reference, expected, change, input.getNumSamples(), blockSize);

    EXPECT_FALSE (growing->isGrowthPending());
    EXPECT_GE (growing->getMaximumDelaySamples(), echo);

    // The loudest sample of [from, to) on a channel.
    const auto loudest = [&] (int channel, int from, int to)
    {
        auto at = from;
        for (int i = from; i < to; ++i)
            if (std::abs (grown.getSample (channel, i)) > std::abs (grown.getSample (channel, at)))
                at = i;
        return at;
    };

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (grown.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << " sample " << i;

        // After the glide, each echo comes 2000 ms after the one before, at half its level.
        const auto last = loudest (channel, input.getNumSamples() - echo, input.getNumSamples());
        const auto previous = loudest (channel, last - echo - echo / 2, last - echo / 2);
        EXPECT_EQ (last - previous, echo) << "channel " << channel;
        EXPECT_NEAR (grown.getSample (channel, last), 0.5f * grown.getSample (channel, previous), 1.0e-6f) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (Delay, DelayLineGrowth, ::testing::Values (
    GrowthRow { Trigger::tempo, 1 }, GrowthRow { Trigger::tempo, 64 }, GrowthRow { Trigger::tempo, 4096 },
    GrowthRow { Trigger::division, 1 }, GrowthRow { Trigger::division, 64 }, GrowthRow { Trigger::division, 4096 }),
    [] (const auto& testInfo)
    {
        return std::string (testInfo.param.trigger == Trigger::tempo ? "Tempo" : "Division") + "Block" + std::to_string (testInfo.param.blockSize);
    });

// Where in a segment (4096 samples at 48 kHz) the write position is when the
// growth is spliced in: at a boundary, just after one, inside, and where the
// guard samples of the next segment are being written.
class NoiseAcrossAGrowth : public DelayLineGrowthTest, public ::testing::WithParamInterface<int> {};

TEST_P (NoiseAcrossAGrowth, NoiseRecordedBeforeAGrowthIsReadAtItsDelayAfterIt)
{
    // A whole note at 120 BPM (2 s) leaves the line about 3 s long. At 96 BPM
    // (2.5 s) the time still fits but the line asks to grow before it has to
    // clamp; once the growth is in, 70 BPM (3.43 s) reads the noise recorded
    // before it from beyond the old end. Every sample matches a line made
    // long from the start, which holds the same audio.
    const auto splice = 36 * 4096 + GetParam();
    setSynced (12, 70.0);
    auto reference = makeDelay (256);
    setSynced (12, 120.0);
    auto growing = makeDelay (256);
    const auto before = growing->getMaximumDelaySamples();
    ASSERT_GT (before, 120000 + 16);
    ASSERT_LT (before, 164572);

    auto lead = silence (2, 4800);
    processRange (*reference, lead, 0, lead.getNumSamples(), 256);

    // Noise from 8192 to 144000 (3 s): what the short line still holds when
    // the growth lands, just after 147456; then silence.
    auto input = noise (2, 330000, 0.25f, 11);
    input.clear (0, 8192);
    input.clear (144000, input.getNumSamples() - 144000);
    auto grown = input, expected = input;
    const auto both = [&] (int from, int to)
    {
        processRange (*growing, grown, from, to, 256);
        processRange (*reference, expected, from, to, 256);
    };

    ASSERT_EQ (growing->getSegmentLength(), 4096);
    both (0, splice - 1);
    EXPECT_FALSE (growing->isGrowthPending());

    // The block before the splice asks; the next one takes the growth in.
    setTempo (96.0);
    both (splice - 1, splice);
    EXPECT_TRUE (growing->isGrowthPending());
    EXPECT_TRUE (growing->runPendingGrowth());
    both (splice, 159744);
    EXPECT_FALSE (growing->isGrowthPending());
    EXPECT_GT (growing->getMaximumDelaySamples(), 164572 + 16);

    setTempo (70.0);
    both (159744, input.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (grown.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << " sample " << i;

    // The last echoes are the noise read from beyond the old end of the line.
    EXPECT_GT (grown.getRMSLevel (0, 164572, 144000), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Delay, NoiseAcrossAGrowth, ::testing::Values (0, 1, 2000, 4092, 4093, 4094, 4095),
                          [] (const auto& testInfo) { return "SpliceAtSegmentOffset" + std::to_string (testInfo.param); });

TEST_F (DelayLineGrowthTest, TimesPastTheLineAreClampedUntilTheGrowthLands)
{
    setSynced (8, 120.0);
    auto delay = makeDelay (512);
    const auto before = delay->getMaximumDelaySamples();

    // A quarter at 30 BPM: 2 s, twice the line. In real time and without the
    // worker the line stays as it is and the echo comes from its end, once the
    // read head has glided there (at least half the tape speed).
    setTempo (30.0);
    auto buffer = silence (2, 3 * before);
    processRange (*delay, buffer, 0, buffer.getNumSamples(), 512);
    EXPECT_TRUE (delay->isGrowthPending());

    auto impulse = silence (2, before + 4096);
    impulse.setSample (0, 0, 1.0f);
    processRange (*delay, impulse, 0, impulse.getNumSamples(), 512);

    EXPECT_EQ (delay->getMaximumDelaySamples(), before);
    EXPECT_EQ (samplesAbove (impulse, 0, 1.0e-6f), (std::vector<int> { 0, before }));
}

TEST_F (DelayLineGrowthTest, PrepareDropsAPendingGrowthAndSizesAfresh)
{
    setSynced (8, 120.0);
    auto delay = makeDelay (512);
    setTempo (15.0);   // 4 s

    auto buffer = silence (2, 512);
    processRange (*delay, buffer, 0, 512, 512);
    ASSERT_TRUE (delay->isGrowthPending());
    ASSERT_TRUE (delay->runPendingGrowth());

    delay->prepare (specFor (2, 512, sampleRate));
    EXPECT_FALSE (delay->isGrowthPending());
    EXPECT_FALSE (delay->runPendingGrowth());
    EXPECT_GE (delay->getMaximumDelaySamples(), 6 * 48000);   // 4 s and half again
}

//==============================================================================
// The process-wide worker and the audio thread together (run under
// ThreadSanitizer too): the tempo falls in steps while noise plays, so
// growths are asked for, allocated and taken in while blocks run.
TEST_F (DelayLineGrowthTest, OffThreadWorkerGrowsTheLineWhileBlocksRun)
{
    setSynced (13, 200.0);
    auto delay = makeDelay (64, sampleRate, true);
    const auto first = delay->getMaximumDelaySamples();

    auto input = noise (2, 64 * 400, 0.25f, 5);
    float peak = 0.0f;
    bool finite = true;

    for (const auto bpm : { 150.0, 110.0, 80.0, 60.0, 45.0, 30.0, 20.0 })
    {
        setTempo (bpm);

        for (int round = 0; round < 3; ++round)
        {
            auto buffer = input;
            processRange (*delay, buffer, 0, buffer.getNumSamples(), 64);
            peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    finite = finite && std::isfinite (buffer.getSample (channel, i));
        }
    }

    // Wait for the growths still to come (generously: sanitizer builds on a
    // busy machine), a block at a time so that the line can ask for them and
    // take them in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    const auto longest = 24 * 48000 + 16;   // two whole notes at 20 BPM

    while ((delay->isGrowthPending() || delay->getMaximumDelaySamples() < longest) && std::chrono::steady_clock::now() < deadline)
    {
        auto buffer = silence (2, 64);
        processRange (*delay, buffer, 0, 64, 64);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_FALSE (delay->isGrowthPending());
    EXPECT_TRUE (finite);
    EXPECT_LT (peak, 4.0f);
    EXPECT_GT (delay->getMaximumDelaySamples(), first);
    EXPECT_GE (delay->getMaximumDelaySamples(), longest);
}

// The message thread makes the line while another thread runs blocks (run
// under ThreadSanitizer too): each longer division set between blocks is
// handed over and taken in by a later block, with no worker.
TEST_F (DelayLineGrowthTest, OffThreadSizingHandsTheLineOverWhileBlocksRun)
{
    setSynced (8, 120.0);
    auto delay = makeDelay (64);
    const auto first = delay->getMaximumDelaySamples();

    std::atomic<int> blocksRun { 0 };
    std::atomic<bool> finished { false };
    bool finite = true;

    std::thread audio ([&]
    {
        const auto input = noise (2, 64 * 16, 0.25f, 3);

        while (! finished.load())
        {
            auto buffer = input;
            processRange (*delay, buffer, 0, buffer.getNumSamples(), 64);
            finite = finite && std::isfinite (buffer.getMagnitude (0, buffer.getNumSamples()));
            ++blocksRun;
        }
    });

    const auto waitForBlocks = [&] (int count)
    {
        for (const auto target = blocksRun.load() + count; blocksRun.load() < target;)
            std::this_thread::yield();
    };

    for (const auto beat : { 9, 11, 12, 13 })
    {
        waitForBlocks (2);
        setParameter (params::delayTimeBt.id, (float) beat);
    }

    waitForBlocks (2);
    finished = true;
    audio.join();

    // Two whole notes at 120 BPM (4 s) and half again, made off the audio thread.
    EXPECT_FALSE (delay->isGrowthPending());
    EXPECT_FALSE (delay->runPendingGrowth());
    EXPECT_GT (delay->getMaximumDelaySamples(), first);
    EXPECT_GE (delay->getMaximumDelaySamples(), 6 * 48000);
    EXPECT_TRUE (finite);
}

} // namespace
