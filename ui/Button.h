#pragma once

#include "ui/Animator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bk::ui
{

/** A clickable area painted by its owner, with a main action and a pop-up
    action (right button, or left button with Ctrl). The actions run on
    mouse-down, or on mouse-up when triggerOnMouseDown is false; a release
    away from the button still counts. */
class Button : public juce::Component
{
public:
    Button();
    ~Button() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    enum MouseState { normal = 0, over = 1, pressed = 2 };

    Animator animator;
    bool triggerOnMouseDown = true;
    std::function<void()> onClick;
    std::function<void()> onPopupClick;
    std::function<void (juce::Graphics&, Button&)> onPaint;
    int mouseState = normal;
    bool popupPressed = false;

private:
    void trigger();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};

} // namespace bk::ui
