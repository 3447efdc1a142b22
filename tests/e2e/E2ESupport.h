#pragma once

// Shared helpers for the end-to-end tests: the built bundle and host
// executable, a plug-in loaded from disk, and running vendrel-host.

#include "HostedParameters.h"
#include "PluginLoader.h"

#include "dsp/ParameterDefinitions.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace vendrel::e2e
{

inline juce::File bundleFile()
{
    return juce::File (VENDREL_BUNDLE_PATH);
}

inline juce::File hostExecutable()
{
    return juce::File (VENDREL_HOST_EXE);
}

/** The command-line setting "ID=VALUE" of a parameter, as --set and --automate take it. */
inline juce::String setting (const bk::ParameterSpec& parameter, const juce::String& value)
{
    return juce::String (parameter.id) + "=" + value;
}

/** A fresh instance of the built Vendrel bundle, loaded from disk. */
struct LoadedVendrel
{
    LoadedVendrel() : plugin (loader.load (bundleFile())) {}

    juce::AudioPluginInstance& instance() { return *plugin.instance; }

    host::PluginLoader loader;
    host::LoadedPlugin plugin;
};

struct HostRun
{
    bool timedOut = false;
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

/** Stereo silence with 0.5 on both channels at sample 0: well below the
    limiter's threshold, so echoes keep their level. */
inline juce::AudioBuffer<float> halfImpulse (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    buffer.setSample (1, 0, 0.5f);
    return buffer;
}

/** Renders `input` offline through a fresh instance of the bundle with these
    settings, at `rate` in blocks cycling through `blockSizes`. */
juce::AudioBuffer<float> renderThrough (const std::vector<host::ParameterSetting>& settings, const juce::AudioBuffer<float>& input,
                                        double rate = 48000.0, std::vector<int> blockSizes = { 512 });

/** The same sine on both channels of a stereo buffer, from phase 0. */
juce::AudioBuffer<float> sine (double frequency, float amplitude, int numSamples, double rate = 48000.0);

/** The first sample at which two renders differ in any bit on any channel;
    0 when their layouts differ, -1 when they are the same. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Runs vendrel-host with these arguments and waits for it; after
    `limitSeconds` (a generous limit that only turns a hang into a failure)
    it is killed and the run marked as timed out. */
HostRun runHost (const juce::StringArray& arguments, int limitSeconds = 300);

/** The same with the host's address space limited to `addressSpaceBytes`
    (util-linux prlimit), so that a run that would allocate without bound
    fails instead of taking the machine's memory. */
HostRun runHostWithin (const juce::StringArray& arguments, int limitSeconds, juce::int64 addressSpaceBytes);

/** The same for another build's host executable (a reference build to null against). */
HostRun runOtherHost (const juce::File& executable, const juce::StringArray& arguments, int limitSeconds = 300);

} // namespace vendrel::e2e
