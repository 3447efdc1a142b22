/*
 * Checks three wrappers around a processing callback: one that regroups host blocks into
 * 512-sample blocks, one that builds overlapping 4096-sample frames, and one that hands audio to a
 * worker thread. The tests set a callback, call prepare, then run audio through process in place
 * and compare the result with a kept copy of the input, shifted by the expected latency. The
 * thread tests instead look at what the worker received, through a log the fixture owns or through
 * atomics local to the test. Callbacks are set before prepare because prepare starts the worker.
 * Polling with a deadline stands in for fixed sleeps wherever a test must wait for the worker.
 */
#include "support/StageHost.h"
#include "core/AudioProcessor.h"
#include "core/processing/BlockSizeDecorator.h"
#include "core/processing/OverlapAddDecorator.h"
#include "core/processing/ThreadDecorator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

using Blocks = bk::dsp::BlockSizeDecorator<bk::dsp::LambdaProcessor, 512>;
using OverlapAdd = bk::dsp::OverlapAddDecorator<bk::dsp::LambdaProcessor, 4096, 512>;

using vendrel::test::StageHost;

// Test bodies create their decorators as locals, so these are destroyed before the host they were
// built with, and the host goes before the JUCE initialiser declared above it.
class DecoratorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    StageHost host;
};

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed)
{
    // A fixed seed makes the noise identical on each run, so a failure can be reproduced.
    // nextFloat gives [0, 1), which the scaling below maps to [-1, 1).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

/** Checks output[i] == gain × input[i − delay] (0 before the delay), within `tolerance`. */
::testing::AssertionResult isDelayedCopy (const float* output, const float* input, int numSamples,
                                          int delay, float gain = 1.0f, float tolerance = 0.0f)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // The test on i also keeps the index from going negative. With a delay of 512, sample 511
        // must be silent and sample 512 must equal gain × input[0].
        const auto expected = i < delay ? 0.0f : gain * input[i - delay];

        // The strict comparison lets the default tolerance of zero demand exact equality.
        if (std::abs (output[i] - expected) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i << ": " << output[i] << " instead of " << expected;
    }

    return ::testing::AssertionSuccess();
}

/** Polls `condition` until it holds or a generous deadline passes. */
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + deadline;

    // The condition is tested before the clock, so one that already holds returns at once, and one
    // that comes true during the last sleep still counts.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (100us);
    }

    return true;
}

//==============================================================================
TEST_F (DecoratorTest, LatenciesAreTheTemplateSizes)
{
    Blocks blocks (host, "Blocks", "Blocks");
    OverlapAdd overlapAdd (host, "Frames", "Frames");
    bk::dsp::ThreadDecorator<OverlapAdd> threaded (host, "Threaded", "Threaded");

    EXPECT_EQ (blocks.getLatency(), 512);
    EXPECT_EQ (overlapAdd.getLatency(), 4096);
    // The threaded wrapper reports the latency of the stage it wraps and adds none, since the
    // audio itself does not wait for the worker.
    EXPECT_EQ (threaded.getLatency(), 4096);
}

TEST_F (DecoratorTest, HopBlockerIsAProcessorButStaysOutOfTheSavedState)
{
    {
        // The inner scope ends the decorator's life before the last three checks, which need its
        // destructor to have removed both names from the host.
        OverlapAdd overlapAdd (host, "Frames", "Frames");

        EXPECT_EQ (host.processors.count ("Frames"), 1u);
        EXPECT_EQ (host.serializables.count ("Frames"), 1u);
        EXPECT_EQ (host.processors.count ("OAF"), 1u);
        // Registered as a processor but not as a serializable, which is why the saved tree below
        // has no child of this name while it does have "Frames".
        EXPECT_EQ (host.serializables.count ("OAF"), 0u);

        const auto serialized = host.getState (false).getChildWithName (bk::ids::serialized);
        EXPECT_FALSE (serialized.getChildWithName ("OAF").isValid());
        EXPECT_TRUE (serialized.getChildWithName ("Frames").isValid());
    }

    EXPECT_EQ (host.processors.count ("OAF"), 0u);
    EXPECT_EQ (host.processors.count ("Frames"), 0u);
    EXPECT_EQ (host.serializables.count ("Frames"), 0u);
}

