#pragma once

#include "core/ModulatorMatrix.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>

namespace bk
{

class Processor;
class VersionManager;

/** Everything a plug-in instance persists or shares between its stages: the
    host parameters, the "Properties" and "Attributes" trees, the registries of
    processors and serialisable objects, the host transport values, the
    modulator matrix and the shared update check. */
class AudioProcessorStateHolder
{
public:
    AudioProcessorStateHolder (juce::AudioProcessor& processor,
                               juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~AudioProcessorStateHolder();

    AudioProcessorStateHolder (const AudioProcessorStateHolder&) = delete;
    AudioProcessorStateHolder& operator= (const AudioProcessorStateHolder&) = delete;

    /** A new "State" tree; without attributes it is the preset form. */
    juce::ValueTree getState (bool withAttributes);

    /** Applies a "State" tree: parameters, properties, routes and per-object data. */
    void setState (const juce::ValueTree& state);

    /** Enters a processor under its ID in both registries; a newer processor
        with the same ID replaces the older one. */
    void registerProcessor (Processor& processor);
    void unregisterProcessor (const juce::String& id);

    /** The "colour" attribute as ARGB, 0 when absent. */
    juce::uint32 getColourAttribute() const;

    juce::AudioProcessorValueTreeState parameterState;
    juce::ValueTree properties { "Properties" };
    juce::ValueTree attributes { "Attributes" };
    std::map<juce::String, Serializable*> serializables;
    std::map<juce::String, Processor*> processors;
    std::atomic<double> hostPpqPosition { 0.0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<bool> hostBpmReported { false };   // hostBpm came from the host, not the default
    ModulatorMatrix modulators;

    /** The editor's undo history: gestures made in the editor and preset
        loads, each one transaction. Host automation is never recorded. Used
        on the message thread only. */
    juce::UndoManager undoManager;

    /** The process-wide update check, shared by every instance alive. */
    std::shared_ptr<VersionManager> versionManager;
};

namespace ids
{
    inline const juce::Identifier state { "State" };
    inline const juce::Identifier parameters { "Parameters" };
    inline const juce::Identifier properties { "Properties" };
    inline const juce::Identifier serialized { "Serialized" };
    inline const juce::Identifier modulators { "Modulators" };
    inline const juce::Identifier attributes { "Attributes" };
    inline const juce::Identifier colour { "colour" };
    inline const juce::Identifier scale { "scale" };
    inline const juce::Identifier preset { "preset" };
    inline const juce::Identifier dirty { "dirty" };
}

} // namespace bk
