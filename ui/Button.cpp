#include "ui/Button.h"

namespace bk::ui
{

Button::Button()
    : juce::Component (juce::String())
{
    animator.attachTo (*this);
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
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

void Button::press()
{
    if (onClick)
        onClick();

    repaint();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

bool Button::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
    {
        press();
        return true;
    }

    return false;
}

void Button::focusGained (FocusChangeType) { repaint(); }
void Button::focusLost (FocusChangeType)   { repaint(); }

void Button::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g, *this);

    if (hasKeyboardFocus (false))
    {
        // White with a black edge: readable on any colour under it.
        const auto area = getLocalBounds().toFloat();
        g.setColour (juce::Colours::black);
        g.drawRect (area, 2.0f);
        g.setColour (juce::Colours::white);
        g.drawRect (area.reduced (0.5f), 1.0f);
    }
}

namespace
{
    class ButtonState final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ButtonState (Button& b) : button (b) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return button.stateText ? button.stateText() : juce::String(); }
        void setValueAsString (const juce::String&) override {}

    private:
        Button& button;
    };

    class ButtonAccessibility final : public juce::AccessibilityHandler
    {
    public:
        explicit ButtonAccessibility (Button& b)
            : juce::AccessibilityHandler (b, b.isOn ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                  [&b] { b.press(); }),
                                          Interfaces { std::make_unique<ButtonState> (b) }),
              button (b)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState();

            if (button.isOn)
            {
                state = state.withCheckable();

                if (button.isOn())
                    state = state.withChecked();
            }

            return state;
        }

    private:
        Button& button;
    };
}

std::unique_ptr<juce::AccessibilityHandler> Button::createAccessibilityHandler()
{
    return std::make_unique<ButtonAccessibility> (*this);
}

} // namespace bk::ui
