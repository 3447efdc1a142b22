#include "support/AudioTestHelpers.h"
#include "support/ProcessorFixture.h"
#include "support/RecordingProcessorTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

namespace
{

using vendrel::test::RecordingProcessor;

/** Ticks of the stall timer driven by hand on a clock set by hand. */
class StallTimerTest : public vendrel::test::RecordingProcessorTest
{
protected:
    /** The chain calls made by one tick at clock time `ms`. */
    std::vector<int> tickAt (juce::int64 ms)
    {
        processor.clockMs = ms;
        const auto before = processor.blockSizes.size();
        processor.tickStallTimer();
        return { processor.blockSizes.begin() + (std::ptrdiff_t) before, processor.blockSizes.end() };
    }
};

int total (const std::vector<int>& sizes) { return std::accumulate (sizes.begin(), sizes.end(), 0); }

//==============================================================================
struct DetectionCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    int timerPeriodMs;
    juce::int64 thresholdMs;
};

class StallDetection : public StallTimerTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P (StallDetection, SilentBlocksStartOnlyAfterTheThresholdAndStopWithTheHostsNextBlock)
{
    const auto& c = GetParam();
    processor.prepareToPlay (c.sampleRate, c.blockSize);

    EXPECT_EQ (processor.timerPeriodMs.load(), c.timerPeriodMs);
    EXPECT_EQ (processor.stallTimer.getStallThresholdMs(), c.thresholdMs);

    processor.clockMs = 5000;
    processBlockOf (2, c.blockSize);

    EXPECT_TRUE (tickAt (5000 + c.thresholdMs).empty()) << "a gap of exactly the threshold is no stall";

    // Each tick of a stall runs one silent block of the prepared size through the chain.
    for (int tick = 1; tick <= 3; ++tick)
    {
        const auto sizes = tickAt (5000 + c.thresholdMs + tick);
        EXPECT_EQ (total (sizes), c.blockSize) << "tick " << tick;
        EXPECT_EQ (processor.firstMainSamples, (std::vector<float> { 0.0f, 0.0f }));
    }

    processBlockOf (2, c.blockSize);
    EXPECT_TRUE (tickAt (processor.clockMs + 1).empty());
}

