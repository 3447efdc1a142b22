#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VendrelAudioProcessor;

/** The plug-in's window: for now JUCE's generic parameter editor. While it
    exists the display analysis stage is fed with the output. */
class VendrelAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit VendrelAudioProcessorEditor (VendrelAudioProcessor& owner);
    ~VendrelAudioProcessorEditor() override;

private:
    VendrelAudioProcessor& vendrel;
};
