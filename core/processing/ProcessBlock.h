#pragma once

#include <juce_dsp/juce_dsp.h>

namespace bk
{

/** One block of audio handed to a processor, processed in place.
    `context` refers to `block`, so a ProcessBlock is built where it is used and
    never copied. */
template <typename SampleType>
struct ProcessBlock
{
    using Block = juce::dsp::AudioBlock<SampleType>;

    explicit ProcessBlock (Block mainBlock, Block sidechainBlock = {}) noexcept
        : numChannels ((int) mainBlock.getNumChannels()),
          numSamples ((int) mainBlock.getNumSamples()),
          block (mainBlock),
          sidechain (sidechainBlock),
          context (block)
    {
    }

    ProcessBlock (const ProcessBlock&) = delete;
    ProcessBlock& operator= (const ProcessBlock&) = delete;

    bool hasSidechain() const noexcept { return sidechain.getNumChannels() > 0 && sidechain.getNumSamples() > 0; }

    int numChannels;
    int numSamples;
    Block block;
    Block sidechain;
    juce::dsp::ProcessContextReplacing<SampleType> context;
};

} // namespace bk
