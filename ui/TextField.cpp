#include "ui/TextField.h"

#include "ui/ClickFocus.h"

namespace bk::ui
{

namespace
{
    // How long, after opening, the field watches that the keys are its own.
    constexpr int retryIntervalMs = 20;
    constexpr int maximumTries = 100;
}

TextField::TextField()
{
    setMultiLine (false);
    setSelectAllWhenFocused (false);
    onReturnKey = [this] { close (true); };
    onEscapeKey = [this] { close (false); };
    setVisible (false);
}

TextField::~TextField()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (&clickWatcher);
}

void TextField::open (const juce::String& text)
{
    setText (text, false);
    setVisible (true);
    toFront (false);
    selectAll();

    auto& desktop = juce::Desktop::getInstance();
    desktop.addFocusChangeListener (this);
    desktop.addGlobalMouseListener (&clickWatcher);

    triesLeft = maximumTries;
    hadTheWindowFocus = false;
    requestFocus();

    if (isOpen())
        startTimer (retryIntervalMs);
}

void TextField::close (bool accepted)
{
    if (! isOpen())
        return;

    stopTimer();
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (&clickWatcher);
    setVisible (false);

    if (onClose)
        onClose (accepted);
}

void TextField::requestFocus()
{
    if (! isShowing())
        return;

    if (auto* peer = getPeer())
        if (! windowHasInputFocus (*peer))
            takeWindowInputFocus (*peer);

    grabKeyboardFocus();

    // The window's peer gives the keys, whenever the window gets the focus
    // back, to the control it remembers from the last time it lost it: a
    // menu's window taking the focus made that the control the menu was
    // opened from. Losing and regaining the focus here makes it this field.
    if (auto* peer = getPeer(); peer != nullptr && hasKeyboardFocus (false))
    {
        peer->handleFocusLoss();
        peer->handleFocusGain();
    }

    if (hasTheKeys())
        hadTheWindowFocus = true;
}

bool TextField::hasTheKeys()
{
    auto* peer = getPeer();
    return hasKeyboardFocus (false) && peer != nullptr && windowHasInputFocus (*peer);
}

void TextField::timerCallback()
{
    if (! isOpen() || --triesLeft <= 0)
    {
        stopTimer();
        return;
    }

    if (hasTheKeys())
    {
        hadTheWindowFocus = true;
        return;
    }

    // Asked again while the field lacks the keys inside its window, or when
    // the window system's focus moved away after the field had it: the window
    // manager answers the closing of the menu's window (which had the focus)
    // by focusing the host's window, and the host may keep it there. A host
    // that keeps the focus on its own window and forwards the keys to the
    // plug-in's (suil's X11 wrapper in jalv.gtk3) is left alone.
    if (! hasKeyboardFocus (false) || hadTheWindowFocus)
        requestFocus();
}

bool TextField::keyPressed (const juce::KeyPress& key)
{
    // The keys arrive: from now on where they go is the musician's choice.
    stopTimer();
    return juce::TextEditor::keyPressed (key);
}

void TextField::focusGained (FocusChangeType cause)
{
    hasKeys = true;
    juce::TextEditor::focusGained (cause);
}

void TextField::focusLost (FocusChangeType cause)
{
    hasKeys = false;
    juce::TextEditor::focusLost (cause);

    // The focus moved to another control of this window: the edit is
    // abandoned. The whole window losing the focus leaves it open.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (isOpen() && focused != nullptr && focused != this && ! isParentOf (focused))
        close (false);
}

void TextField::globalFocusChanged (juce::Component* focused)
{
    // The field had the keys and was never told it lost them: the window's
    // peer gave them to the control it remembered (it does so when the
    // window gets the focus back after a menu). They belong here.
    if (isOpen() && hasKeys && focused != this && ! isParentOf (focused))
    {
        hasKeys = false;
        requestFocus();
    }
}

void TextField::clickedSomewhere (const juce::MouseEvent& e)
{
    auto* clicked = e.eventComponent;

    if (! isOpen() || clicked == nullptr || clicked == this || isParentOf (clicked))
        return;

    // Clicks in other windows (a menu, another plug-in) leave the field open.
    if (clicked->getTopLevelComponent() != getTopLevelComponent())
        return;

    close (false);
}

} // namespace bk::ui