//==============================================================================
struct HostBlocks
{
    int hostBlockSize;
    bool withSidechain;
};

class BlockSizeDecoratorTest : public DecoratorTest, public ::testing::WithParamInterface<HostBlocks> {};

TEST_P (BlockSizeDecoratorTest, CallbackGetsEvery512SamplesAndOutputIsExactly512Late)
{
    const auto [hostBlockSize, withSidechain] = GetParam();
    constexpr int numChannels = 2;
    // 4133 samples make eight full blocks and leave 37 over, so the run also ends with a partly
    // filled block that must not trigger a callback.
    constexpr int numSamples = 8 * 512 + 37;

    Blocks blocks (host, "Blocks", "Blocks");
    int callbacks = 0;
    bk::ProcessSpec callbackSpec;

    // Keeps the spec the inner stage was given, so the test can see that it is prepared for 512
    // samples whatever the host block size is.
    blocks.prepareCallback = [&] (bk::ProcessSpec spec) { callbackSpec = spec; };
    blocks.processCallback = [&] (bk::ProcessBlock<float>& block)
    {
        ++callbacks;
        EXPECT_EQ (block.numSamples, 512);
        EXPECT_EQ (block.numChannels, numChannels);
        EXPECT_EQ (block.hasSidechain(), withSidechain);

        // Distinct gains show which ring channels came back where.
        block.block.multiplyBy (2.0f);
        block.sidechain.multiplyBy (3.0f);
    };

    // Four channels: 0 and 1 are the main signal, 2 and 3 the sidechain. The last two exist in
    // both variants but are handed over only when the sidechain is on.
    const auto input = makeNoise (2 * numChannels, numSamples, 7);

    // A second prepare starts again from silence with the same latency.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        // The count expected below starts from zero in each pass. A block left over from the first
        // pass would make the second pass call back too early.
        callbacks = 0;
        blocks.prepare ({ 48000.0, (std::uint32_t) hostBlockSize, numChannels });
        EXPECT_EQ (callbackSpec.maximumBlockSize, 512u);
        EXPECT_EQ (callbackSpec.numChannels, (std::uint32_t) numChannels);

        auto output = input;
        const juce::dsp::AudioBlock<float> whole (output);

        for (int start = 0; start < numSamples; start += hostBlockSize)
        {
            // The last block is shorter: at host size 1000 the final start is 4000 and only 133
            // samples remain.
            const auto count = std::min (hostBlockSize, numSamples - start);
            const auto part = whole.getSubBlock ((size_t) start, (size_t) count);
            bk::ProcessBlock<float> block (part.getSubsetChannelBlock (0, numChannels),
                                           withSidechain ? part.getSubsetChannelBlock (numChannels, numChannels)
                                                         : juce::dsp::AudioBlock<float>());
            blocks.process (block);

            // Integer division gives the number of complete blocks so far. At host size 1000 the
            // count after each call is 1, 3, 5, 7 and finally 8, so one call may fire several
            // callbacks or, at host size 1, usually none. ASSERT ends the test at the first
            // mismatch instead of reporting it for each later block.
            ASSERT_EQ (callbacks, (start + count) / 512) << "after " << start + count << " samples";
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            // Zero tolerance works because the callback and the check perform the same single
            // float multiplication.
            EXPECT_TRUE (isDelayedCopy (output.getReadPointer (channel), input.getReadPointer (channel), numSamples, 512, 2.0f));

            if (withSidechain)
            {
                EXPECT_TRUE (isDelayedCopy (output.getReadPointer (numChannels + channel), input.getReadPointer (numChannels + channel),
                                            numSamples, 512, 3.0f));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostBlockSizes, BlockSizeDecoratorTest,
                          ::testing::Values (HostBlocks { 1, false }, HostBlocks { 1, true },
                                             HostBlocks { 1000, false }, HostBlocks { 1000, true }),
                          [] (const auto& paramInfo)
                          {
                              // Test name suffixes may hold only letters, digits and underscores
                              // and must differ, giving for example "1000" and
                              // "1000WithSidechain".
                              return std::to_string (paramInfo.param.hostBlockSize) + (paramInfo.param.withSidechain ? "WithSidechain" : "");
                          });

//==============================================================================
/** An overlap-add decorator set up like the display stage: raw frames, the hops left as they came. */
struct AnalysisOnlyOverlapAdd final : OverlapAdd
{
    // The flags belong to the base class, so they are set in the body once it is built, and before
    // the test calls prepare.
    AnalysisOnlyOverlapAdd (bk::AudioProcessorStateHolder& holder) : OverlapAdd (holder, "Frames", "Frames")
    {
        applyAnalysisWindow = false;
        applySynthesisWindow = false;
        analysisOnly = true;
    }
};

TEST_F (DecoratorTest, OverlapAddWithIdentityCallbackReproducesTheInput4096Late)
{
    // 24576 samples are exactly 48 hops of 512. The host size of 1000 is no multiple of the hop,
    // so hop boundaries fall inside host blocks.
    constexpr int numChannels = 2, hostBlockSize = 1000, numSamples = 6 * 4096;

    OverlapAdd overlapAdd (host, "Frames", "Frames");
    int frames = 0;
    // The callback only counts and checks, leaving the frame untouched. Each output sample is then
    // the sum of 4096 / 512 = 8 overlapping windowed frames, which must add up to the input at
    // unit gain.
    overlapAdd.processCallback = [&] (bk::ProcessBlock<float>& frame)
    {
        ++frames;
        EXPECT_EQ (frame.numSamples, 4096);
        EXPECT_EQ (frame.numChannels, numChannels);
    };
    overlapAdd.prepare ({ 44100.0, hostBlockSize, numChannels });

    const auto input = makeNoise (numChannels, numSamples, 11);
    auto output = input;
    const juce::dsp::AudioBlock<float> whole (output);

    for (int start = 0; start < numSamples; start += hostBlockSize)
    {
        bk::ProcessBlock<float> block (whole.getSubBlock ((size_t) start, (size_t) std::min (hostBlockSize, numSamples - start)));
        overlapAdd.process (block);
    }

    // One frame per hop from the very first 512 samples on: the decorator does not wait for a full
    // 4096 before it calls back.
    EXPECT_EQ (frames, numSamples / 512);

    // The small tolerance allows for rounding in the windowing and summing; the delay must still
    // be exactly 4096.
    for (int channel = 0; channel < numChannels; ++channel)
        EXPECT_TRUE (isDelayedCopy (output.getReadPointer (channel), input.getReadPointer (channel), numSamples, 4096, 1.0f, 1.0e-5f));
}

TEST_F (DecoratorTest, AnalysisOnlyOverlapAddSeesTheLast4096SamplesAndPassesTheInput512Late)
{
    constexpr int numChannels = 2, hostBlockSize = 300, numSamples = 3 * 4096;

    const auto input = makeNoise (numChannels, numSamples, 13);
    AnalysisOnlyOverlapAdd overlapAdd (host);
    int frames = 0;

    overlapAdd.processCallback = [&] (bk::ProcessBlock<float>& frame)
    {
        // Frame n holds input samples (n + 1) × 512 − 4096 … (n + 1) × 512 − 1, silence before the start.
        const auto end = (frames + 1) * 512;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            std::vector<float> expected (4096, 0.0f);

            for (int i = std::max (0, end - 4096); i < end; ++i)
                expected[(size_t) (i - (end - 4096))] = input.getSample (channel, i);

            EXPECT_TRUE (isDelayedCopy (frame.block.getChannelPointer ((size_t) channel), expected.data(), 4096, 0)) << "frame " << frames;
        }

        // Counted last because the expected contents and the failure message above use the frame's
        // number from zero.
        ++frames;
        frame.block.clear();   // ignored: an analysis-only decorator does not resynthesise
    };
    overlapAdd.prepare ({ 48000.0, hostBlockSize, numChannels });

    auto output = input;
    const juce::dsp::AudioBlock<float> whole (output);

    for (int start = 0; start < numSamples; start += hostBlockSize)
    {
        bk::ProcessBlock<float> block (whole.getSubBlock ((size_t) start, (size_t) std::min (hostBlockSize, numSamples - start)));
        overlapAdd.process (block);
    }

    EXPECT_EQ (frames, numSamples / 512);

    // An exact copy only 512 samples late shows that the hops bypass the frames. Had the cleared
    // frames been used, the output would be silent.
    for (int channel = 0; channel < numChannels; ++channel)
        EXPECT_TRUE (isDelayedCopy (output.getReadPointer (channel), input.getReadPointer (channel), numSamples, 512));
}

//==============================================================================
/** What the worker of a QueueProbe has seen, kept outside the probe so it outlives it. */
struct WorkerLog
{
    // Limits the two plain arrays below. Later chunks are still counted but not stored, so a test
    // that reads entries must check that its count stays under this.
    static constexpr int capacity = 64;

    // Written by the worker alone. Entries with an index below this value are complete and may be
    // read from the test thread.
    std::atomic<int> chunks { 0 };
    std::atomic<bool> hold { false };          // the callback waits while this is set
    std::atomic<bool> inCallback { false };
    // Goes false when a chunk begins and true only when it ends, so it stays false if the worker
    // is killed in between.
    std::atomic<bool> lastCallbackFinished { false };
    // Not atomic, so it has to be set before prepare starts the worker.
    std::chrono::milliseconds callbackDuration { 0 };
    float firstSamples[capacity] {};
    int chunkSizes[capacity] {};
};

/** A thread-decorated stage whose worker logs the chunks it is handed. */
class QueueProbe final : public bk::dsp::ThreadDecorator<bk::dsp::LambdaProcessor>
{
public:
    // The callback keeps a reference to the log, so the log must outlive the probe.
    QueueProbe (bk::AudioProcessorStateHolder& holder, WorkerLog& workerLog)
        : ThreadDecorator (holder, "Probe", "Probe")
    {
        processCallback = [&workerLog] (bk::ProcessBlock<float>& chunk)
        {
            // Cleared before inCallback is raised, so a test that has seen inCallback never reads
            // a true left over from the previous chunk.
            workerLog.lastCallbackFinished = false;
            workerLog.inCallback = true;

            const auto index = workerLog.chunks.load();

            if (index < WorkerLog::capacity)
            {
                workerLog.firstSamples[index] = chunk.block.getSample (0, 0);
                workerLog.chunkSizes[index] = chunk.numSamples;
            }

            while (workerLog.hold)
                std::this_thread::yield();

            std::this_thread::sleep_for (workerLog.callbackDuration);

            workerLog.inCallback = false;
            workerLog.lastCallbackFinished = true;
            // The atomic store comes after the plain array writes, so a thread that reads the new
            // count also sees the entry.
            workerLog.chunks = index + 1;   // publishes the entry above
        };
    }

    // Stops the worker while the whole object still exists, before any base class part that it
    // uses is torn down.
    ~QueueProbe() override { stopThread (stopTimeoutMs); }
};

class ThreadDecoratorTest : public DecoratorTest
{
protected:
    static constexpr int blockSize = 256;

    /** Queues one block (full-size unless told) whose samples all equal `value`. */
    void feed (QueueProbe& probe, float value, int numSamples = blockSize)
    {
        // The buffer dies when this call returns, while the worker may read the samples much
        // later, so the queue has to hold its own copy.
        juce::AudioBuffer<float> buffer (1, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), value, numSamples);
        bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };
        probe.process (block);
    }

    // A fixture member, so it outlives the probes that the test bodies create as locals.
    WorkerLog log;
};

