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
    int latencySamples = 0;                ///< at 48 kHz, 512-sample blocks
    std::optional<double> tailSeconds;     ///< nullopt for an infinite tail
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

/** Gathers the report. Prepares the plug-in once (to read its latency and
    tail) and releases it again. */
PluginReport makeReport (LoadedPlugin& plugin);

} // namespace vendrel::host
