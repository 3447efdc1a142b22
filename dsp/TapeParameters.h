#pragma once

#include "core/LinkedParameter.h"
#include "core/ParameterGroup.h"

/** Saturation styles of the tape stage; the number is the choice index. */
enum class TapeStyle { A = 0, B = 1, C = 2, D = 3 };

/** The runtime views of the "Tape" parameters, shared by both tape stages. */
struct TapeParameters : bk::ParameterGroup
{
    explicit TapeParameters (bk::AudioProcessorStateHolder& holder);

    /** Declares the "Tape" parameters, in host order. */
    static void addToLayout (bk::ParameterLayout& layout);

    bk::Parameter<float> drive;
    bk::Parameter<float> warble;
    bk::Parameter<float> smear;
    bk::Parameter<float> fuzz;
    bk::Parameter<bool> fuzzSmooth;
    bk::Parameter<TapeStyle> style;
    bk::LinkedParameter speed;
};
