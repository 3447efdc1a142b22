#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vendrel::host
{

/** A plug-in instance created from a VST3 bundle, with the description the
    bundle's factory gave for it. */
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** Loads VST3 plug-ins from bundles on disk through JUCE's VST3 hosting.

    Must be used on the message thread (a juce::ScopedJuceInitialiser_GUI must
    exist): VST3 plug-ins are created and initialised there. The loader must
    outlive the instances it creates. */
class PluginLoader
{
public:
    PluginLoader();

    /** Checks that the bundle exists and has a loadable module, then creates
        the first plug-in class it contains. Throws HostError on failure. */
    LoadedPlugin load (const juce::File& bundle, double sampleRate = 48000.0, int blockSize = 512);

private:
    juce::AudioPluginFormatManager formatManager;
};

} // namespace vendrel::host
