#pragma once

#include "PlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vendrel::host
{

/** A parameter set before every block to the next of its values, cycling. */
struct BlockAutomation
{
    juce::AudioProcessorParameter* parameter = nullptr;
    std::vector<float> normalisedValues;
};

struct RenderSettings
{
    double sampleRate = 48000.0;
    int numChannels = 2;             ///< 1 renders through a mono layout, 2 through stereo
    std::vector<int> blockSizes { 512 }; ///< cycled through, block after block
    double bpm = 120.0;
    std::vector<TempoChange> tempoChanges;   ///< the tempo from these moments on
    bool realtime = false;           ///< tell the plug-in it runs in real time instead of offline
    std::vector<BlockAutomation> automations;
    /** Samples at which the host switches the plug-in's bypass, on at the
        first, off at the second and so on, ascending. The block that reaches
        a switch is cut there, so the switch lands on that very sample. */
    std::vector<int> bypassSwitches;
};

/** Sets the plug-in's main input and output buses to numChannels, with any
    other bus disabled where the plug-in allows it. Throws HostError when the
    plug-in rejects the layout. The plug-in must not be prepared. */
void configureMainLayout (juce::AudioPluginInstance& instance, int numChannels);

/** The audio with exactly numChannels channels and numSamples samples: extra
    source channels are mixed down, missing ones repeat the source's, and the
    end is cut or padded with silence. */
juce::AudioBuffer<float> fitAudio (const juce::AudioBuffer<float>& source, int numChannels, int numSamples);

/** Processes the input through the plug-in and returns its output, as long as
    the input, with settings.numChannels channels.

    The plug-in is given a main-bus layout of settings.numChannels, a playing
    4/4 transport at settings.bpm, and blocks of the listed sizes; it is
    prepared for the largest. Processing runs on a separate audio thread while
    the calling thread, which must be the message thread, keeps dispatching
    messages (the plug-in's timers and an open editor keep working). */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance,
                                 const juce::AudioBuffer<float>& input,
                                 const RenderSettings& settings);

} // namespace vendrel::host
