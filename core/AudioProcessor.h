#pragma once

#include "core/AudioProcessorStateHolder.h"
#include "core/RealtimeAnnotations.h"
#include "dsp/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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
    void releaseResources() override {}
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const ProcessSpec& getCurrentSpec() const noexcept { return currentSpec; }

protected:
    /** Called at the end of the chain's prepare: from now on the stall timer runs. */
    void enableIdleTimer();

    /** Called first in the concrete plug-in's destructor: stops the stall timer
        and waits for a block in flight, so the stages can be destroyed. */
    void stopProcessing();

    ProcessSpec currentSpec;
    juce::SpinLock prepareLock;
    std::atomic<bool> timerEnabled { false };
    std::atomic<juce::int64> lastHostBlockMs { 0 };
    std::atomic<int> blockDurationMs { 0 };
    std::atomic<juce::int64> stallThresholdMs { 0 };
    juce::AudioBuffer<float> idleBuffer;
    juce::SpinLock processLock;

private:
    void hiResTimerCallback() override;
    void startIdleTimer (int periodMs);

    void updatePlayHead() noexcept;
    void processAudio (juce::AudioBuffer<float>& buffer) noexcept;
    void processSubdivided (juce::dsp::AudioBlock<float> block) noexcept;
    ProcessBlock<float> makeProcessBlock (juce::dsp::AudioBlock<float> block) const noexcept;
};

} // namespace bk
