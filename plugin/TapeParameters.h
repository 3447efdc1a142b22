#pragma once

#include "core/LinkedParameter.h"
#include "core/ParameterGroup.h"
#include "dsp/ParameterDefinitions.h"
#include "dsp/TapeSettings.h"

/** The runtime views of the "Tape" parameters, and what both tape stages are
    given of them: read() once per block turns them into a TapeSettings. */
struct TapeParameters : bk::ParameterGroup
{
    explicit TapeParameters (bk::AudioProcessorStateHolder& holder);

    /** Refreshes the views (only those whose value or modulation may have
        moved do any work) and returns their modulated values. Audio thread,
        or while nothing processes. */
    TapeSettings read() noexcept;

    /** Declares the "Tape" parameters, in host order. */
    static void addToLayout (bk::ParameterLayout& layout);

    /** Declares the oversampling setting, a quality setting the host does not
        automate. It comes after every other parameter, so that the host
        indices of the others stay where they were. */
    static void addOversamplingToLayout (bk::ParameterLayout& layout);

    bk::Parameter<float> drive;
    bk::Parameter<float> warble;
    bk::Parameter<float> smear;
    bk::Parameter<float> fuzz;
    bk::Parameter<bool> fuzzSmooth;
    bk::Parameter<TapeStyle> style;
    bk::LinkedParameter speed;
    bk::Parameter<TapeOversampling> oversampling;
};
