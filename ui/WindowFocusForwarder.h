#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk::ui
{

/** Passes the keyboard focus on to `target` whenever the top-level window
    holding it takes the focus itself, as a standalone app's window does
    when it opens or is activated with nothing inside it focused. Without
    this the keys go to the window, not to the editor, until the first click. */
class WindowFocusForwarder : private juce::FocusChangeListener
{
public:
    explicit WindowFocusForwarder (juce::Component& targetIn) : target (targetIn)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~WindowFocusForwarder() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }

private:
    void globalFocusChanged (juce::Component* focused) override
    {
        if (focused != nullptr && focused != &target && focused == target.getTopLevelComponent()
            && target.isShowing() && target.getWantsKeyboardFocus())
            target.grabKeyboardFocus();
    }

    juce::Component& target;

    JUCE_DECLARE_NON_COPYABLE (WindowFocusForwarder)
};

} // namespace bk::ui
