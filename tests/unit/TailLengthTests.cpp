/*
 * Checks the tail length the processor reports and the notice the host gets when it changes. The
 * tests set delay parameters or the host tempo and read the length back; the notifier is polled by
 * hand through checkForChange(), which compares with the state at its last call.
 */
#include "support/ProcessorFixture.h"

#include <cmath>

namespace
{

using namespace vendrel::test;

struct ChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Counts each general change notice; single parameter changes arrive in the other callback and
    // are left out.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }

    int changes = 0;
};

class TailLengthTest : public VendrelFixture {};

TEST_F (TailLengthTest, HostIsToldOnceWhenTheTailChangesAndNotWhenItStays)
{
    ChangeCounter counter;
    processor->addListener (&counter);

    // Nothing changed since construction.
    EXPECT_FALSE (processor->tailLengthNotifier.checkForChange());

    const auto before = processor->getTailLengthSeconds();
    setParameter (params::delayFeedback.id, 80.0f);
    const auto after = processor->getTailLengthSeconds();
    EXPECT_GT (after, before);

    const auto changesBefore = counter.changes;
    EXPECT_TRUE (processor->tailLengthNotifier.checkForChange());
    EXPECT_EQ (counter.changes, changesBefore + 1);

    EXPECT_FALSE (processor->tailLengthNotifier.checkForChange());
    EXPECT_EQ (counter.changes, changesBefore + 1);

    // Into and out of an infinite tail.
    setParameter (params::delayFeedback.id, 100.0f);
    setParameter (params::delayTimeMs.id, 1000.0f);
    EXPECT_TRUE (std::isinf (processor->getTailLengthSeconds()));
    EXPECT_TRUE (processor->tailLengthNotifier.checkForChange());
    EXPECT_FALSE (processor->tailLengthNotifier.checkForChange());
    setParameter (params::delayFeedback.id, 0.0f);
    EXPECT_TRUE (processor->tailLengthNotifier.checkForChange());
    // Three notices in all: for 80 % feedback, for the infinite tail and for the return to none.
    EXPECT_EQ (counter.changes, changesBefore + 3);

    // The counter is a local object and the processor outlives it, so it must be unregistered
    // here.
    processor->removeListener (&counter);
}

TEST_F (TailLengthTest, SyncedTimeFollowsTheHostTempo)
{
    setParameter (params::delayFeedback.id, 50.0f);
    setParameter (params::delayTimeSync.id, 1.0f);
    setParameter (params::delayTimeBt.id, 8.0f);   // "1/4"

    processor->hostBpm = 120.0;
    const auto at120 = processor->getTailLengthSeconds();
    processor->hostBpm = 60.0;
    const auto at60 = processor->getTailLengthSeconds();

    // Ten round trips of 0.5 s (0.5^10 is just under -60 dB), then twice as long.
    const auto roundTrips = std::log (1.0e-3) / std::log (0.5);
    // 9.966 trips of 0.5 s plus 0.091 s make about 5.07 s. The added part does not scale with the
    // tempo.
    EXPECT_NEAR (at120, roundTrips * 0.5 + 0.091, 1.0e-6);
    EXPECT_NEAR (at60, roundTrips * 1.0 + 0.091, 1.0e-6);

    // A tempo a host should never report keeps the tail finite.
    processor->hostBpm = 0.0;
    EXPECT_TRUE (std::isfinite (processor->getTailLengthSeconds()));
}

} // namespace
