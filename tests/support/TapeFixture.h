#pragma once

#include "support/AudioTestHelpers.h"

#include "dsp/TapeProcessor.h"

#include <gtest/gtest.h>

namespace vendrel::test
{

/** Tape stages under test get a buffer and a TapeSettings, nothing else:
    `settings` starts at the parameters' defaults, and the helpers set it
    in the parameters' own units. */
class TapeFixture : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;

    /** A numeric setting in its parameter's unit (%, dB), as the host normalises it. */
    static float normalised (const bk::ParameterSpec& spec, float plain)
    {
        return (plain - spec.minimum) / (spec.maximum - spec.minimum);
    }

    /** Settings under which the stage is a plain one-sample delay. */
    void setCleanTape()
    {
        settings.drive = 0.0f;
        settings.warble = 0.0f;
        settings.smear = 0.0f;
        settings.style = TapeStyle::A;
    }

    void setStyle (TapeStyle style) { settings.style = style; }

    static bk::ProcessSpec specFor (int numChannels, int maximumBlockSize, double rate = sampleRate)
    {
        return { rate, (std::uint32_t) maximumBlockSize, (std::uint32_t) numChannels };
    }

    TapeSettings settings;
};

} // namespace vendrel::test
