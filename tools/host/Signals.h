#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace vendrel::host
{

/** Test signals the host can render without an input file. All are
    deterministic (fixed seeds) and identical on every channel. */
enum class Signal
{
    impulse,     ///< 1.0 at sample 0, then silence
    sine,        ///< 440 Hz at -12 dBFS
    noiseBursts, ///< 50 ms bursts of white noise every 500 ms, peaks at -6 dBFS
    loop,        ///< two bars of drums, plucked bass and chord stabs at the tempo, peaking at -6 dBFS
    silence      ///< exact zeros: what the plug-in costs and puts out with nothing coming in
};

/** The signal with this command-line name ("impulse", "sine", "noise-bursts",
    "loop", "silence"), or nullopt. */
std::optional<Signal> signalNamed (const juce::String& name);

juce::StringArray signalNames();

juce::AudioBuffer<float> generateSignal (Signal signal, double sampleRate, int numChannels,
                                         int numSamples, double bpm);

} // namespace vendrel::host
