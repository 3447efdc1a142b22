#pragma once

#include "dsp/ParameterDefinitions.h"

#include <algorithm>
#include <array>

/** What a tape stage is asked to do for one block: plain values, read from
    the host parameters (and their modulation) by the owner once per block.
    The continuous settings are normalised (0..1, as the host parameters are),
    the stage glides towards them. The defaults are those of the parameters. */
struct TapeSettings
{
    /** The normalised default of a numeric parameter. */
    static constexpr float normalisedDefault (const bk::ParameterSpec& spec) noexcept
    {
        return (spec.defaultValue - spec.minimum) / (spec.maximum - spec.minimum);
    }

    float drive = normalisedDefault (params::tapeDrive);
    float warble = normalisedDefault (params::tapeWarble);
    float smear = normalisedDefault (params::tapeSmear);
    float fuzz = normalisedDefault (params::tapeFuzz);
    bool fuzzSmooth = params::tapeFuzzSmooth.defaultValue != 0.0f;
    TapeStyle style = (TapeStyle) (int) params::tapeStyle.defaultValue;

    /** The tape speed of channel 0 and channel 1, normalised; while linked both follow channel 0. */
    std::array<float, 2> speeds { normalisedDefault (params::tapeSpeed0), normalisedDefault (params::tapeSpeed1) };
    bool speedLink = params::tapeSpeedLink.defaultValue != 0.0f;

    TapeOversampling oversampling = (TapeOversampling) (int) params::tapeOversampling.defaultValue;

    /** The speed channel `channel` runs at. */
    float speedFor (int channel) const noexcept { return speedLink ? speeds[0] : speeds[(size_t) (channel % 2)]; }

    /** The index of the oversampling path: 0, 1 or 2. */
    int oversamplingIndex() const noexcept { return std::clamp ((int) oversampling, 0, 2); }

    /** The factor of a setting: 1, 2 or 4. */
    static int factorOf (TapeOversampling setting) noexcept { return 1 << std::clamp ((int) setting, 0, 2); }
};
