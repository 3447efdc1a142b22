#pragma once

#include "core/ParameterGroup.h"
#include "core/TimeParameter.h"
#include "dsp/ParameterDefinitions.h"

/** The runtime views of the "Delay" parameters. */
struct DelayParameters : bk::ParameterGroup
{
    explicit DelayParameters (bk::AudioProcessorStateHolder& holder);

    bk::AmountParameter mix;
    bk::TimeParameter time;
    bk::Parameter<float> feedback;
};
