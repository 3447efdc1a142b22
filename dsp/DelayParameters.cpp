#include "dsp/DelayParameters.h"

namespace
{
    const juce::String prefix { "Delay" };
}

DelayParameters::DelayParameters (bk::AudioProcessorStateHolder& holder)
    : bk::ParameterGroup (prefix),
      mix (holder, prefix + "Mix"),
      time (holder, prefix + "Time"),
      feedback (holder, prefix + "Feedback")
{
    parameters = { &feedback };
    children = { &mix, &time };
}

void DelayParameters::addToLayout (bk::ParameterLayout& layout)
{
    bk::addAmountParameter (layout, prefix + "Mix", 50.0f);
    bk::addTimeParameter (layout, prefix + "Time", 40.0f);
    bk::addParameter<bk::UnitFloatParameter> (layout, prefix + "Feedback", prefix + " Feedback", bk::linearRange (0.0f, 100.0f), 10.0f, "%");
}
