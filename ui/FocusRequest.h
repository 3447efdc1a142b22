#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk::ui
{

/** Gives a text field the keyboard focus and keeps asking until it has it.
    On X11 the first request can be refused: the window of a pop-up menu that
    opened the field may still hold the focus, or, in a host, the host's
    window has it rather than the plug-in's embedded one. The window is asked
    for the focus first; the request is repeated every 50 ms, at most 40
    times, while the field shows and lacks the focus. */
class FocusRequest : private juce::Timer
{
public:
    ~FocusRequest() override { stopTimer(); }

    void request (juce::Component& field)
    {
        target = &field;
        triesLeft = 40;
        tryOnce();

        if (target != nullptr && ! target->hasKeyboardFocus (false))
            startTimer (50);
    }

    void cancel()
    {
        stopTimer();
        target = nullptr;
    }

private:
    void tryOnce()
    {
        if (auto* peer = target->getPeer())
            if (! peer->isFocused())
                peer->grabFocus();

        target->grabKeyboardFocus();
    }

    void timerCallback() override
    {
        if (target == nullptr || ! target->isShowing() || target->hasKeyboardFocus (false) || --triesLeft <= 0)
        {
            cancel();
            return;
        }

        tryOnce();
    }

    juce::Component::SafePointer<juce::Component> target;
    int triesLeft = 0;
};

} // namespace bk::ui
