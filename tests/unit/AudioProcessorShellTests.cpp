/*
 * Checks how the processor shell stands between the host and a recording chain: which bus layouts
 * it takes, how it cuts host blocks before passing them on, and when it puts out silence instead.
 * Tests call prepareToPlay, push a buffer through processBlockOf and then read what the recording
 * processor stored, such as the size of each chain call. The order matters, because a block sent
 * before prepareToPlay is silenced and leaves no chain call behind. Bus layouts and sixteenth-note
 * cuts are driven by tables, the rest are single scenarios.
 */
#include "support/ProcessorFixture.h"
#include "support/RecordingProcessorTest.h"

#include <optional>
#include <thread>

namespace
{

using vendrel::test::FixedPlayHead;
using vendrel::test::RecordingProcessor;

class AudioProcessorShellTest : public vendrel::test::RecordingProcessorTest
{
protected:
    // Has an effect only in tests that pass it to setPlayHead.
    FixedPlayHead playHead;
};

//==============================================================================
struct LayoutCase
{
    juce::AudioChannelSet input, output, sidechain;
    bool accepted;
};

class BusLayouts : public AudioProcessorShellTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P (BusLayouts, AcceptsEqualMonoOrStereoMainBusesWhateverTheSidechain)
{
    const auto& c = GetParam();
    juce::AudioProcessor::BusesLayout layout;
    // The position in inputBuses is the bus index: main input at 0, sidechain at 1. The sidechain
    // test below relies on the same index.
    layout.inputBuses = { c.input, c.sidechain };
    layout.outputBuses = { c.output };

    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
}

using Set = juce::AudioChannelSet;

// Quadraphonic and 5.1 are refused even with equal input and output, so equality alone is not
// enough, while a 5.1 sidechain passes next to stereo main buses.
INSTANTIATE_TEST_SUITE_P (AudioProcessorShell, BusLayouts, ::testing::Values (
    LayoutCase { Set::mono(),     Set::mono(),     Set::disabled(), true },
    LayoutCase { Set::stereo(),   Set::stereo(),   Set::disabled(), true },
    LayoutCase { Set::stereo(),   Set::stereo(),   Set::stereo(),   true },
    LayoutCase { Set::mono(),     Set::mono(),     Set::mono(),     true },
    LayoutCase { Set::stereo(),   Set::stereo(),   Set::create5point1(), true },
    LayoutCase { Set::mono(),     Set::stereo(),   Set::disabled(), false },
    LayoutCase { Set::stereo(),   Set::mono(),     Set::disabled(), false },
    LayoutCase { Set::quadraphonic(), Set::quadraphonic(), Set::disabled(), false },
    LayoutCase { Set::create5point1(), Set::create5point1(), Set::disabled(), false }));

//==============================================================================
struct SplitCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::optional<double> ppq, bpm;
    int blockSize;
    // One entry per chain call, in order. The sizes add up to blockSize, as in 186 + 326 = 512.
    std::vector<int> expectedCalls;
};

class SixteenthSplit : public AudioProcessorShellTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P (SixteenthSplit, ChainSeesBlocksCutAtTheNextSixteenthNote)
{
    const auto& c = GetParam();
    playHead.ppq = c.ppq;
    playHead.bpm = c.bpm;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, c.blockSize);

    processBlockOf (2, c.blockSize);

    EXPECT_EQ (processor.blockSizes, c.expectedCalls);
}

