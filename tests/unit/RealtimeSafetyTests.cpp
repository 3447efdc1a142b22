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

// Shows that the sanitizer watches processBlock: an allocation anywhere below it stops the process.
TEST (RealtimeSanitizerDeathTest, AllocationInsideProcessBlockIsReported)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH (
        {
            juce::ScopedJuceInitialiser_GUI juce;
            AllocatingProcessor processor;
            processor.prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        },
        "RealtimeSanitizer");
}

#endif

} // namespace
