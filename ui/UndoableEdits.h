#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace bk
{
class AudioProcessorStateHolder;
}

namespace bk::ui
{

/** What the editor can take back: the sound (the preset form of the state)
    and the current preset with its changed flag. */
struct StateSnapshot
{
    static StateSnapshot take (AudioProcessorStateHolder& holder);

    /** Applies the sound like a preset load, then the preset and the flag. */
    void apply (AudioProcessorStateHolder& holder) const;

    bool isSameAs (const StateSnapshot& other) const;

    juce::ValueTree state;
    juce::var preset, dirty;
};

/** Runs `change` and records what it did to the state as one step of the
    holder's undo history (nothing when the state is unchanged). */
void recordStateEdit (AudioProcessorStateHolder& holder, const juce::String& name, const std::function<void()>& change);

/** Records a change of one host parameter from `before` to `after`
    (normalised) that has already happened, as one step of the undo history. */
void recordParameterEdit (AudioProcessorStateHolder& holder, juce::RangedAudioParameter& parameter,
                          float before, float after);

/** Sets a host parameter (normalised) as one complete host gesture. */
void setAsGesture (juce::RangedAudioParameter& parameter, float normalised);

} // namespace bk::ui
