#include "plugin/VendrelAudioProcessor.h"

#include "dsp/DelayParameters.h"
#include "dsp/TapeParameters.h"

VendrelAudioProcessor::VendrelAudioProcessor()
    : bk::AudioProcessor (createParameterLayout())
{
}

VendrelAudioProcessor::~VendrelAudioProcessor()
{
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
    return new juce::GenericAudioProcessorEditor (*this);
}

void VendrelAudioProcessor::prepare (const bk::ProcessSpec&)
{
    enableIdleTimer();
}

void VendrelAudioProcessor::process (bk::ProcessBlock<float>&)
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VendrelAudioProcessor();
}
