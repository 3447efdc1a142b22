/*
 * Binds a knob to a parameter through a transparent framework slider, which holds the value, while
 * onPaint draws the look. Mouse drags are computed in filters on that slider; keys and screen
 * readers go through setValueAsGesture. Each route ends in the slider's setValue, which updates
 * the attached parameter and repaints the knob. Drag notifications bracket a change: the
 * parameter's value is kept at the start and recorded as an edit at the end. Without a host
 * parameter nothing is attached or recorded.
 */
#include "ui/Slider.h"

#include "core/AudioParameter.h"
#include "core/AudioProcessorStateHolder.h"
#include "core/UnitFloatParameter.h"
#include "ui/UndoableEdits.h"

#include <cmath>

namespace bk::ui
{

namespace
{
    juce::RangedAudioParameter* findParameter (AudioProcessorStateHolder& holder, const juce::String& id)
    {
        return holder.parameterState.getParameter (id);
    }

    /** The knob's value for a screen reader: read, set as a gesture, stepped like the arrow keys. */
    class KnobValue final : public juce::AccessibilityValueInterface
    {
    public:
        explicit KnobValue (Slider& k) : knob (k) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return knob.slider.getValue(); }
        void setValue (double newValue) override { knob.setValueAsGesture (newValue); }
        juce::String getCurrentValueAsString() const override { return knob.getValueText(); }

        // Without a UnitFloatParameter, or with no host parameter at all, the cast gives null and
        // the text is ignored.
        void setValueAsString (const juce::String& text) override
        {
            // The same parser as the host's value texts; anything else changes nothing.
            if (auto* unitParameter = dynamic_cast<const UnitFloatParameter*> (knob.hostParameter))
                if (const auto value = parseValueText (text, unitParameter->getUnit()))
                    setValue (*value);
        }

        AccessibleValueRange getRange() const override
        {
            const auto step = knob.range.interval > 0.0f ? (double) knob.range.interval
                                                         : (knob.keyStep > 0.0f ? (double) knob.keyStep
                                                                                : (double) (knob.range.end - knob.range.start) / 100.0);
            return { { (double) knob.range.start, (double) knob.range.end }, step };
        }

    private:
        Slider& knob;
    };
}

Slider::Slider (AudioProcessorStateHolder& holder, AudioParameter& boundParameter)
    : bk::Component (holder, boundParameter.id),
      range (0.0f, 1.0f, 0.0f, 1.0f),
      parameter (&boundParameter),
      hostParameter (findParameter (holder, boundParameter.id))
{
    slider.owner = this;

    if (hostParameter != nullptr)
    {
        range = hostParameter->getNormalisableRange();
        attachment = std::make_unique<juce::SliderParameterAttachment> (*hostParameter, slider,
                                                                        holder.parameterState.undoManager);
        // Ctrl-click (Cmd-click on macOS) resets, like a double-click.
        slider.setDoubleClickReturnValue (true, hostParameter->convertFrom0to1 (hostParameter->getDefaultValue()),
                                          juce::ModifierKeys::commandModifier);
    }

    setRepaintsOnMouseActivity (true);
    // The knob takes the keyboard focus itself and the inner slider refuses it, so keys arrive at
    // keyPressed; clicking leaves the focus where it was.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setMouseDragSensitivity ((int) pixelsForFullRange);
    // No modifier switches to velocity dragging: Shift is the fine drag, Ctrl the reset.
    slider.setVelocityModeParameters (1.0, 1, 0.0, false);
    // Transparent rather than hidden, because a hidden slider would receive no mouse events.
    slider.setAlpha (0.0f);
    slider.setVisible (true);
    slider.setWantsKeyboardFocus (false);
    slider.setMouseClickGrabsKeyboardFocus (false);
    // The knob has its own accessibility handler, so a screen reader would otherwise meet two
    // sliders.
    slider.setAccessible (false);
    slider.addListener (this);
    addChildComponent (slider);

    slider.onMouseDown = [this] (const juce::MouseEvent& event)
    {
        dragging = false;

        if (event.mods.isPopupMenu())
        {
            if (onRightClick)
                onRightClick();

            return false;
        }

        // Only the bare reset modifier counts; with Shift added it is an ordinary drag. On a reset
        // `dragging` stays false, so moving the mouse afterwards cannot pull the value off its
        // default.
        const auto resets = event.mods.withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::commandModifier);
        dragging = event.mods.isLeftButtonDown() && ! resets && isEnabled();
        dragFine = event.mods.isShiftDown();
        dragAnchorY = event.position.y;
        dragAnchorProportion = slider.valueToProportionOfLength (slider.getValue());
        return true;
    };

    // The drag is computed here rather than by the framework slider so that
    // pressing or releasing Shift mid-drag changes the speed without a jump.
    slider.onMouseDrag = [this] (const juce::MouseEvent& event)
    {
        if (! dragging || ! event.mods.isLeftButtonDown() || ! slider.isEnabled())
            return false;

        const auto fine = event.mods.isShiftDown();

        // A new speed starts from the current position and value. Were pixelsForFullRange 200 and
        // fineFactor 10, 50 pixels up from 0.5 would give 0.75, and 40 more with Shift would add
        // 0.02.
        if (fine != dragFine)
        {
            dragFine = fine;
            dragAnchorY = event.position.y;
            dragAnchorProportion = slider.valueToProportionOfLength (slider.getValue());
        }

        const auto pixels = pixelsForFullRange * (fine ? fineFactor : 1.0);
        // Measured from the anchor and not from the last value, so small moves add up even when
        // the slider snaps to an interval. Past either end the pointer has to come back the same
        // distance before the value moves.
        const auto proportion = juce::jlimit (0.0, 1.0, dragAnchorProportion + (double) (dragAnchorY - event.position.y) / pixels);
        slider.setValue (slider.proportionOfLengthToValue (proportion), juce::sendNotificationSync);
        return false;
    };

    slider.onMouseUp = [this] (const juce::MouseEvent& event)
    {
        dragging = false;
        // A pop-up release is swallowed like its press; other releases reach the slider, which
        // ends the drag.
        return ! event.mods.isPopupMenu();
    };

    tooltip = [this] { return getValueText(); };

    // The inner slider covers the whole component and takes the mouse, so hovering is followed
    // there.
    animator.attachTo (slider);
}

