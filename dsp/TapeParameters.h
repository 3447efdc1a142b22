#pragma once

#include "core/LinkedParameter.h"
#include "core/ParameterGroup.h"
#include "dsp/ParameterDefinitions.h"

/** The runtime views of the "Tape" parameters, shared by both tape stages. */
struct TapeParameters : bk::ParameterGroup
{
    explicit TapeParameters (bk::AudioProcessorStateHolder& holder);

    /** The factor of a setting: 1, 2 or 4. */
    static int factorOf (TapeOversampling setting) noexcept { return 1 << juce::jlimit (0, 2, (int) setting); }

    bk::Parameter<float> drive;
    bk::Parameter<float> warble;
    bk::Parameter<float> smear;
    bk::Parameter<float> fuzz;
    bk::Parameter<bool> fuzzSmooth;
    bk::Parameter<TapeStyle> style;
    bk::LinkedParameter speed;
    bk::Parameter<TapeOversampling> oversampling;
};