INSTANTIATE_TEST_SUITE_P (StallTimer, StallDetection, ::testing::Values (
    // The timer runs every block duration, in whole milliseconds; a stall is a gap
    // of more than 250 ms, or of eight block durations when that is longer.
    DetectionCase { "TenMillisecondBlocks",     48000.0, 480,  10,  250 },
    DetectionCase { "FractionalBlockDuration",  48000.0, 512,  10,  250 },
    DetectionCase { "LongBlocks",               44100.0, 8192, 185, 1487 },
    DetectionCase { "HundredMillisecondBlocks", 48000.0, 4800, 100, 800 },
    // Under a millisecond the timer is not started at all.
    DetectionCase { "BlockShorterThanAMillisecond", 96000.0, 32, 0, 250 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (StallTimerTest, TimerIsStoppedWhileThePrepareRunsAndFromReleaseUntilTheNextPrepare)
{
    processor.prepareToPlay (48000.0, 480);
    ASSERT_EQ (processor.timerPeriodMs.load(), 10);

    processor.prepareToPlay (48000.0, 960);
    EXPECT_FALSE (processor.timerRanDuringPrepare);
    EXPECT_EQ (processor.timerPeriodMs.load(), 20);

    processBlockOf (2, 960);
    processor.releaseResources();
    EXPECT_EQ (processor.timerPeriodMs.load(), 0);

    // A tick that was already on its way finds the chain released, and so does a host block.
    const auto callsBefore = processor.processCalls.load();
    EXPECT_TRUE (tickAt (10'000).empty());
    processBlockOf (2, 960);
    EXPECT_EQ (processor.processCalls.load(), callsBefore);
    EXPECT_EQ (buffer.getMagnitude (0, 960), 0.0f);

    processor.prepareToPlay (44100.0, 441);
    EXPECT_EQ (processor.timerPeriodMs.load(), 10);
    EXPECT_EQ (total (tickAt (20'000)), 441);
}

TEST_F (StallTimerTest, HostBlockWaitsForNoMoreThanThePieceOfAnIdleBlockInProgress)
{
    processor.prepareToPlay (48000.0, 512);
    processor.clockMs = 1000;   // no host block yet: a stall

    std::atomic<bool> timerInChain { false };
    processor.onProcess = [&] (bk::ProcessBlock<float>&)
    {
        if (processor.isHostActive())
            return;   // the host's own block

        // The timer is held inside its first piece until the host has announced its block.
        timerInChain = true;
        while (! processor.isHostActive()) {}
    };

    std::thread timer ([this] { processor.tickStallTimer(); });

    while (! timerInChain)
        std::this_thread::yield();

    processBlockOf (2, 512);
    timer.join();

    // The timer gave up after the piece it was in; the host's block ran whole, with its own audio.
    ASSERT_EQ (processor.blockSizes, (std::vector<int> { bk::AudioProcessor::idlePieceSamples, 512 }));
    EXPECT_EQ (processor.firstMainSamples, (std::vector<float> { 0.5f, 1.5f }));
}

TEST_F (StallTimerTest, IdleBlocksUseTheTempoAndPositionOfTheLastHostBlockWithoutAskingThePlayHead)
{
    struct CountingPlayHead : vendrel::test::FixedPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++calls;
            return FixedPlayHead::getPosition();
        }

        mutable std::atomic<int> calls { 0 };
    } playHead;

    // 60 BPM, 2^-8 quarter notes before a sixteenth: the boundary is 187.5 samples away.
    playHead.bpm = 60.0;
    playHead.ppq = 0.24609375;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    processBlockOf (2, 512);
    ASSERT_EQ (playHead.calls.load(), 1);

    playHead.bpm = 140.0;
    playHead.ppq = 3.0;
    const auto sizes = tickAt (1000);

    EXPECT_EQ (playHead.calls.load(), 1);
    EXPECT_EQ (processor.hostBpm.load(), 60.0);
    EXPECT_EQ (processor.hostPpqPosition.load(), 0.24609375);

    // The idle block is cut at the stored position's sixteenth, then into pieces.
    ASSERT_EQ (total (sizes), 512);
    std::vector<int> boundaries;
    std::partial_sum (sizes.begin(), sizes.end(), std::back_inserter (boundaries));
    EXPECT_NE (std::find (boundaries.begin(), boundaries.end(), 186), boundaries.end());
    EXPECT_LE (*std::max_element (sizes.begin(), sizes.end()), bk::AudioProcessor::idlePieceSamples);
}

//==============================================================================
/** The whole plug-in with its stall timer ticked by the test on a simulated clock. */
class SteppedVendrel : public VendrelAudioProcessor
{
public:
    SteppedVendrel() { setStallClock ([this] { return clockMs.load(); }); }

    void startStallTimer (int periodMs) override { timerPeriodMs = periodMs; }
    void stopStallTimer() override { timerPeriodMs = 0; }

    void process (bk::ProcessBlock<float>& block) override
    {
        if (! isHostActive())
            ++idleChainCalls;

        VendrelAudioProcessor::process (block);
    }

    void tick() { processIdleBlock(); }
    bool gateClosed() const { return isSilenceGateClosed(); }

    std::atomic<juce::int64> clockMs { 0 };
    int timerPeriodMs = 0;
    int idleChainCalls = 0;
};

struct DeliveryCase
{
    const char* name;
    int blockSize;
    int blocksPerBurst;      // blocks that arrive together, then a gap as long as all of them
    double pauseMs;          // an extra gap before the middle block
    bool expectIdleBlocks;
};

class StallTimerDelivery : public ::testing::TestWithParam<DeliveryCase>
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int numBlocks = 200;

    juce::ScopedJuceInitialiser_GUI juce;

    /** Host blocks at the given times (ms), with the timer ticking every period in between. */
    static juce::AudioBuffer<float> render (SteppedVendrel& processor, int blockSize, const std::vector<double>& hostTimesMs)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        const auto period = processor.timerPeriodMs;

        // The tape stages' random draws (warble jitter, hiss) are seeded from the clock.
        processor.feedbackTape.setRandomState (1);
        processor.outputTape.setRandomState (2);

        const auto input = vendrel::test::noise (2, blockSize * numBlocks, 0.25f, 7);
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        double nextTick = period;

        for (int i = 0; i < numBlocks; ++i)
        {
            for (; nextTick < hostTimesMs[(size_t) i]; nextTick += period)
            {
                processor.clockMs = (juce::int64) std::floor (nextTick);
                processor.tick();
            }

            processor.clockMs = (juce::int64) std::floor (hostTimesMs[(size_t) i]);

            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, i * blockSize, blockSize);

            processor.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, i * blockSize, block, channel, 0, blockSize);
        }

        return output;
    }
};

TEST_P (StallTimerDelivery, BurstsOfBlocksGetNoSilenceSplicedInWhileARealStopDoes)
{
    const auto& c = GetParam();
    const auto blockMs = c.blockSize * 1000.0 / sampleRate;

    std::vector<double> even, delivered;
    for (int i = 0; i < numBlocks; ++i)
    {
        even.push_back ((i + 1) * blockMs);
        delivered.push_back ((i / c.blocksPerBurst + 1) * c.blocksPerBurst * blockMs + (i >= numBlocks / 2 ? c.pauseMs : 0.0));
    }

    SteppedVendrel evenly, asDelivered;
    const auto reference = render (evenly, c.blockSize, even);
    const auto output = render (asDelivered, c.blockSize, delivered);

    ASSERT_EQ (evenly.idleChainCalls, 0);

    if (! c.expectIdleBlocks)
    {
        EXPECT_EQ (asDelivered.idleChainCalls, 0);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (channel, i), reference.getSample (channel, i)) << "channel " << channel << " sample " << i;
    }
    else
    {
        // The silent blocks run during the stop shift the echoes of everything played before it.
        EXPECT_GT (asDelivered.idleChainCalls, 0);

        float difference = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
                difference = std::max (difference, std::abs (output.getSample (channel, i) - reference.getSample (channel, i)));

        EXPECT_GT (difference, 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P (StallTimer, StallTimerDelivery, ::testing::Values (
    // Four 512-sample blocks every 42.7 ms, as hosts that render ahead deliver them.
    DeliveryCase { "FourBlockBursts",      512,  4,  0.0,   false },
    // An 8192-sample device period split into 512-sample blocks: 170.7 ms between bursts.
    DeliveryCase { "SixteenBlockBursts",   512,  16, 0.0,   false },
    // 341 ms between bursts of long blocks: under eight block durations.
    DeliveryCase { "FourLongBlockBursts",  4096, 4,  0.0,   false },
    DeliveryCase { "HostStopsForHalfASecond", 512, 1, 500.0, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
/** The plug-in with its real stall timer, on a clock on which every tick finds a stall. */
class AlwaysStalledVendrel : public VendrelAudioProcessor
{
public:
    AlwaysStalledVendrel() { setStallClock ([this] { return clockMs += 1000; }); }

    // The timer calls process() on this class: it must stop before this part goes.
    ~AlwaysStalledVendrel() override { stopProcessing(); }

    void process (bk::ProcessBlock<float>& block) override
    {
        if (! isHostActive())
            ++idleChainCalls;

        VendrelAudioProcessor::process (block);
    }

    std::atomic<juce::int64> clockMs { 0 };
    std::atomic<int> idleChainCalls { 0 };
};

// Under ThreadSanitizer: the timer thread runs idle blocks while the host
// changes block size, rate and channel count, releases the plug-in, and a
// second thread delivers host blocks.
TEST (StallTimerStressTest, PrepareReleaseAndHostBlocksWhileTheTimerRuns)
{
    juce::ScopedJuceInitialiser_GUI juce;
    AlwaysStalledVendrel processor;

    struct Setting { double rate; int blockSize; };
    const Setting settings[] = { { 48000.0, 512 }, { 96000.0, 4096 }, { 44100.0, 64 }, { 48000.0, 1024 }, { 192000.0, 333 } };

    std::atomic<bool> hostRunning { false }, hostIdle { true }, done { false };
    std::atomic<int> hostChannels { 2 }, hostBlockSize { 512 }, hostBlocks { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread host ([&]
    {
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (! done)
        {
            if (! hostRunning)
            {
                hostIdle = true;
                std::this_thread::yield();
                continue;
            }

            hostIdle = false;
            block.setSize (hostChannels, hostBlockSize, false, false, true);
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (channel, i, random.nextFloat() - 0.5f);

            processor.processBlock (block, midi);
            ++hostBlocks;

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    if (! std::isfinite (block.getSample (channel, i)))
                        nonFinite = true;

            // Leave the timer room between host blocks.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    const auto pauseHost = [&]
    {
        hostRunning = false;
        while (! hostIdle)
            std::this_thread::yield();
    };

    // Waits for an event, not for a time: the cap only keeps a broken timer from hanging the run.
    const auto waitFor = [] (auto&& condition)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! condition() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        return condition();
    };

    processor.prepareToPlay (48000.0, 512);

    for (int round = 0; round < 20; ++round)
    {
        const auto& setting = settings[round % std::size (settings)];
        const auto stereo = round % 3 != 2;

        // The host stops, changes the layout and prepares again, while the timer keeps running idle blocks.
        pauseHost();
        const auto idleBefore = processor.idleChainCalls.load();
        ASSERT_TRUE (waitFor ([&] { return processor.idleChainCalls.load() > idleBefore; })) << "round " << round;

        if (round % 2 == 0)
            processor.releaseResources();

        const auto channelSet = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = channelSet;
        layout.outputBuses.getReference (0) = channelSet;
        ASSERT_TRUE (processor.setBusesLayout (layout));

        processor.prepareToPlay (setting.rate, setting.blockSize);
        hostChannels = stereo ? 2 : 1;
        hostBlockSize = setting.blockSize;
        hostRunning = true;

        // A prepare with another block size while host blocks arrive.
        const auto blocksBefore = hostBlocks.load();
        ASSERT_TRUE (waitFor ([&] { return hostBlocks.load() > blocksBefore + 2; }));
        processor.prepareToPlay (setting.rate, setting.blockSize / 2 + 1);
        processor.prepareToPlay (setting.rate, setting.blockSize);
    }

    pauseHost();
    done = true;
    host.join();

    EXPECT_FALSE (nonFinite.load());
}

} // namespace

//==============================================================================
// Once the echoes have died, a stopped host costs no run of the chain; the
// next host block sounds as after the same silence played through it.

struct IdleCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;   // plain values
    bool expectGate;
};

class StallTimerIdle : public ::testing::TestWithParam<IdleCase>
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    juce::ScopedJuceInitialiser_GUI juce;

    void start (SteppedVendrel& processor)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        processor.feedbackTape.setRandomState (1);
        processor.outputTape.setRandomState (2);

        for (const auto& [id, value] : GetParam().settings)
        {
            auto* parameter = processor.parameterState.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        processor.settle();
        const auto input = vendrel::test::noise (2, blockSize * 20, 0.25f, 3);

        for (int i = 0; i < 20; ++i)
            hostBlock (processor, &input, i * blockSize);
    }

    /** One host block at the next block time: input from `input` at `offset`, or silence. */
    juce::AudioBuffer<float> hostBlock (SteppedVendrel& processor, const juce::AudioBuffer<float>* input, int offset)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();

        if (input != nullptr)
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, *input, channel, offset, blockSize);

        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        return block;
    }

    /** One tick of the stall timer, long after the last host block. */
    static void stalledTick (SteppedVendrel& processor)
    {
        processor.clockMs += 1000;
        processor.tick();
    }
};

TEST_P (StallTimerIdle, SkipsSilentBlocksOnceTheEchoesHaveDiedAndResumesAsAfterPlayedSilence)
{
    // Up to 20 s of stall for the echoes to die.
    constexpr int maximumTicks = (int) (20.0 * sampleRate) / blockSize;

    SteppedVendrel stopped;
    start (stopped);

    int ticks = 0;
    for (; ticks < maximumTicks && ! stopped.gateClosed(); ++ticks)
        stalledTick (stopped);

    if (! GetParam().expectGate)
    {
        // The echoes ring on: every tick ran the chain.
        EXPECT_FALSE (stopped.gateClosed());
        EXPECT_GT (stopped.idleChainCalls, maximumTicks);
        return;
    }

    ASSERT_TRUE (stopped.gateClosed()) << "after " << ticks << " ticks";
    EXPECT_GT (stopped.idleChainCalls, 0);   // the echoes rang on while the host was stopped

    // A minute of stop from here runs no chain at all.
    const auto callsWhenClosed = stopped.idleChainCalls;
    constexpr int gatedTicks = (int) (60.0 * sampleRate) / blockSize;

    for (int i = 0; i < gatedTicks; ++i)
        stalledTick (stopped);

    EXPECT_EQ (stopped.idleChainCalls, callsWhenClosed);
    EXPECT_TRUE (stopped.gateClosed());

    // An editor opened while the host is stopped gets its display fed: the
    // ticks run the chain again, and once it closes they stop again.
    int extraTicks = 0;
    stopped.display.setViewOpen (true);
    stalledTick (stopped);
    ++extraTicks;
    EXPECT_EQ (stopped.idleChainCalls, callsWhenClosed + blockSize / bk::AudioProcessor::idlePieceSamples);
    EXPECT_FALSE (stopped.gateClosed());

    stopped.display.setViewOpen (false);
    for (int i = 0; i < 4 && ! stopped.gateClosed(); ++i, ++extraTicks)
        stalledTick (stopped);

    EXPECT_TRUE (stopped.gateClosed());
    const auto callsAfterView = stopped.idleChainCalls;
    stalledTick (stopped);
    ++extraTicks;
    EXPECT_EQ (stopped.idleChainCalls, callsAfterView);

    // The same silence played by the host through the whole chain.
    SteppedVendrel played;
    start (played);

    float hissPeak = 0.0f;   // what the output carries in silence

    for (int i = 0; i < ticks + gatedTicks + extraTicks; ++i)
    {
        const auto silence = hostBlock (played, nullptr, 0);

        for (int channel = 0; channel < 2; ++channel)
            hissPeak = std::max (hissPeak, silence.getMagnitude (channel, 0, blockSize));
    }

    EXPECT_EQ (played.idleChainCalls, 0);

    // Both resume with the same music: its first sample wakes the gate, and
    // they agree but for the output tape's memory of the hiss before (the
    // same draws, heard at another time), which is never louder than the
    // hiss and dies away with the DC blocker.
    const auto music = vendrel::test::noise (2, blockSize * 40, 0.25f, 11);
    float early = 0.0f, late = 0.0f;

    for (int i = 0; i < 40; ++i)
    {
        const auto a = hostBlock (stopped, &music, i * blockSize);
        const auto b = hostBlock (played, &music, i * blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < blockSize; ++n)
            {
                const auto difference = std::abs (a.getSample (channel, n) - b.getSample (channel, n));
                (i < 20 ? early : late) = std::max (i < 20 ? early : late, difference);
            }

        if (i == 0)
            EXPECT_FALSE (stopped.gateClosed());
    }

    EXPECT_GT (hissPeak, 0.0f);
    EXPECT_LE (early, 2.0f * hissPeak);
    EXPECT_LT (late, 1.0e-3f * hissPeak);
}

INSTANTIATE_TEST_SUITE_P (StallTimer, StallTimerIdle, ::testing::Values (
    IdleCase { "Defaults", {}, true },
    IdleCase { "LoudHissThatFollowsTheInput", { { params::tapeFuzz.id, -12.0f } }, true },
    IdleCase { "LoudSteadyHiss", { { params::tapeFuzz.id, -12.0f }, { params::tapeFuzzSmooth.id, 0.0f } }, true },
    IdleCase { "DeepWarbleStyleC", { { params::tapeWarble.id, 100.0f }, { params::tapeStyle.id, 2.0f } }, true },
    IdleCase { "Oversampled4x", { { params::tapeOversampling.id, 2.0f }, { params::tapeDrive.id, 80.0f } }, true },
    IdleCase { "EndlessFeedback", { { params::delayFeedback.id, 100.0f } }, false }),
    [] (const auto& row) { return std::string (row.param.name); });
