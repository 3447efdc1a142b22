#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 // The X window system and JUCE's handle on it (the Display it opened and
 // its dynamically loaded Xlib) are declared only with this set.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ClickFocus.h"

namespace bk::ui
{

bool windowHasInputFocus (juce::ComponentPeer& peer)
{
    return peer.isFocused();
}

void takeWindowInputFocus (juce::ComponentPeer& peer)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) peer.getNativeHandle();

    if (display == nullptr || window == 0)
        return;

    auto* x = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ::XWindowAttributes attributes {};

        if (x->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return;

        // CurrentTime: never refused as older than the last focus change
        // (the host's own, or a menu window's).
        x->xSetInputFocus (display, window, RevertToParent, CurrentTime);
        x->xSync (display, False);
    }
   #else
    peer.grabFocus();
   #endif
}

ClickFocus::ClickFocus (juce::Component& editorIn) : editor (editorIn)
{
    editor.addMouseListener (this, true);
}

ClickFocus::~ClickFocus()
{
    editor.removeMouseListener (this);
}

void ClickFocus::mouseDown (const juce::MouseEvent&)
{
    auto* peer = editor.getPeer();

    // JUCE asks for the focus only when the clicked control takes it, and
    // only while it believes the window lacks it; whatever it did, the
    // window has the keys after the click.
    if (peer == nullptr || windowHasInputFocus (*peer))
        return;

    takeWindowInputFocus (*peer);

    if (! editor.hasKeyboardFocus (true) && editor.isShowing())
        editor.grabKeyboardFocus();
}

} // namespace bk::ui
