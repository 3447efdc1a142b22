#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vendrel::host
{

/** The hosted instance's state, as its getStateInformation writes it. For a
    VST3 plug-in JUCE wraps the plug-in's component and controller states in a
    <VST3PluginState> document; these bytes are what state files hold. */
juce::MemoryBlock saveHostState (juce::AudioPluginInstance& instance);

/** Restores a state written by saveHostState. Throws HostError when the bytes
    are not such a state. */
void loadHostState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

/** Reads a state file written by --save-state (raw saveHostState bytes),
    through the plug-in's guarded XML reader, and checks the size each base-64
    part claims. Only a regular file is read (a FIFO or a device is refused
    without being opened). Throws HostError when the file is missing, not a
    regular file, unreadable, too large for a state, or holds no such state. */
juce::MemoryBlock readStateFile (const juce::File& file);

/** The plug-in's own state XML inside a hosted VST3 state: the component state
    begins with (or, with a VST2-compatible header, contains) the plug-in's
    AudioProcessor::copyXmlToBinary blob, followed by JUCE's private data.
    Returns nullptr when there is no such XML, e.g. for plug-ins that save a
    binary state. */
std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState);

/** A preset file's "State" document, read by the plug-in's own preset reader
    with its limits and checks. Throws HostError when the file is missing,
    larger than 1 MiB or refused by that reader. */
std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file);

/** The hosted state with the plug-in's own state replaced by a preset file:
    the preset's "State" tree (as the presets bar writes it) with the current
    editor attributes, whose "preset" names the file and "dirty" is false, as
    when the presets bar loads it. Throws HostError when the file is missing,
    larger than 1 MiB or refused by the plug-in's preset reader, or when the hosted state
    holds no plug-in XML. */
juce::MemoryBlock hostStateWithPreset (const juce::MemoryBlock& hostState, const juce::File& presetFile);

/** The same with the preset's "State" document already read from presetFile
    (by the plug-in's own reader, for example). Throws HostError when the
    hosted state holds no plug-in XML. */
juce::MemoryBlock hostStateWithPreset (const juce::MemoryBlock& hostState, const juce::XmlElement& preset,
                                       const juce::File& presetFile);

} // namespace vendrel::host
