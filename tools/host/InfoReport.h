#pragma once

#include "HostedParameters.h"
#include "PluginLoader.h"

#include <optional>
#include <vector>

namespace vendrel::host
{

struct BusSummary
{
    bool isInput = true;
    int index = 0;
    juce::String name;
    juce::String defaultLayout;
    bool enabledByDefault = true;
};

/** Whether the plug-in accepts one main-bus (and optional side-chain) layout. */
struct LayoutCheck
{
    juce::String name;
    juce::String input, sidechain, output;
    bool supported = false;
};

/** Everything `vendrel-host info` reports about a plug-in. */
struct PluginReport
{
    juce::String name, vendor, version, category;
    bool isInstrument = false;
    bool hasEditor = false;
    int latencySamples = 0;                ///< at the report's rate (48 kHz unless asked), 512-sample blocks, with the settings
    std::optional<double> tailSeconds;     ///< with the settings; nullopt for an infinite tail
    std::vector<BusSummary> buses;
    std::vector<LayoutCheck> layouts;
    std::vector<ParameterDescription> parameters;
};

/** "disabled", "mono", "stereo", or JUCE's description of other sets. */
juce::String channelSetName (const juce::AudioChannelSet& set);

/** Asks the plug-in, through checkBusesLayoutSupported, about mono and stereo
    in/out, each with and without a stereo side-chain when the plug-in has a
    second input bus, and mono in with stereo out. The plug-in must not be
    prepared; its layout is left as it was. */
std::vector<LayoutCheck> checkLayouts (juce::AudioPluginInstance& instance);

/** The sample rate and block size `info` prepares the plug-in with. */
constexpr double reportSampleRate = 48000.0;
constexpr int reportBlockSize = 512;

/** Gathers the report. Prepares the plug-in, applies `settings` (throwing
    HostError, having set nothing, for an unknown parameter or a bad value),
    reads its latency and tail for them and releases it again. */
PluginReport makeReport (LoadedPlugin& plugin, const std::vector<ParameterSetting>& settings = {},
                         double sampleRate = reportSampleRate);

/** The latency the prepared plug-in reports for its current settings, in
    samples. A VST3 host learns the latency when it prepares the plug-in and
    when the plug-in reports a change, which a JUCE plug-in without an open
    editor sends from a message thread of its own, some time later. So the
    messages queued for this thread are run (without waiting for more), then
    the plug-in is prepared again, which makes it work out its latency for the
    current settings, and once more, which makes the host ask for it. Must run
    on the message thread. */
int settledLatencySamples (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

} // namespace vendrel::host
