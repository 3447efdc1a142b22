#include "ui/Slider.h"

#include "core/AudioParameter.h"
#include "core/AudioProcessorStateHolder.h"

namespace bk::ui
{

namespace
{
    juce::RangedAudioParameter* findParameter (AudioProcessorStateHolder& holder, const juce::String& id)
    {
        return holder.parameterState.getParameter (id);
    }
}

Slider::Slider (AudioProcessorStateHolder& holder, AudioParameter& boundParameter)
    : bk::Component (holder, boundParameter.id),
      range (0.0f, 1.0f, 0.0f, 1.0f),
      parameter (&boundParameter)
{
    auto* hostParameter = findParameter (holder, boundParameter.id);

    if (hostParameter != nullptr)
    {
        range = hostParameter->getNormalisableRange();
        attachment = std::make_unique<juce::SliderParameterAttachment> (*hostParameter, slider,
                                                                        holder.parameterState.undoManager);
    }

    setRepaintsOnMouseActivity (true);

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setAlpha (0.0f);
    slider.setVisible (true);
    addChildComponent (slider);

    slider.onMouseDown = [this] (const juce::MouseEvent& event)
    {
        if (event.mods.isRightButtonDown() && onRightClick)
            onRightClick();

        return true;
    };

    animator.attachTo (slider);
}

Slider::~Slider() = default;

void Slider::paint (juce::Graphics& g)
{
    if (onPaint)
        onPaint (g, *this);
}

void Slider::resized()
{
    slider.setBounds (0, 0, getWidth(), getHeight());
}

} // namespace bk::ui
