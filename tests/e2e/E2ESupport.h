#pragma once

// Shared helpers for the end-to-end tests: the built bundle and host
// executable, a plug-in loaded from disk, and running vendrel-host.

#include "PluginLoader.h"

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
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

/** Runs vendrel-host with these arguments and waits for it. */
HostRun runHost (const juce::StringArray& arguments);

} // namespace vendrel::e2e
