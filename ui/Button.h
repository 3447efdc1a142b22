#pragma once

#include "ui/Animator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bk::ui
{

/** A clickable area painted by its owner, with a main action and a pop-up
    action (right button, or left button with Ctrl). The actions run on
    mouse-down, or on mouse-up when triggerOnMouseDown is false; a release
    away from the button still counts. With the keyboard focus (shown by a
    ring) Space or Return runs the main action. */
class Button : public juce::Component,
               public juce::TooltipClient
{
public:
    Button();
    ~Button() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    juce::String getTooltip() override { return tooltip ? tooltip() : juce::String(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Runs the main action, as a click or a key would. */
    void press();

    enum MouseState { normal = 0, over = 1, pressed = 2 };

    Animator animator;
    bool triggerOnMouseDown = true;
    std::function<void()> onClick;
    std::function<void()> onPopupClick;
    std::function<void (juce::Graphics&, Button&)> onPaint;

    /** The tooltip; none by default. */
    std::function<juce::String()> tooltip;

    /** For a switch: whether it is on now (a screen reader reads it as a
        toggle), and its state as text; a plain button leaves them empty. */
    std::function<bool()> isOn;
    std::function<juce::String()> stateText;
    int mouseState = normal;
    bool popupPressed = false;

private:
    void trigger();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};

} // namespace bk::ui
