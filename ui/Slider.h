#pragma once

#include "ui/Component.h"
#include "ui/MouseWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace bk
{
class AudioParameter;
}

namespace bk::ui
{

/** A knob bound to one host parameter. An invisible framework slider covers
    the whole knob and does all value handling through a parameter attachment;
    the owner's painter draws the knob. For an ID that the parameter state does
    not know, the knob has the range 0..1 and no attachment.

    Mouse: a vertical drag moves the value (ten times finer with Shift),
    double-click or Ctrl-click (Cmd-click on macOS) resets it, a right press
    runs onRightClick and never moves the knob. Keys, while the knob has the
    keyboard focus (shown by a ring): arrows step, Page Up / Page Down step
    ten times further, Home / End go to the ends. Every gesture made here is
    one step of the state holder's undo history. */
class Slider : public bk::Component,
               private juce::Slider::Listener
{
public:
    Slider (AudioProcessorStateHolder& stateHolder, AudioParameter& parameter);
    ~Slider() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void (juce::Graphics&, Slider&)> onPaint;

    /** Runs on a right-button press over the knob; the slider never sees it. */
    std::function<void()> onRightClick;

    /** The knob's tooltip; the host's value text by default. */
    std::function<juce::String()> tooltip;

    /** The step of the arrow keys in the parameter's units; 0 takes the
        range's interval or, for a continuous range, a hundredth of it. */
    float keyStep = 0.0f;

    /** Pixels of vertical drag that cover the whole range (ten times as many with Shift). */
    static constexpr double pixelsForFullRange = 250.0;
    static constexpr double fineFactor = 10.0;

    /** The value shown for the current position as the host would show it. */
    juce::String getValueText() const;

    /** Moves the value by `steps` key steps, snapped to the step grid, as one gesture. */
    void step (int steps);

    /** Sets the value (in the parameter's units) as one gesture. */
    void setValueAsGesture (double value);

    /** Draws the keyboard focus ring inside `area`: white with a black edge, readable on any colour. */
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area);

    /** The framework slider with a tooltip supplied by its knob. */
    struct Inner : MouseWrapper<juce::Slider>
    {
        juce::String getTooltip() override { return owner != nullptr && owner->tooltip ? owner->tooltip() : juce::String(); }
        bk::ui::Slider* owner = nullptr;
    };

    juce::NormalisableRange<float> range;
    Inner slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    AudioParameter* const parameter;
    juce::RangedAudioParameter* const hostParameter;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    double getKeyStep() const;

    // The drag: where it was last anchored (a change of Shift re-anchors it).
    bool dragging = false, dragFine = false;
    float dragAnchorY = 0.0f;
    double dragAnchorProportion = 0.0;
    float valueBeforeGesture = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider)
};

} // namespace bk::ui
