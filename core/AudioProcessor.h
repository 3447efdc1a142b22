#pragma once

#include "core/AudioProcessorStateHolder.h"
#include "core/RealtimeAnnotations.h"
#include "core/StallTimer.h"
#include "core/processing/BypassFade.h"
#include "core/processing/Processor.h"
#include "core/processing/SilenceGate.h"

#include <juce_audio_processors/juce_audio_processors.h>


namespace bk
{

/** The shell of the plug-in: buses and layouts, the state holder, host tempo
    and position, and the block split at sixteenth notes. Its stall timer
    (core/StallTimer) keeps the chain running when the host stops calling and
    keeps host blocks, silent blocks and prepares apart. The concrete plug-in
    adds the stages (its prepare and process run the chain) and the editor. */
class AudioProcessor : public juce::AudioProcessor,
                       public AudioProcessorStateHolder,
                       public Processor,
                       private StallTimer::Chain
{
public:
    explicit AudioProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~AudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) VENDREL_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;

    /** The host's bypass: the chain keeps running, and the output fades to
        the input delayed by getProcessingLatency() (core/processing/BypassFade). */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) VENDREL_NONBLOCKING override;
    using juce::AudioProcessor::processBlockBypassed;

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

    /** The stall timer runs its silent blocks through the chain in pieces of
        this many samples and hands over to the host between two pieces, so a
        host block never waits for more than one piece. */
    static constexpr int idlePieceSamples = 32;

protected:
    /** The delay, in samples, of what the chain puts out now; the bypassed
        output is the input delayed by as much. Audio thread. */
    virtual int getProcessingLatency() const noexcept { return 0; }

    /** The longest that getProcessingLatency() can return after the current
        prepare; called once the chain is prepared. */
    virtual int getLongestProcessingLatency() const noexcept { return 0; }

    /** Called at the end of the chain's prepare: from the end of this prepare on the stall timer runs. */
    void enableIdleTimer() noexcept { stallTimer.enable(); }

    /** Called first in the concrete plug-in's destructor: stops the stall timer
        and waits for a block in flight, so the stages can be destroyed. */
    void stopProcessing();

    /** One tick of the stall timer, as its thread runs it. */
    void processIdleBlock() noexcept VENDREL_NONBLOCKING { stallTimer.tick(); }

    /** Starts and stops the timer thread that ticks the stall timer; a test
        replaces them to tick the timer itself. stopStallTimer() returns once
        no tick is running. */
    virtual void startStallTimer (int periodMs) { stallTimer.startTicking (periodMs); }
    virtual void stopStallTimer() { stallTimer.stopTicking(); }

    /** Replaces the stall clock; only before the first prepare. */
    void setStallClock (StallTimer::Clock newClock) { stallTimer.setClock (std::move (newClock)); }

    /** True while a host block runs: a silent block gives way between two pieces. */
    bool isHostActive() const noexcept { return stallTimer.isHostActive(); }

    /** Asked after each piece with silent input, and before each silent
        block the gate would skip: true when nothing the chain holds would
        still sound and no one watches its output, so that the stall timer's
        silent blocks may be skipped (core/processing/SilenceGate) once the
        reported tail has passed. Never, unless the concrete plug-in says so. */
    virtual bool isChainQuiet() const noexcept { return false; }

    /** In place of a skipped silent block of `numSamples`: moves on what keeps
        running in the chain, so that the next block finds it where it would be. */
    virtual void advanceIdle (int numSamples) noexcept { juce::ignoreUnused (numSamples); }

    /** Whether the stall timer's silent blocks are being skipped now. */
    bool isSilenceGateClosed() const noexcept { return silenceGate.isClosed(); }

    ProcessSpec currentSpec;
    StallTimer stallTimer { *this };

private:
    // StallTimer::Chain
    void processSilence (juce::dsp::AudioBlock<float> silence) noexcept override;
    bool isRenderingOffline() const noexcept override { return isNonRealtime(); }

    void updatePlayHead() noexcept;
    void processHostBlock (juce::AudioBuffer<float>& buffer, bool chainIsReady) noexcept;

    /** settle() on every registered processor (this one included); the
        caller holds the chain. */
    void settleProcessors() noexcept;
    bool processSubdivided (juce::dsp::AudioBlock<float> block, bool yieldToHost) noexcept;
    bool processChain (juce::dsp::AudioBlock<float> block, bool yieldToHost) noexcept;
    ProcessBlock<float> makeProcessBlock (juce::dsp::AudioBlock<float> block) const noexcept;
    void processPiece (juce::dsp::AudioBlock<float> block) noexcept;

    /** True when every sample of every channel is exactly zero. */
    static bool isSilent (const juce::dsp::AudioBlock<float>& block) noexcept;

    BypassFade bypassFade;
    SilenceGate silenceGate;
};

} // namespace bk
