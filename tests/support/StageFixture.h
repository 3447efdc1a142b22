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
        setParameter (params::tapeDrive.id, 0.0f);
        setParameter (params::tapeWarble.id, 0.0f);
        setParameter (params::tapeSmear.id, 0.0f);
        setParameter (params::tapeStyle.id, (float) TapeStyle::A);
    }

    void setStyle (TapeStyle style) { setParameter (params::tapeStyle.id, (float) style); }

    static bk::ProcessSpec specFor (int numChannels, int maximumBlockSize, double rate = sampleRate)
    {
        return { rate, (std::uint32_t) maximumBlockSize, (std::uint32_t) numChannels };
    }
};

} // namespace vendrel::test
