#include "ui/Button.h"

namespace bk::ui
{

Button::Button()
    : juce::Component (juce::String())
{
    animator.attachTo (*this);
    setRepaintsOnMouseActivity (true);
}

Button::~Button() = default;

void Button::mouseEnter (const juce::MouseEvent&)
{
    mouseState = over;
}

void Button::mouseExit (const juce::MouseEvent&)
{
    mouseState = normal;
}

void Button::trigger()
{
    const auto& action = popupPressed ? onPopupClick : onClick;

    if (action)
        action();
}

void Button::mouseDown (const juce::MouseEvent& event)
{
    mouseState = pressed;
    popupPressed = event.mods.isPopupMenu();

    if (triggerOnMouseDown)
        trigger();
}

void Button::mouseUp (const juce::MouseEvent&)
{
    if (! triggerOnMouseDown)
        trigger();

    mouseState = isMouseOver (false) ? over : normal;
}

void Button::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g, *this);
}

} // namespace bk::ui
