#pragma once

#include "dsp/ParameterDefinitions.h"

/** What the echo stage is asked to do for one block: plain values, read from
    the host parameters (and their modulation) and the host's transport once
    per block. The stage glides its time, feedback and mix towards them. The
    defaults are those of the parameters, at 120 BPM, in real time. */
struct DelaySettings
{
    /** Whether the time follows the host tempo (a note division) or is free. */
    bool sync = params::delayTimeSync.defaultValue != 0.0f;

    /** The free time in milliseconds. */
    float milliseconds = params::delayTimeMs.defaultValue;

    /** The note division while synced, an index into the beat lengths. */
    int beatIndex = (int) params::delayTimeBt.defaultValue;

    /** The feedback gain, 0..1 (the normalised parameter). */
    float feedback = (params::delayFeedback.defaultValue - params::delayFeedback.minimum)
                   / (params::delayFeedback.maximum - params::delayFeedback.minimum);

    /** The wet share of the equal-gain crossfade, 0..1 (0 while the mix is switched off). */
    float mix = (params::delayMixAmount.defaultValue - params::delayMixAmount.minimum)
              / (params::delayMixAmount.maximum - params::delayMixAmount.minimum);

    /** The host tempo as reported; may be anything a host sends (0, negative, not a number). */
    float bpm = 120.0f;

    /** True in an offline render: a block that needs a longer line waits for it. */
    bool offline = false;
};
