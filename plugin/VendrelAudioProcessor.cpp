#include "plugin/VendrelAudioProcessor.h"

#include "plugin/VendrelAudioProcessorEditor.h"

#include <cmath>

VendrelAudioProcessor::VendrelAudioProcessor()
    : bk::AudioProcessor (createParameterLayout())
{
}

VendrelAudioProcessor::~VendrelAudioProcessor()
{
    // Stops the idle timer and waits for a block in flight, so the stages can go.
    stopProcessing();
}

bk::ParameterLayout VendrelAudioProcessor::createParameterLayout()
{
    bk::ParameterLayout layout;
    TapeParameters::addToLayout (layout);
    DelayParameters::addToLayout (layout);
    return layout;
}

juce::AudioProcessorEditor* VendrelAudioProcessor::createEditor()
{
    return new VendrelAudioProcessorEditor (*this);
}

void VendrelAudioProcessor::prepare (const bk::ProcessSpec& spec)
{
    feedbackTape.prepare (spec);
    feedbackTape.noiseEnabled = false;

    delay.prepare (spec);
    delay.feedbackProcessor = &feedbackTape;

    outputTape.prepare (spec);

    limiter.prepare ({ spec.sampleRate, spec.maximumBlockSize, spec.numChannels });
    limiter.setThreshold (-0.03f);
    limiter.setRelease (11.0f);

    display.prepare (spec);

    enableIdleTimer();
}

void VendrelAudioProcessor::process (bk::ProcessBlock<float>& block)
{
    // A sample that is not a number, or an absurd level, would stay in the
    // echo line and the filter states and poison every later block: treat
    // non-finite input as silence and clamp the rest far above any real signal.
    for (size_t channel = 0; channel < block.block.getNumChannels(); ++channel)
    {
        auto* samples = block.block.getChannelPointer (channel);

        for (int i = 0; i < block.numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-maximumInputLevel, maximumInputLevel, samples[i]) : 0.0f;
    }

    delay.process (block);
    outputTape.process (block);
    limiter.process (block.context);

    // The analysis only runs while an editor is open; it never changes the audio.
    if (display.isViewOpen())
        display.process (block);
}

size_t VendrelAudioProcessor::getAllocatedBytes() const noexcept
{
    return feedbackTape.getAllocatedBytes() + delay.getAllocatedBytes() + outputTape.getAllocatedBytes();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VendrelAudioProcessor();
}
