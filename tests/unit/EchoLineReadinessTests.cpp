// The echo line is long enough for every block, whatever the order in which a
// host prepares the plug-in, restores its state and sets its parameters, and
// whatever the speed of the machine: the line's worker is off in these tests,
// so nothing here waits for it, and the stall timer never runs.

#include "support/ProcessorFixture.h"

#include <functional>
#include <thread>

namespace
{

using namespace vendrel::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** The plug-in with no stall-timer thread: the test is its only host. */
class HostedVendrel : public VendrelAudioProcessor
{
public:
    HostedVendrel() { delay.setBackgroundGrowth (false); }
    ~HostedVendrel() override { stopProcessing(); }

private:
    void startStallTimer (int) override {}
    void stopStallTimer() override {}
};

void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
}

/** Warble and hiss out of the way, so that every echo lands on its sample. */
void setSteadyTape (juce::AudioProcessor& processor)
{
    setPlain (processor, params::tapeWarble.id, 0.0f);
    setPlain (processor, params::tapeFuzz.id, -80.0f);
    setPlain (processor, params::delayFeedback.id, 50.0f);
}

/** A quarter note synced: at 20 BPM 3 s, three times the free range. */
void setLongSynced (juce::AudioProcessor& processor, float beatIndex = 8.0f)
{
    setPlain (processor, params::delayTimeSync.id, 1.0f);
    setPlain (processor, params::delayTimeBt.id, beatIndex);
}

/** Samples above -60 dBFS on the left channel, after the dry impulse. */
std::vector<int> echoesAfter (const juce::AudioBuffer<float>& output, int dry)
{
    std::vector<int> heard;

    for (int i = dry + 16; i < output.getNumSamples(); ++i)
        if (std::abs (output.getSample (0, i)) > 1.0e-3f)
            heard.push_back (i);

    return heard;
}

void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const std::string& what)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << what << ", channel " << channel << ", sample " << i;
}

/** Runs `numSamples` of an impulse at `impulseAt` through the prepared plug-in
    in 512-sample blocks, calling `beforeBlock` with each block's first sample. */
juce::AudioBuffer<float> play (juce::AudioProcessor& processor, int numSamples, int impulseAt,
                               const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (2, numSamples);
    output.clear();
    output.setSample (0, impulseAt, 0.5f);
    output.setSample (1, impulseAt, 0.5f);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        if (beforeBlock != nullptr)
            beforeBlock (start);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, std::min (blockSize, numSamples - start));
        processor.processBlock (block, midi);
    }

    return output;
}

//==============================================================================
enum class Order { setThenPrepare, prepareThenSet, restoreThenPrepare, prepareThenRestore };

struct OrderRow
{
    const char* name;
    Order order;
    bool offline;
};

class LongSyncedEcho : public VendrelFixture, public ::testing::WithParamInterface<OrderRow> {};

TEST_P (LongSyncedEcho, FirstEchoLandsAtTheSyncedTimeInEveryOrderAndMode)
{
    const auto& row = GetParam();

    // A state saved with the long synced settings.
    juce::MemoryBlock state;
    {
        HostedVendrel source;
        setSteadyTape (source);
        setLongSynced (source);
        source.getStateInformation (state);
    }

    const auto render = [&] (Order order, bool offline)
    {
        HostedVendrel vendrel;
        FixedPlayHead head;
        head.bpm = 20.0;
        vendrel.setPlayHead (&head);
        vendrel.setNonRealtime (offline);

        // The tape is set up front; the orders differ in when the time arrives.
        setSteadyTape (vendrel);
        const auto setTime = [&] { setLongSynced (vendrel); };
        const auto restore = [&] { vendrel.setStateInformation (state.getData(), (int) state.getSize()); };
        const auto prepare = [&] { vendrel.prepareToPlay (rate, blockSize); };

        switch (order)
        {
            case Order::setThenPrepare:     setTime(); prepare(); break;
            case Order::prepareThenSet:     prepare(); setTime(); break;
            case Order::restoreThenPrepare: restore(); prepare(); break;
            case Order::prepareThenRestore: prepare(); restore(); break;
        }

        return play (vendrel, (int) (6.4 * rate), 4800);
    };

    const auto reference = render (Order::setThenPrepare, true);
    const auto output = render (row.order, row.offline);

    // The dry impulse one sample late (the output tape), each echo 3000 ms
    // (144000 samples) and two samples (the line's read, the feedback tape) later.
    const auto echoes = echoesAfter (output, 4801);
    ASSERT_FALSE (echoes.empty());
    EXPECT_EQ (echoes.front(), 4801 + 144002);
    EXPECT_NE (std::find (echoes.begin(), echoes.end(), 4801 + 2 * 144002), echoes.end());
    expectIdentical (output, reference, row.name);
}

