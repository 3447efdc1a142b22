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

    /** The factor of a setting: 1, 2 or 4. */
    static int factorOf (TapeOversampling setting) noexcept { return 1 << juce::jlimit (0, 2, (int) setting); }

    /** Refreshes the views (only those whose value or modulation may have
        moved do any work) and returns their modulated values. Audio thread,
        or while nothing processes. */
    TapeSettings read() noexcept;

    bk::Parameter<float> drive;
    bk::Parameter<float> warble;
    bk::Parameter<float> smear;
    bk::Parameter<float> fuzz;
    bk::Parameter<bool> fuzzSmooth;
    bk::Parameter<TapeStyle> style;
    bk::LinkedParameter speed;
    bk::Parameter<TapeOversampling> oversampling;
};