// The distance in samples is the quarter notes left * 60 / BPM * 48000, and the split is that
// rounded down, less one: 187.5 gives 186 and 6000 gives 5999. A split of 186 cuts a block of 512
// but lies outside one of 128. A tempo that is zero, negative or NaN gives no usable distance, so
// the block stays whole.
INSTANTIATE_TEST_SUITE_P (AudioProcessorShell, SixteenthSplit, ::testing::Values (
    // 120 BPM, position 0: the boundary is 0.125 s away, split 5999: processed whole.
    SplitCase { "StartOfSong", 0.0, 120.0, 512, { 512 } },
    // On a boundary the next one is a whole sixteenth away.
    SplitCase { "OnABoundary", 1.0, 120.0, 512, { 512 } },
    // 60 BPM, 2^-8 quarter notes before a boundary: 187.5 samples away, split 186.
    SplitCase { "StraddlingBlockIsCutAtBoundary", 0.24609375, 60.0, 512, { 186, 326 } },
    SplitCase { "BoundaryBeyondTheBlock", 0.24609375, 60.0, 128, { 128 } },
    // A split of one sample or less is not made.
    SplitCase { "BoundaryAtTheFirstSample", 0.25 - 1.0 / 48000.0, 60.0, 512, { 512 } },
    SplitCase { "TempoZero", 0.1, 0.0, 512, { 512 } },
    SplitCase { "TempoNotFinite", 0.1, std::numeric_limits<double>::quiet_NaN(), 512, { 512 } },
    SplitCase { "NegativeTempo", 0.1, -120.0, 512, { 512 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (AudioProcessorShellTest, PlayHeadUpdatesTempoAndPositionAndMissingFieldsKeepTheirValues)
{
    EXPECT_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_EQ (processor.hostPpqPosition.load(), 0.0);

    processor.prepareToPlay (48000.0, 64);
    processor.setPlayHead (&playHead);
    playHead.bpm = 97.0;
    playHead.ppq = 12.5;
    processBlockOf (2, 64);
    EXPECT_EQ (processor.hostBpm.load(), 97.0);
    EXPECT_EQ (processor.hostPpqPosition.load(), 12.5);

    // Only the tempo goes missing while the position moves on, which shows that each field is
    // updated on its own.
    playHead.bpm.reset();
    playHead.ppq = 13.0;
    processBlockOf (2, 64);
    EXPECT_EQ (processor.hostBpm.load(), 97.0);
    EXPECT_EQ (processor.hostPpqPosition.load(), 13.0);

    // Two ways of having no position, a play head that reports none and no play head at all, must
    // both leave the last values in place.
    playHead.hasPosition = false;
    processBlockOf (2, 64);
    processor.setPlayHead (nullptr);
    processBlockOf (2, 64);
    EXPECT_EQ (processor.hostBpm.load(), 97.0);
    EXPECT_EQ (processor.hostPpqPosition.load(), 13.0);
}

//==============================================================================
TEST_F (AudioProcessorShellTest, SidechainChannelsReachTheSidechainBlockOnlyWhileEnabled)
{
    auto layout = processor.getBusesLayout();
    // The layout is a local copy, so the change counts only once setBusesLayout accepts it. The
    // processor is then prepared again before the next block.
    layout.inputBuses.getReference (1) = Set::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (44100.0, 256);

    // The four channels are the two main ones followed by the two sidechain ones, so main starts
    // with 1 and 2 and sidechain with 3 and 4.
    processBlockOf (4, 256, 1.0f);   // channel c holds 1 + c

    ASSERT_EQ (processor.mainChannels.back(), 2);
    ASSERT_EQ (processor.sidechainChannels.back(), 2);
    EXPECT_EQ (processor.firstMainSamples, (std::vector<float> { 1.0f, 2.0f }));
    EXPECT_EQ (processor.firstSidechainSamples, (std::vector<float> { 3.0f, 4.0f }));

    layout.inputBuses.getReference (1) = Set::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (44100.0, 256);
    processBlockOf (2, 256, 1.0f);

    EXPECT_EQ (processor.mainChannels.back(), 2);
    EXPECT_EQ (processor.sidechainChannels.back(), 0);
}

TEST_F (AudioProcessorShellTest, BlockArrivingDuringAPrepareComesOutSilent)
{
    processor.prepareToPlay (48000.0, 128);

    processor.holdPrepare = true;
    // The flag is raised before the thread starts, so this prepare is sure to stop inside the
    // chain until the flag is cleared.
    std::thread preparing ([this] { processor.prepareToPlay (48000.0, 128); });

    while (! processor.inPrepare)
        juce::Thread::yield();

    // Nothing reaches the chain while the prepare holds its lock.
    const auto callsBefore = processor.processCalls.load();

    processBlockOf (2, 128, 0.5f);
    // Has to come before join, which would otherwise wait for ever. The checks follow the join
    // because leaving the test early with a joinable thread would end the program.
    processor.holdPrepare = false;
    preparing.join();

    EXPECT_EQ (processor.processCalls.load(), callsBefore);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (buffer.getMagnitude (channel, 0, 128), 0.0f);
}

TEST_F (AudioProcessorShellTest, HostBlockLargerThanAnnouncedIsProcessedInPreparedPieces)
{
    processor.prepareToPlay (48000.0, 100);
    processBlockOf (2, 250);
    EXPECT_EQ (processor.blockSizes, (std::vector<int> { 100, 100, 50 }));
}

TEST_F (AudioProcessorShellTest, UnpreparedProcessorOutputsSilenceWithoutRunningTheChain)
{
    // The input is 0.5 rather than zero, so a silent result proves that the buffer was cleared.
    processBlockOf (2, 64, 0.5f);
    EXPECT_EQ (processor.processCalls.load(), 0);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST_F (AudioProcessorShellTest, FreshProcessorHasItsIdentityAndGreyColour)
{
    EXPECT_EQ (processor.getName(), "Vendrel");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.attributes["colour"].toString(), "ff808080");
    EXPECT_EQ (processor.getColourAttribute(), 0xff808080u);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    // Without the property the colour falls back to 0, fully transparent, and not to the initial
    // grey.
    processor.attributes.removeProperty ("colour", nullptr);
    EXPECT_EQ (processor.getColourAttribute(), 0u);
}

TEST_F (AudioProcessorShellTest, PrepareCopiesSampleRateBlockSizeAndOutputChannels)
{
    processor.prepareToPlay (96000.0, 333);
    EXPECT_EQ (processor.preparedSpec.sampleRate, 96000.0);
    EXPECT_EQ (processor.preparedSpec.maximumBlockSize, 333u);
    EXPECT_EQ (processor.preparedSpec.numChannels, 2u);
    EXPECT_EQ (processor.preparedSpec.reserved0, 0u);
    EXPECT_EQ (processor.preparedSpec.reserved1, 0u);
}

} // namespace
