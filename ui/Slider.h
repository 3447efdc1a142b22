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
    not know, the knob has the range 0..1 and no attachment. */
class Slider : public bk::Component
{
public:
    Slider (AudioProcessorStateHolder& stateHolder, AudioParameter& parameter);
    ~Slider() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (juce::Graphics&, Slider&)> onPaint;

    /** Runs on a right-button press over the knob; the slider still gets the press. */
    std::function<void()> onRightClick;

    juce::NormalisableRange<float> range;
    MouseWrapper<juce::Slider> slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    AudioParameter* const parameter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider)
};

} // namespace bk::ui
