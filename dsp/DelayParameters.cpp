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
