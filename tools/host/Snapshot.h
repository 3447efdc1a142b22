#pragma once

#include "HostedParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <ostream>
#include <vector>

namespace vendrel::host
{

struct SnapshotOptions
{
    juce::File bundle;
    juce::File outputFile;
    std::vector<ParameterSetting> settings;
    std::optional<juce::File> presetFile;
    std::optional<juce::File> stateFile;
    double seconds = 1.0;   ///< how long the editor runs with audio flowing before the picture
};

/** A host state (as saveHostState writes it) whose component state is the
    preset file's XML in JUCE's binary wrapping, which is how a JUCE plug-in
    reads its state. Throws HostError when the file is unreadable or not XML. */
juce::MemoryBlock presetHostState (const juce::File& presetFile);

/** Opens the plug-in's editor, runs audio (the musical loop, in real time)
    through the plug-in for options.seconds so that the editor is live, and
    writes a PNG of the editor. Message thread; on Linux needs an X display. */
void runSnapshot (const SnapshotOptions& options, std::ostream& out);

/** Pixels of an area of a component's native window, read back from the X
    server (Linux) or through the window's GDI device context (Windows): the
    hosted plug-in draws into its own window, which the host's component
    snapshot cannot see. Throws HostError when the window cannot be read (no
    X display, not on screen, or another platform). */
juce::Image captureWindowArea (juce::Component& topLevel, juce::Rectangle<int> area);

} // namespace vendrel::host
