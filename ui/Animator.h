#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bk
{

/** A hover fade between 0 and 1 that follows the mouse over one target
    component. The timer runs only from the first mouse enter (while enabled)
    until the value has fallen back to 0, and the target is repainted only on
    ticks that change the value. */
class Animator : public juce::Timer,
                 public juce::MouseListener
{
public:
    Animator() = default;
    ~Animator() override;

    /** Follows `component` (its own mouse events only), leaving the previous target. */
    void attachTo (juce::Component& component);

    void mouseEnter (const juce::MouseEvent&) override;
    void timerCallback() override;

    /** Whether the mouse counts as over the target now; by default it asks the
        framework's mouse state. Tests replace it to drive the fade. */
    std::function<bool (juce::Component& target)> isHovered;

    /** One tick: moves the value towards 1 (hovered) or 0 by one timer period. */
    void advance (bool hovered);

    /** Runs after every tick that changed the value (another component that
        shows the fade repaints here). */
    std::function<void()> onValueChange;

    juce::Component* target = nullptr;
    float value = 0.0f;
    float frameRateHz = 60.0f;
    float fadeInMs = 100.0f;
    float fadeOutMs = 100.0f;
    bool enabled = false;

    /** The framework's view of whether the mouse is over `target`: inside it
        and hitting it while no drag from elsewhere is under way, or over or
        dragging it. */
    static bool isMouseOverTarget (juce::Component& target);

private:
    void detach();

    // Guards the removal of the listener when the target went first (a child
    // of the animator's owner, for instance).
    juce::Component::SafePointer<juce::Component> attachedTarget;

    JUCE_DECLARE_NON_COPYABLE (Animator)
};

} // namespace bk
