#include "plugin/VendrelAudioProcessor.h"

#include "plugin/VendrelAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // Both tape stages' wow lines at their longest (40 ms each) and the limiter's release.
    constexpr double tapeLinesSeconds = 2 * 0.04;
    constexpr double limiterReleaseSeconds = 0.011;
    constexpr float limiterThresholdDecibels = -0.03f;

    /** A sample that is not a number, or an absurd level, would stay in the
        echo line and the filter states and poison every later block: non-finite
        input becomes silence and the rest is clamped far above any real signal. */
    void cleanInput (bk::ProcessBlock<float>& block) noexcept
    {
        constexpr auto limit = VendrelAudioProcessor::maximumInputLevel;

        for (size_t channel = 0; channel < block.block.getNumChannels(); ++channel)
        {
            auto* samples = block.block.getChannelPointer (channel);

            for (int i = 0; i < block.numSamples; ++i)
                samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-limit, limit, samples[i]) : 0.0f;
        }
    }
}

VendrelAudioProcessor::VendrelAudioProcessor()
    : bk::AudioProcessor (createParameterLayout())
{
}

VendrelAudioProcessor::SavedEntry::SavedEntry (bk::AudioProcessorStateHolder& stateHolder, const juce::String& entryId)
    : bk::Serializable (entryId), holder (stateHolder)
{
    holder.serializables[id] = this;
}

VendrelAudioProcessor::SavedEntry::~SavedEntry()
{
    holder.serializables.erase (id);
}

VendrelAudioProcessor::~VendrelAudioProcessor()
{
    // Stops the idle timer and waits for a block in flight, so the stages can go.
    stopProcessing();
}

//==============================================================================
// The chain. Per block: the input cleaned, the delay (which runs the feedback
// tape on its echoes), the output tape on the whole signal, the limiter; the
// spectrum analysis reads the result while an editor is open.

void VendrelAudioProcessor::process (bk::ProcessBlock<float>& block)
{
    cleanInput (block);

    const auto tape = tapeParameters.read();
    feedbackTape.setSettings (tape);
    delay.process (block);
    outputTape.process (block, tape);
    limiter.process (block.block);

    // The analysis only runs while an editor is open; it never changes the audio.
    if (display.isViewOpen())
        display.process (block);
}

void VendrelAudioProcessor::prepare (const bk::ProcessSpec& spec)
{
    const auto tape = tapeParameters.read();
    feedbackTape.prepare (spec, tape);
    feedbackTape.noiseEnabled = false;

    delay.prepare (spec);
    delay.laggingFeedback = &feedbackTape;

    outputTape.prepare (spec, tape);

    limiter.prepare (spec.sampleRate);
    limiter.setThresholdDecibels (limiterThresholdDecibels);
    limiter.setReleaseMilliseconds ((float) (limiterReleaseSeconds * 1000.0));

    display.prepare (spec);

    // The echo loop makes up for the feedback tape's delay; the output tape's
    // delays everything the host hears.
    setLatencySamples (getLatencyForSettings());

    enableIdleTimer();
}

void VendrelAudioProcessor::settle() noexcept
{
    const auto tape = tapeParameters.read();
    feedbackTape.settle (tape);
    outputTape.settle (tape);
    limiter.settle();
}

bool VendrelAudioProcessor::isChainQuiet() const noexcept
{
    return delay.isLineSilent() && ! display.isViewOpen();
}

void VendrelAudioProcessor::advanceIdle (int numSamples) noexcept
{
    delay.settle();
    const auto tape = tapeParameters.read();
    feedbackTape.advanceIdle (numSamples, tape);
    outputTape.advanceIdle (numSamples, tape);
    limiter.settle();
}

//==============================================================================
// What the host and the editor ask of the plug-in.

int VendrelAudioProcessor::getLatencyForSettings() const
{
    // The parameter itself, not the value tree's copy, which its listeners
    // may not have updated yet when this is asked from a change notification.
    const auto* setting = dynamic_cast<juce::AudioParameterChoice*> (parameterState.getParameter (params::tapeOversampling.id));
    const auto index = setting != nullptr ? juce::jlimit (0, 2, setting->getIndex()) : 0;
    return outputTape.getStageLatency ((TapeOversampling) index);
}

int VendrelAudioProcessor::getLongestProcessingLatency() const noexcept
{
    int longest = 0;

    for (auto setting : { TapeOversampling::off, TapeOversampling::twoTimes, TapeOversampling::fourTimes })
        longest = std::max (longest, outputTape.getStageLatency (setting));

    return longest;
}

double VendrelAudioProcessor::getTailLengthSeconds() const
{
    const auto echoes = delay.getEchoTailSeconds();

    if (! (echoes <= longestFiniteTailSeconds))
        return std::numeric_limits<double>::infinity();

    return echoes + tapeLinesSeconds + limiterReleaseSeconds;
}

bk::ParameterLayout VendrelAudioProcessor::createParameterLayout()
{
    bk::ParameterLayout layout;

    for (const auto* spec : params::all)
        bk::addParameter (layout, *spec);

    return layout;
}

void VendrelAudioProcessor::completeRestoredState (juce::ValueTree& state) const
{
    static const juce::Identifier idKey { "id" }, valueKey { "value" };
    const auto oversamplingId = juce::String (params::tapeOversampling.id);

    auto parameters = state.getChildWithName (bk::ids::parameters);

    if (! parameters.isValid() || parameters.getChildWithProperty (idKey, oversamplingId).isValid())
        return;

    juce::ValueTree entry { "PARAM" };
    entry.setProperty (idKey, oversamplingId, nullptr);
    entry.setProperty (valueKey, (int) TapeOversampling::off, nullptr);
    parameters.appendChild (entry, nullptr);
}

juce::AudioProcessorEditor* VendrelAudioProcessor::createEditor()
{
    return new VendrelAudioProcessorEditor (*this);
}

size_t VendrelAudioProcessor::getAllocatedBytes() const noexcept
{
    return feedbackTape.getAllocatedBytes() + delay.getAllocatedBytes() + outputTape.getAllocatedBytes();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VendrelAudioProcessor();
}
