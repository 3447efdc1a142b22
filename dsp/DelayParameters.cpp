#include "dsp/DelayParameters.h"

DelayParameters::DelayParameters (bk::AudioProcessorStateHolder& holder)
    : bk::ParameterGroup ("Delay"),
      mix (holder, params::delayMix),
      time (holder, params::delayTime),
      feedback (holder, params::delayFeedback.id)
{
    parameters = { &feedback };
    children = { &mix, &time };
}

void DelayParameters::addToLayout (bk::ParameterLayout& layout)
{
    for (const auto* spec : params::delay)
        bk::addParameter (layout, *spec);
}