TEST_F (ThreadDecoratorTest, BeforePrepareNothingIsQueuedAndTheAudioNeverChanges)
{
    QueueProbe probe (host, log);
    EXPECT_EQ (probe.getThreadName(), "Probe Thread");

    const auto input = makeNoise (2, blockSize, 3);
    auto output = input;
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (output) };

    probe.process (block);
    EXPECT_FALSE (probe.isThreadRunning());
    EXPECT_EQ (probe.getNumQueuedSamples(), 0);

    probe.prepare ({ 48000.0, blockSize, 2 });
    probe.process (block);
    EXPECT_TRUE (probe.isThreadRunning());
    // This count is stable although the worker is running, because a lone full-size block stays
    // queued until more audio follows.
    EXPECT_EQ (probe.getNumQueuedSamples(), blockSize);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (isDelayedCopy (output.getReadPointer (channel), input.getReadPointer (channel), blockSize, 0));
}

TEST_F (ThreadDecoratorTest, FullSizeBlocksWaitForTheirSuccessorAndBlocksBeyondTheCapacityAreDroppedWhole)
{
    QueueProbe probe (host, log);
    probe.prepare ({ 48000.0, blockSize, 1 });

    // The time floor (100 ms, 4800 samples) sets the capacity here, not a whole number of blocks.
    const auto capacity = probe.getQueueCapacity();
    // Here the capacity is 4800, so 18 full blocks (4608 samples) fit and 192 samples of room
    // remain. The two asserts below make sure the test really meets both a time-based capacity and
    // a part block.
    const auto fullBlocks = capacity / blockSize;
    const auto remainder = capacity % blockSize;
    ASSERT_GT (fullBlocks, 4);
    ASSERT_GT (remainder, 0);

    // Hold the worker inside the first chunk, which it takes once a second block is queued.
    log.hold = true;
    feed (probe, 1.0f);
    feed (probe, 2.0f);
    ASSERT_TRUE (waitUntil ([&] { return log.inCallback.load(); }));
    // The chunk inside the callback has already left the queue, so only the second block is
    // counted.
    EXPECT_EQ (probe.getNumQueuedSamples(), blockSize);

    // Blocks 2 … fullBlocks + 1 are queued.
    for (int value = 3; value <= fullBlocks + 1; ++value)
        feed (probe, (float) value);

    // Values 2 to 19 are waiting, which is 18 blocks or 4608 samples, and nothing has been dropped
    // yet.
    EXPECT_EQ (probe.getNumQueuedSamples(), fullBlocks * blockSize);
    EXPECT_EQ (probe.getNumDroppedBlocks(), 0);

    // 4608 + 256 would be 4864, over the 4800 limit. Dropping the block leaves the 192 free
    // samples untouched for the next call.
    feed (probe, 100.0f);                 // one sample too many: dropped whole
    feed (probe, 101.0f, remainder);      // fills the queue exactly
    feed (probe, 102.0f, 1);              // dropped
    EXPECT_EQ (probe.getNumQueuedSamples(), capacity);
    EXPECT_EQ (probe.getNumDroppedBlocks(), 2);

    // Released, the worker catches up to the part block, which waits for a successor.
    log.hold = false;
    // Nineteen chunks: the one that was held plus the 18 queued full blocks. The 192 samples left
    // are less than a chunk.
    ASSERT_TRUE (waitUntil ([&] { return log.chunks == fullBlocks + 1; }));
    EXPECT_EQ (probe.getNumQueuedSamples(), remainder);

    // Brings the queue to 192 + 256 = 448 samples. The worker takes 256 of them, 192 from the part
    // block and 64 from this one, and 192 stay behind.
    feed (probe, 103.0f);
    ASSERT_TRUE (waitUntil ([&] { return log.chunks == fullBlocks + 2; }));
    EXPECT_EQ (probe.getNumQueuedSamples(), remainder);
    // Expected to time out: the short deadline gives the worker a chance to take a chunk it should
    // leave alone.
    EXPECT_FALSE (waitUntil ([&] { return log.chunks > fullBlocks + 2; }, 20ms));

    // Twenty chunks here, so the entries read below were all stored.
    ASSERT_LT (fullBlocks + 2, WorkerLog::capacity);

    for (int i = 0; i <= fullBlocks; ++i)
    {
        EXPECT_EQ (log.firstSamples[i], (float) (i + 1)) << "chunk " << i;
        EXPECT_EQ (log.chunkSizes[i], blockSize) << "chunk " << i;
    }

    EXPECT_EQ (log.firstSamples[fullBlocks + 1], 101.0f);   // the part block, then the start of block 103
}

