/*
 * Tests two building blocks of the processing framework without the full plug-in. LambdaProcessor
 * stages enter themselves in their holder's maps on construction and leave them on destruction,
 * and run optional callbacks in between. SmootherBank keeps one ramp per channel, which advances
 * by one sample with each call of next and is sized by prepare.
 */
#include "core/processing/LambdaProcessor.h"
#include "core/processing/SmootherBank.h"
#include "support/RecordingProcessor.h"

#include <gtest/gtest.h>

namespace
{

// The parameter picks which of the two stages is destroyed first.
class ProcessorRegistryTest : public ::testing::TestWithParam<bool>
{
protected:
    // Declared before the holder, so JUCE is set up before it and shut down after it.
    juce::ScopedJuceInitialiser_GUI juce;
    vendrel::test::RecordingProcessor holder;
};

TEST_P (ProcessorRegistryTest, TwoStagesSharingAnIdLeaveNoEntryWhicheverDiesFirst)
{
    auto first = std::make_unique<bk::dsp::LambdaProcessor> (holder, "Tape", "Tape");
    auto second = std::make_unique<bk::dsp::LambdaProcessor> (holder, "Tape", "Tape");

    // The later stage takes over the shared id, so the older one's destruction meets an entry that
    // is no longer its own.
    EXPECT_EQ (holder.processors.at ("Tape"), second.get());
    EXPECT_EQ (holder.serializables.at ("Tape"), second.get());

    if (GetParam())
        std::swap (first, second);

    first.reset();
    second.reset();

    EXPECT_EQ (holder.processors.count ("Tape"), 0u);
    EXPECT_EQ (holder.serializables.count ("Tape"), 0u);
    EXPECT_EQ (holder.processors.count ("AudioProcessor"), 1u);
}

INSTANTIATE_TEST_SUITE_P (ProcessorFramework, ProcessorRegistryTest, ::testing::Bool());

TEST (ProcessorFramework, LambdaProcessorWithoutCallbacksLeavesAudioUntouched)
{
    juce::ScopedJuceInitialiser_GUI juce;
    vendrel::test::RecordingProcessor holder;
    bk::dsp::LambdaProcessor stage (holder, "Lambda", "Lambda");

    juce::AudioBuffer<float> buffer (2, 16);
    for (int i = 0; i < 16; ++i)
    {
        buffer.setSample (0, i, (float) i);
        buffer.setSample (1, i, -(float) i);
    }

    stage.prepare ({ 48000.0, 16, 2 });
    // The block refers to the buffer's memory, so the results can be read from the buffer.
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };
    stage.process (block);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), (float) i);
        EXPECT_EQ (buffer.getSample (1, i), -(float) i);
    }
}

TEST (ProcessorFramework, LambdaProcessorPassesTheSpecAndTheBlockToItsCallbacks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    vendrel::test::RecordingProcessor holder;
    bk::dsp::LambdaProcessor stage (holder, "Lambda", "Lambda");

    bk::ProcessSpec seen;
    stage.prepareCallback = [&] (bk::ProcessSpec spec) { seen = spec; };
    stage.processCallback = [] (bk::ProcessBlock<float>& block) { block.block.multiplyBy (2.0f); };

    // The distinct values 7 and 9 would reveal swapped or dropped fields.
    stage.prepare ({ 44100.0, 32, 1, 7, 9 });
    EXPECT_EQ (seen.sampleRate, 44100.0);
    EXPECT_EQ (seen.maximumBlockSize, 32u);
    EXPECT_EQ (seen.reserved0, 7u);
    EXPECT_EQ (seen.reserved1, 9u);

    juce::AudioBuffer<float> buffer (1, 4);
    buffer.clear();
    buffer.setSample (0, 1, 0.25f);
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };
    stage.process (block);
    EXPECT_EQ (buffer.getSample (0, 1), 0.5f);
}

TEST (SmootherBank, RampsOverTheRampLengthAndKeepsARampForTheSameTarget)
{
    bk::SmootherBank bank;
    bank.prepare ({ 48000.0, 512, 2 });
    ASSERT_EQ (bank.values.size(), 2u);
    EXPECT_EQ (bank.getRampLengthSamples(), 2400);

    bank.setTarget (1.0f);

    for (int i = 0; i < 1200; ++i)
        bank.next (0);

    bank.setTarget (1.0f);   // same target: the ramp goes on, it does not restart
    // A restarted ramp would go from 0.5 to 1 in 2400 new steps and give 0.50021 here instead of
    // 0.50042, a gap wider than the tolerance.
    EXPECT_NEAR (bank.next (0), 1201.0f / 2400.0f, 1e-4f);

    for (int i = 1201; i < 2398; ++i)
        bank.next (0);

    EXPECT_LT (bank.next (0), 1.0f);    // sample 2399 is still on the way
    EXPECT_EQ (bank.next (0), 1.0f);    // sample 2400 arrives
    EXPECT_EQ (bank.next (0), 1.0f);

    // Channel 1 has not moved yet, and a new prepare snaps every channel to its target.
    EXPECT_NEAR (bank.next (1), 1.0f / 2400.0f, 1e-6f);
    // Without the snap, channel 1 would return 2/2400 next.
    bank.prepare ({ 48000.0, 512, 2 });
    EXPECT_EQ (bank.next (1), 1.0f);
}

TEST (SmootherBank, RampLengthFollowsTheSampleRate)
{
    bk::SmootherBank bank;

    // The ramp lasts 50 ms; at 22050 Hz that is 1102.5 samples, cut down to 1102.
    for (const auto& [rate, samples] : { std::pair { 44100.0, 2205 }, { 96000.0, 4800 }, { 22050.0, 1102 } })
    {
        bank.prepare ({ rate, 64, 1 });
        EXPECT_EQ (bank.getRampLengthSamples(), samples) << rate;
    }
}

} // namespace
