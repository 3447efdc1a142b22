#pragma once

#include "support/RecordingProcessor.h"

#include <gtest/gtest.h>

namespace vendrel::test
{

/** A recording plug-in shell and a way to hand it host blocks. */
class RecordingProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingProcessor processor;
    juce::AudioBuffer<float> buffer;

    /** One host block with `value` + channel index on every sample of each channel. */
    void processBlockOf (int numChannels, int numSamples, float value = 0.5f)
    {
        buffer.setSize (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value + (float) channel, numSamples);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
};

} // namespace vendrel::test