Slider::~Slider()
{
    slider.removeListener (this);
}

juce::String Slider::getValueText() const
{
    if (hostParameter == nullptr)
        return juce::String (slider.getValue(), 2);

    // getText takes a normalised value, hence the conversion; 64 is the maximum text length.
    return hostParameter->getText (hostParameter->convertTo0to1 ((float) slider.getValue()), 64);
}

// An explicit keyStep wins over the range's interval. A range with neither moves by a hundredth,
// 0.01 for 0 to 1.
double Slider::getKeyStep() const
{
    if (keyStep > 0.0f)
        return keyStep;

    if (range.interval > 0.0f)
        return range.interval;

    return (double) (range.end - range.start) / 100.0;
}

void Slider::step (int steps)
{
    const auto stepSize = getKeyStep();
    const auto start = (double) range.start;
    // Snapped to the grid of whole steps from the range's start, so that every
    // step of the range can be reached from anywhere.
    const auto position = std::round ((slider.getValue() - start) / stepSize);
    // With a step of 0.01, 0.537 rounds to position 54, so one step up gives 0.55. From 0.95, ten
    // steps reach 1.05 and are limited to 1.
    setValueAsGesture (juce::jlimit ((double) range.start, (double) range.end, start + (position + steps) * stepSize));
}

void Slider::setValueAsGesture (double value)
{
    // Sends drag-started now and drag-ended on leaving the scope, so the change is recorded like a
    // mouse drag. The synchronous notification lets the parameter change before its final value is
    // read.
    juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (value, juce::sendNotificationSync);
}

bool Slider::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on, so shortcuts with these modifiers still reach the
    // parents.
    if (key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)        step (1);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)  step (-1);
    else if (code == juce::KeyPress::pageUpKey)                                   step (10);
    else if (code == juce::KeyPress::pageDownKey)                                 step (-10);
    else if (code == juce::KeyPress::homeKey)                                     setValueAsGesture (range.start);
    else if (code == juce::KeyPress::endKey)                                      setValueAsGesture (range.end);
    else
        return false;

    return true;
}

void Slider::sliderValueChanged (juce::Slider*)
{
    // The inner slider is transparent, so its own repaint shows nothing; the look is drawn by this
    // component.
    repaint();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void Slider::sliderDragStarted (juce::Slider*)
{
    if (hostParameter != nullptr)
        valueBeforeGesture = hostParameter->getValue();
}

void Slider::sliderDragEnded (juce::Slider*)
{
    if (hostParameter != nullptr)
        recordParameterEdit (*stateHolder, *hostParameter, valueBeforeGesture, hostParameter->getValue());
}

void Slider::focusGained (FocusChangeType) { repaint(); }
void Slider::focusLost (FocusChangeType)   { repaint(); }

void Slider::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colours::black);
    g.drawRect (area, 3.0f);
    g.setColour (juce::Colours::white);
    g.drawRect (area.reduced (1.0f), 1.5f);
}

void Slider::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g, *this);

    // Drawn after onPaint so that the painter cannot cover the ring.
    if (hasKeyboardFocus (false))
        drawFocusRing (g, getLocalBounds().toFloat());
}

void Slider::resized()
{
    slider.setBounds (0, 0, getWidth(), getHeight());
}

std::unique_ptr<juce::AccessibilityHandler> Slider::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValue> (*this) });
}

} // namespace bk::ui
