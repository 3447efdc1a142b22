#include "plugin/VendrelAudioProcessorEditor.h"

#include "plugin/VendrelAudioProcessor.h"

VendrelAudioProcessorEditor::VendrelAudioProcessorEditor (VendrelAudioProcessor& owner)
    : juce::GenericAudioProcessorEditor (owner),
      vendrel (owner)
{
    // The audio thread asks this flag instead of getActiveEditor(), which
    // takes a lock that the message thread holds while it builds an editor.
    vendrel.display.setViewOpen (true);
}

VendrelAudioProcessorEditor::~VendrelAudioProcessorEditor()
{
    vendrel.display.setViewOpen (false);
}
