#pragma once

#include "ui/Animator.h"
#include "ui/Timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk
{

class AudioProcessorStateHolder;

/** The base of the editor's composite components: a hover animator following
    the component, the processor's state holder, a subtree of the "Attributes"
    tree named after the component, and a repaint timer that an owner may
    start for periodic redraws. */
class Component : public juce::Component
{
public:
    Component (AudioProcessorStateHolder& stateHolder, const juce::String& name);
    ~Component() override;

    Animator animator;
    AudioProcessorStateHolder* const stateHolder;
    const juce::Identifier componentId;

    /** The child of "Attributes" whose type is componentId: an existing one is
        reused, so opening the editor again does not add another. Editor-only
        data, kept out of presets. */
    juce::ValueTree stateTree;

    ::Timer repaintTimer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Component)
};

} // namespace bk
