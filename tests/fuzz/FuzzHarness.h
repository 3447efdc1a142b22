// What both fuzz targets hold and check: one prepared plug-in, and after each
// input a state that saves and reads back and a processed block of noise
// that stays finite and in [-1, 1].
#pragma once

#include "core/StateBlob.h"
#include "plugin/VendrelAudioProcessor.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace vendrel::fuzz
{

inline void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

struct PluginHarness
{
    static constexpr int blockSize = 256;

    PluginHarness()
    {
        // A fuzzing run never asks the real update endpoint.
        setenv ("VENDREL_UPDATE_ENDPOINT", "off", 1);
    }

    /** Creates and prepares the plug-in; called once the environment is set. */
    void start()
    {
        processor = std::make_unique<VendrelAudioProcessor>();
        processor->prepareToPlay (48000.0, blockSize);
        buffer.setSize (2, blockSize);
    }

    /** The plug-in still saves a readable state and processes sanely. */
    void checkStillWorks()
    {
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        check (bk::StateBlob::read (saved.getData(), (int) saved.getSize()).isValid());

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        processor->processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                check (std::isfinite (sample) && std::abs (sample) <= 1.0f);
            }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VendrelAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 1 };
};

} // namespace vendrel::fuzz
