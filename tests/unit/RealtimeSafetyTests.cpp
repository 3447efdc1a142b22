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

#endif

} // namespace
