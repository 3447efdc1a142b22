#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk::ui
{

/** Whether the window system's input focus is in the window of `peer`. */
bool windowHasInputFocus (juce::ComponentPeer& peer);

/** Asks the window system to send the keys to the window of `peer` now.
    On X11 this sets the input focus on the window itself, also when it is
    embedded in a host's window; elsewhere it is the peer's own grabFocus. */
void takeWindowInputFocus (juce::ComponentPeer& peer);

/** Gives the keys to the editor when it is clicked. In a host the editor's
    window sits inside the host's, and the host keeps the keyboard until
    the musician clicks into the editor; from then on the keys come here,
    until the host takes the focus back (another of its widgets clicked, the
    window left), which this never fights: only the next click asks again. */
class ClickFocus : private juce::MouseListener
{
public:
    explicit ClickFocus (juce::Component& editorIn);
    ~ClickFocus() override;

private:
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& editor;

    JUCE_DECLARE_NON_COPYABLE (ClickFocus)
};

} // namespace bk::ui
