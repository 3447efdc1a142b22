#pragma once

#include "core/AudioProcessor.h"
#include "core/ParameterGroup.h"
#include "core/LatencyNotifier.h"
#include "core/TailLengthNotifier.h"
#include "display/DisplayProcessor.h"
#include "dsp/DelayProcessor.h"
#include "dsp/OutputLimiter.h"
#include "dsp/TapeProcessor.h"
#include "plugin/TapeParameters.h"

/** The Vendrel plug-in: the shell with its parameter layout, its chain of
    stages and its editor. Per block: the delay (which runs `feedbackTape` on
    its echoes), `outputTape` on the whole signal, then the limiter. */
class VendrelAudioProcessor : public bk::AudioProcessor
{
public:
    VendrelAudioProcessor();
    ~VendrelAudioProcessor() override;

    /** The 15 automatable host parameters, then the oversampling setting, in host order. */
    static bk::ParameterLayout createParameterLayout();

    /** A project saved before the oversampling setting existed was made without
        oversampling: it restores as "Off" whatever this instance was set to. */
    void completeRestoredState (juce::ValueTree& state) const override;

    juce::AudioProcessorEditor* createEditor() override;

    /** The echoes' fall by 60 dB at the current delay time and feedback, plus
        the tape lines and the limiter's release; infinite past a minute. */
    double getTailLengthSeconds() const override;

    /** The delay, in samples, of the output for the current oversampling
        setting (the output tape's, as prepared); what the host is told, from
        the message thread. */
    int getLatencyForSettings() const;

    /** Tails longer than this are reported as infinite. */
    static constexpr double longestFiniteTailSeconds = 60.0;

    void prepare (const bk::ProcessSpec& spec) override;

    /** The output tape's delay for the path it plays; the bypassed output is
        the input delayed by as much. */
    int getProcessingLatency() const noexcept override { return outputTape.getStageLatency(); }
    int getLongestProcessingLatency() const noexcept override;
    void process (bk::ProcessBlock<float>& block) override;

    /** Settles the stages the state holder does not list: both tape stages,
        on the parameters as they are now, and the limiter. */
    void settle() noexcept override;

    /** The echo line has taken only zeros for its whole length and no editor
        shows the output: with silent input the chain holds nothing that would
        sound but the output tape's hiss, which no one hears while the host is
        stopped. */
    bool isChainQuiet() const noexcept override;

    /** For a skipped silent block: the delay's glides end, both tape stages
        move their hiss draws and Warble oscillators on and end their glides,
        the limiter lets go. */
    void advanceIdle (int numSamples) noexcept override;

    /** Bytes of audio memory the stages sized in the last prepare. */
    size_t getAllocatedBytes() const noexcept;

    /** Input samples are clamped to this magnitude before the chain. */
    static constexpr float maximumInputLevel = 1000.0f;

    /** The "Tape" parameters, read once per block for both tape stages. */
    TapeParameters tapeParameters { *this };

    // The chain, in construction order; destroyed in reverse after stopProcessing().
    TapeProcessor feedbackTape;
    DelayProcessor delay { *this, "Delay", "Delay" };
    TapeProcessor outputTape;
    Display::Processor display { *this, "Display", "Display" };
    OutputLimiter limiter;

    bk::TailLengthNotifier tailLengthNotifier { *this };

private:
    // Saved states have an empty "Tape" entry among their serialised
    // objects, from when the tape stages were registered objects; it stays,
    // so that a state saves byte for byte as it did.
    struct SavedEntry : bk::Serializable
    {
        SavedEntry (bk::AudioProcessorStateHolder& holder, const juce::String& entryId);
        ~SavedEntry() override;

        bk::AudioProcessorStateHolder& holder;
    };

    SavedEntry tapeEntry { *this, "Tape" };

public:
    bk::LatencyNotifier latencyNotifier { *this, [this] { return getLatencyForSettings(); }, parameterState.getParameter (params::tapeOversampling.id) };
};