struct QueueShape
{
    double sampleRate;
    int blockSize;
    int capacity;
};

class ThreadDecoratorCapacity : public ThreadDecoratorTest, public ::testing::WithParamInterface<QueueShape> {};

TEST_P (ThreadDecoratorCapacity, QueueHoldsFourBlocksAndAtLeastATenthOfASecond)
{
    const auto [sampleRate, hostBlockSize, capacity] = GetParam();

    QueueProbe probe (host, log);
    // Set before prepare so that the worker parks instead of draining the queue, which would make
    // the fill level unpredictable.
    probe.setWorkerActive (false);
    probe.prepare ({ sampleRate, (std::uint32_t) hostBlockSize, 1 });
    EXPECT_EQ (probe.getQueueCapacity(), capacity);

    // With the worker parked, full blocks queue until the next one would pass the capacity.
    ASSERT_TRUE (waitUntil ([&] { return probe.isWorkerParked(); }));
    juce::AudioBuffer<float> buffer (1, hostBlockSize);
    buffer.clear();

    for (int fed = 0; probe.getNumDroppedBlocks() == 0; ++fed)
    {
        // Ends the test if no block is ever dropped. With a capacity of 4800 and blocks of 64,
        // calls 0 to 74 fill the queue and call 75 must be the one dropped.
        ASSERT_LE (fed, capacity / hostBlockSize);
        bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };
        probe.process (block);
    }

    // The division comes first and rounds down to whole blocks: 4410 / 32 is 137, so 4384 samples
    // are queued.
    EXPECT_EQ (probe.getNumQueuedSamples(), capacity / hostBlockSize * hostBlockSize);
}

