#include "plugin/VendrelAudioProcessor.h"
#include "support/AudioTestHelpers.h"
#include "support/RecordingProcessor.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define VENDREL_REALTIME_SANITIZER 1
 #endif
#endif

namespace
{

#if VENDREL_REALTIME_SANITIZER

/** A chain that allocates on every block: exactly what the audio path must never do. */
class AllocatingProcessor : public vendrel::test::RecordingProcessor
{
public:
    void process (bk::ProcessBlock<float>& block) override
    {
        // Kept in a member, so the compiler cannot leave the allocation out.
        scratch = std::make_unique<std::vector<float>> ((size_t) block.numSamples);
    }

    std::unique_ptr<std::vector<float>> scratch;
};

enum class EntryPoint { hostBlock, stallTimerTick };

class RealtimeSanitizerDeathTest : public ::testing::TestWithParam<EntryPoint> {};

// Shows that the sanitizer watches both ways into the chain: an allocation
// anywhere below processBlock or below a tick of the stall timer stops the process.
TEST_P (RealtimeSanitizerDeathTest, AllocationInTheChainIsReported)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH (
        {
            juce::ScopedJuceInitialiser_GUI juce;
            AllocatingProcessor processor;
            processor.prepareToPlay (48000.0, 64);

            if (GetParam() == EntryPoint::hostBlock)
            {
                juce::AudioBuffer<float> buffer (2, 64);
                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);
            }
            else
            {
                processor.clockMs = 10'000;   // long after the last host block
                processor.tickStallTimer();
            }
        },
        "RealtimeSanitizer");
}

INSTANTIATE_TEST_SUITE_P (AudioPath, RealtimeSanitizerDeathTest,
                          ::testing::Values (EntryPoint::hostBlock, EntryPoint::stallTimerTick),
                          [] (const auto& testInfo) { return testInfo.param == EntryPoint::hostBlock ? "HostBlock" : "StallTimerTick"; });

// The whole chain under the sanitizer's watch, loud enough that the output
// limiter pulls its gain down and releases it again, after a state restore
// that settles every stage: the process ends normally.
TEST (RealtimeSanitizer, TheChainWithTheLimiterAtWorkNeitherAllocatesNorLocks)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            juce::ScopedJuceInitialiser_GUI juce;
            VendrelAudioProcessor processor;
            processor.setNonRealtime (true);
            processor.prepareToPlay (48000.0, 256);

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());

            auto loud = vendrel::test::noise (2, 256 * 40, 3.0f, 4);
            juce::MidiBuffer midi;

            for (int start = 0; start < loud.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> block (loud.getArrayOfWritePointers(), 2, start, 256);
                processor.processBlock (block, midi);

                if (start == 256 * 20)
                    loud.clear (start + 256, loud.getNumSamples() - start - 256);   // the release
            }

            std::exit (loud.getMagnitude (0, loud.getNumSamples()) <= 1.0f ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// The host's bypass switched on and off every few blocks at 4x, each switch
// fading between the chain and the delayed input: the bypassed path neither
// allocates nor locks, and once faded it plays the input delayed by the latency.
TEST (RealtimeSanitizer, TheBypassedPathNeitherAllocatesNorLocks)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            juce::ScopedJuceInitialiser_GUI juce;
            VendrelAudioProcessor processor;
            processor.parameterState.getParameter (params::tapeOversampling.id)->setValueNotifyingHost (1.0f);
            processor.prepareToPlay (48000.0, 256);
            const auto latency = processor.getLatencySamples();

            const auto input = vendrel::test::noise (2, 256 * 40, 0.5f, 7);
            auto output = input;
            juce::MidiBuffer midi;

            for (int start = 0, index = 0; start < output.getNumSamples(); start += 256, ++index)
            {
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 256);

                if ((index / 5) % 2 == 1)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);
            }

            // Blocks 35 to 39 are bypassed; from the second of them on the fade is over.
            bool delayedInput = latency > 4;
            for (int i = 256 * 36; i < output.getNumSamples(); ++i)
                delayedInput = delayedInput && output.getSample (0, i) == input.getSample (0, i - latency);

            std::exit (delayedInput ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

#endif

} // namespace
