#pragma once

#include "core/AudioProcessorStateHolder.h"
#include "core/RealtimeAnnotations.h"
#include "core/processing/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace bk
{

/** The shell of the plug-in: buses and layouts, the state holder, host tempo
    and position, the block split at sixteenth notes, the stall timer that keeps
    the chain running when the host stops calling, and the prepare and process
    locks. The concrete plug-in adds the stages (its prepare and process run the
    chain) and the editor. */
class AudioProcessor : public juce::AudioProcessor,
                       public AudioProcessorStateHolder,
                       public Processor,
                       private juce::HighResolutionTimer
{
public:
    explicit AudioProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~AudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) VENDREL_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Fills in, in a state the host restores, what an older version of the
        plug-in did not save, before it is applied. Does nothing here. */
    virtual void completeRestoredState (juce::ValueTree& state) const { juce::ignoreUnused (state); }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const ProcessSpec& getCurrentSpec() const noexcept { return currentSpec; }

    /** Milliseconds on a monotonic clock: the time base of the stall detection. */
    using StallClock = std::function<juce::int64()>;

    /** The timer counts a stall only after the host has not called for this
        long or, for long blocks, this many block durations. Hosts that render
        ahead or split a large device period into blocks deliver them in
        bursts, with gaps as long as the whole burst (170 ms for an 8192-sample
        period at 48 kHz); such a gap is no stall. */
    static constexpr juce::int64 minimumStallMs = 250;
    static constexpr int stallBlockDurations = 8;

    /** The stall timer runs its silent blocks through the chain in pieces of
        this many samples and hands over to the host between two pieces, so a
        host block never waits for more than one piece. */
    static constexpr int idlePieceSamples = 32;

protected:
    /** Called at the end of the chain's prepare: from the end of this prepare on the stall timer runs. */
    void enableIdleTimer();

    /** Called first in the concrete plug-in's destructor: stops the stall timer
        and waits for a block in flight, so the stages can be destroyed. */
    void stopProcessing();

    /** One tick of the stall timer: once the host has stopped calling, one
        silent block through the chain. Gives up whenever the host is active. */
    void processIdleBlock() noexcept VENDREL_NONBLOCKING;

    /** Starts and stops the timer thread that calls processIdleBlock(); a
        test replaces them to tick the timer itself. stopStallTimer() returns
        once no tick is running. */
    virtual void startStallTimer (int periodMs);
    virtual void stopStallTimer();

    /** Replaces the stall clock; only before the first prepare. */
    void setStallClock (StallClock newClock);

    ProcessSpec currentSpec;
    juce::SpinLock prepareLock;
    std::atomic<bool> timerEnabled { false };
    std::atomic<juce::int64> lastHostBlockMs { 0 };
    std::atomic<int> blockDurationMs { 0 };
    std::atomic<juce::int64> stallThresholdMs { 0 };
    juce::AudioBuffer<float> idleBuffer;
    juce::SpinLock processLock;

    /** Set by processBlock before it takes processLock and cleared when it is
        done: the stall timer backs off while it is set. */
    std::atomic<bool> hostActive { false };

    /** Set by releaseResources, cleared by the next prepare: in between the chain never runs. */
    std::atomic<bool> released { false };

private:
    void hiResTimerCallback() override;

    juce::int64 now() const noexcept;
    void updatePlayHead() noexcept;
    void processAudio (juce::AudioBuffer<float>& buffer) noexcept;

    /** settle() on every registered processor (this one included); the
        caller holds the prepare lock. */
    void settleProcessors() noexcept;
    bool canRunChain() const noexcept;
    bool processSubdivided (juce::dsp::AudioBlock<float> block, bool yieldToHost) noexcept;
    bool processChain (juce::dsp::AudioBlock<float> block, bool yieldToHost) noexcept;
    ProcessBlock<float> makeProcessBlock (juce::dsp::AudioBlock<float> block) const noexcept;

    StallClock stallClock;
};

} // namespace bk