// Each capacity is the larger of four blocks and a tenth of a second. At 192 kHz with blocks of
// 512 that is 19200 against 2048; for zero, negative and NaN rates only the four blocks count, 4 ×
// 64 = 256.
INSTANTIATE_TEST_SUITE_P (Shapes, ThreadDecoratorCapacity, ::testing::Values (
    QueueShape { 44100.0, 32, 4410 },
    QueueShape { 48000.0, 64, 4800 },
    QueueShape { 96000.0, 64, 9600 },
    QueueShape { 192000.0, 512, 19200 },
    QueueShape { 44100.0, 2048, 8192 },                     // four blocks are more than 100 ms
    QueueShape { 22050.5, 1, 2206 },                        // rounded up
    QueueShape { 0.0, 64, 256 },                            // rates a host should never send
    QueueShape { -48000.0, 64, 256 },
    QueueShape { std::numeric_limits<double>::quiet_NaN(), 64, 256 },
    QueueShape { 1.0e12, 64, 76800 }));                     // the floor stops growing at 768 kHz

TEST_F (ThreadDecoratorTest, SecondPrepareEmptiesTheQueueAndKeepsTheWorker)
{
    QueueProbe probe (host, log);
    probe.prepare ({ 48000.0, blockSize, 1 });
    feed (probe, 1.0f);
    EXPECT_EQ (probe.getNumQueuedSamples(), blockSize);

    // The same thread id after the second prepare shows that the worker was kept rather than
    // stopped and started again.
    const auto worker = probe.getThreadId();
    probe.prepare ({ 48000.0, blockSize, 1 });

    EXPECT_EQ (probe.getNumQueuedSamples(), 0);
    EXPECT_TRUE (probe.isThreadRunning());
    EXPECT_EQ (probe.getThreadId(), worker);

    feed (probe, 2.0f);
    feed (probe, 3.0f);
    // Only one chunk can arrive, as the block of 3s has no successor. Had the old block survived,
    // the first sample would be 1.
    ASSERT_TRUE (waitUntil ([&] { return log.chunks == 1; }));
    EXPECT_EQ (log.firstSamples[0], 2.0f);   // the block queued before the prepare is gone
}

