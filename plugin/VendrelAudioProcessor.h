#pragma once

#include "core/AudioProcessor.h"
#include "core/ParameterGroup.h"

/** The Vendrel plug-in: the shell with its parameter layout, its chain of
    stages and its editor. */
class VendrelAudioProcessor : public bk::AudioProcessor
{
public:
    VendrelAudioProcessor();
    ~VendrelAudioProcessor() override;

    /** The 15 host parameters, in host order. */
    static bk::ParameterLayout createParameterLayout();

    juce::AudioProcessorEditor* createEditor() override;

    void prepare (const bk::ProcessSpec& spec) override;
    void process (bk::ProcessBlock<float>& block) override;
};