INSTANTIATE_TEST_SUITE_P (EchoLine, LongSyncedEcho, ::testing::Values (
    OrderRow { "SetThenPrepareOffline", Order::setThenPrepare, true },
    OrderRow { "SetThenPrepareRealtime", Order::setThenPrepare, false },
    OrderRow { "PrepareThenSetOffline", Order::prepareThenSet, true },
    OrderRow { "PrepareThenSetRealtime", Order::prepareThenSet, false },
    OrderRow { "RestoreThenPrepareOffline", Order::restoreThenPrepare, true },
    OrderRow { "RestoreThenPrepareRealtime", Order::restoreThenPrepare, false },
    OrderRow { "PrepareThenRestoreOffline", Order::prepareThenRestore, true },
    OrderRow { "PrepareThenRestoreRealtime", Order::prepareThenRestore, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// A change inside the first second, half a second in: the tempo falls from
// 120 to 20 BPM (a quarter: 3 s), or the division goes from a quarter to two
// whole notes at 120 BPM (4 s). A host sets a parameter on the message thread
// between blocks, or on the audio thread just before a block (a render on a
// thread of its own). The read head glides to the new time at half the tape's
// speed at most (3.5 s further in about 7.4 s); an impulse 8 s after the
// change is echoed at the new time.
enum class Change { tempo, division };

struct ChangeRow
{
    const char* name;
    Change change;
    bool offline, onAudioThread;
};

class ChangeInTheFirstSecond : public VendrelFixture, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P (ChangeInTheFirstSecond, EchoLandsAtTheNewTimeOfflineAndInRealTime)
{
    const auto& row = GetParam();
    constexpr int changeAt = 24064, impulseAt = changeAt + 8 * (int) rate;

    const auto render = [&] (bool offline, bool onAudioThread)
    {
        HostedVendrel vendrel;
        FixedPlayHead head;
        vendrel.setPlayHead (&head);
        vendrel.setNonRealtime (offline);
        setSteadyTape (vendrel);
        setLongSynced (vendrel);
        vendrel.prepareToPlay (rate, blockSize);

        const auto beforeBlock = [&] (int start)
        {
            if (start != changeAt)
                return;

            if (row.change == Change::tempo)
                head.bpm = 20.0;
            else
                setLongSynced (vendrel, 13.0f);
        };

        juce::AudioBuffer<float> output;
        const auto run = [&] { output = play (vendrel, impulseAt + (int) (4.5 * rate), impulseAt, beforeBlock); };

        if (onAudioThread)
            std::thread (run).join();
        else
            run();

        return output;
    };

    const auto reference = render (true, false);
    const auto output = render (row.offline, row.onAudioThread);

    const auto echoes = echoesAfter (output, impulseAt + 1);
    ASSERT_FALSE (echoes.empty());
    EXPECT_EQ (echoes.front(), impulseAt + 1 + (row.change == Change::tempo ? 144000 : 192000) + 2);
    expectIdentical (output, reference, row.name);
}

INSTANTIATE_TEST_SUITE_P (EchoLine, ChangeInTheFirstSecond, ::testing::Values (
    ChangeRow { "TempoOffline", Change::tempo, true, true },
    ChangeRow { "TempoRealtime", Change::tempo, false, true },
    ChangeRow { "DivisionOfflineOnTheMessageThread", Change::division, true, false },
    ChangeRow { "DivisionOfflineOnTheAudioThread", Change::division, true, true },
    ChangeRow { "DivisionRealtimeOnTheMessageThread", Change::division, false, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