TEST_F (ThreadDecoratorTest, ConcurrentWorkerGetsEveryAcceptedSampleInOrderAndDroppedBlocksWhole)
{
    // Sample i of block b carries b × 256 + i, exact in float for every block below.
    constexpr int numBlocks = 20000;
    std::atomic<int> samplesSeen { 0 };
    std::atomic<int> misplaced { 0 };
    // A plain float is enough because only the worker's callback touches it. Starting at -1 makes
    // 0 the expected first value.
    float last = -1.0f;

    QueueProbe probe (host, log);
    // Replaces the logging callback before prepare starts the worker. The probe is declared after
    // the variables captured here, so it is destroyed before them.
    probe.processCallback = [&] (bk::ProcessBlock<float>& chunk)
    {
        for (int i = 0; i < chunk.numSamples; ++i)
        {
            const auto value = chunk.block.getSample (0, i);
            // Blocks have random lengths and may be dropped, so a jump is fine only forward and
            // onto a multiple of 256. If block 3 has 10 samples it ends at 777; the next value may
            // be 1024, or 1280 if block 4 was dropped, but 1030 would mean a block had lost its
            // start.
            const auto startsLaterBlock = std::fmod (value, (float) blockSize) == 0.0f && value > last;

            if (value != last + 1.0f && ! startsLaterBlock)
                ++misplaced;

            last = value;
        }

        samplesSeen += chunk.numSamples;
    };
    probe.prepare ({ 48000.0, blockSize, 1 });

    int accepted = 0;

    std::thread audio ([&]
    {
        juce::Random random (29);
        juce::AudioBuffer<float> buffer (1, blockSize);

        for (int index = 0; index < numBlocks; ++index)
        {
            const auto numSamples = 1 + random.nextInt (blockSize);

            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (0, i, (float) (index * blockSize + i));

            // Only this thread calls process, so a change in the drop count can come only from the
            // block just fed.
            const auto droppedBefore = probe.getNumDroppedBlocks();
            bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) numSamples) };
            probe.process (block);

            if (probe.getNumDroppedBlocks() == droppedBefore)
                accepted += numSamples;

            // Bursts of four blocks between short sleeps let the worker catch up at times while
            // still running against the producer.
            if (index % 4 == 0)
                std::this_thread::sleep_for (20us);
        }
    });
    // After the join the plain counter of accepted samples can be read without a race.
    audio.join();

    // Drained down to the block that waits for a successor, every accepted sample accounted for.
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto queued = probe.getNumQueuedSamples();
        // A chunk in the worker's hands is in neither number until its callback ends, so the sum
        // can fall short for a moment; the polling covers that.
        return queued <= blockSize && samplesSeen + queued == accepted;
    }));
    // Without this the order check could pass on a worker that never received anything.
    EXPECT_GT (samplesSeen, 0);
    EXPECT_EQ (misplaced, 0);
}

TEST_F (ThreadDecoratorTest, DestructionWaitsForASlowChunkAndReturnsWithinAboutASecond)
{
    log.callbackDuration = 400ms;
    auto probe = std::make_unique<QueueProbe> (host, log);
    probe->prepare ({ 48000.0, blockSize, 1 });
    feed (*probe, 1.0f);
    feed (*probe, 2.0f);
    // The probe is destroyed only once the worker is inside its 400 ms chunk, so the destructor
    // has to wait for it.
    ASSERT_TRUE (waitUntil ([&] { return log.inCallback.load(); }));

    const auto start = std::chrono::steady_clock::now();
    probe.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // The log belongs to the fixture and can still be read after the probe is gone.
    EXPECT_TRUE (log.lastCallbackFinished);   // the worker was stopped, not killed mid-chunk
    EXPECT_LT (elapsed, 1500ms);
}

} // namespace
