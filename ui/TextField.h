#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bk::ui
{

/** A one-line field that opens over a control to take a typed name or value.

    However it opens (from a menu item clicked with the mouse or chosen with
    the keys, in a host's window or the app's own), it has the keys and its
    whole text selected, so what is typed replaces the shown text. Return
    closes it accepting the text; Escape, a click anywhere else in the window
    or the focus moved to another control closes it without. The window
    losing the focus to another program leaves it open.

    Opening asks the window system for the keyboard too, and for two seconds
    after it (or until the first key reaches the field) asks again within
    20 ms while the field is without them, or when its window had them and
    lost them: the window of the menu that opened it, or a host's window, may
    still hold them, or the window manager may give them to the host's window
    as that menu closes.
    Once it has them, the field is made the control that the window's peer
    gives the keys to when the window gets the focus back (otherwise the
    control the menu was opened from), and a component that takes them
    without the field being told hands them straight back. */
class TextField : public juce::TextEditor,
                  private juce::FocusChangeListener,
                  private juce::Timer
{
public:
    TextField();
    ~TextField() override;

    /** Shows the field with `text`, all selected, and gives it the keys. */
    void open (const juce::String& text);

    /** Hides the field and calls onClose with `accepted`; nothing when it is not open. */
    void close (bool accepted);

    bool isOpen() const { return isVisible(); }

    /** Called once per opening, after the field is hidden: true for Return. */
    std::function<void (bool accepted)> onClose;

    void focusGained (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;

private:
    void requestFocus();
    bool hasTheKeys();
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;
    void clickedSomewhere (const juce::MouseEvent&);

    /** Watches every mouse press while the field is open. */
    struct ClickWatcher : juce::MouseListener
    {
        explicit ClickWatcher (TextField& f) : field (f) {}
        void mouseDown (const juce::MouseEvent& e) override { field.clickedSomewhere (e); }
        TextField& field;
    };

    ClickWatcher clickWatcher { *this };
    bool hasKeys = false;   // between focusGained and focusLost
    int triesLeft = 0;
    bool hadTheWindowFocus = false;   // the window system's focus was in the field's window since it opened

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};

} // namespace bk::ui
