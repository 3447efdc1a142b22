#pragma once

#include "support/AudioTestHelpers.h"
#include "support/ProcessorFixture.h"

#include "dsp/DelayProcessor.h"
#include "dsp/TapeProcessor.h"

namespace vendrel::test
{

/** A Vendrel processor used as the state holder for stages built directly
    against it (under IDs of their own, so the plug-in's registry entries stay
    as they are). The processor itself is never prepared here. */
class StageFixture : public VendrelFixture
{
protected:
    static constexpr double sampleRate = 48000.0;

    /** Tape settings under which the stage is a plain one-sample delay. */
    void setCleanTape()
    {
        setParameter ("TapeDrive", 0.0f);
        setParameter ("TapeWarble", 0.0f);
        setParameter ("TapeSmear", 0.0f);
        setParameter ("TapeStyle", (float) TapeStyle::A);
    }

    void setStyle (TapeStyle style) { setParameter ("TapeStyle", (float) style); }

    static bk::ProcessSpec specFor (int numChannels, int maximumBlockSize, double rate = sampleRate)
    {
        return { rate, (std::uint32_t) maximumBlockSize, (std::uint32_t) numChannels };
    }
};

} // namespace vendrel::test
