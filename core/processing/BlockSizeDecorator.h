#pragma once

#include "core/processing/LambdaProcessor.h"

#include <algorithm>
#include <cstdint>

namespace bk::dsp
{

namespace detail
{
    /** Gives `buffer` a shape, reallocating only when the shape differs, and clears it. */
    inline void resizeAndClear (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != numSamples)
            buffer.setSize (numChannels, numSamples);

        buffer.clear();
    }

    /** Copies `count` samples into a ring of `ringLength` samples from `start` on, in up to two runs. */
    inline void copyIntoRing (float* ring, int ringLength, int start, const float* source, int count) noexcept
    {
        const auto first = std::min (count, ringLength - start);
        juce::FloatVectorOperations::copy (ring + start, source, first);
        juce::FloatVectorOperations::copy (ring, source + first, count - first);
    }

    /** Copies `count` samples out of a ring of `ringLength` samples from `start` on, in up to two runs. */
    inline void copyFromRing (float* destination, const float* ring, int ringLength, int start, int count) noexcept
    {
        const auto first = std::min (count, ringLength - start);
        juce::FloatVectorOperations::copy (destination, ring + start, first);
        juce::FloatVectorOperations::copy (destination + first, ring, count - first);
    }

    inline int advanceInRing (int index, int count, int ringLength) noexcept
    {
        index += count;
        return index >= ringLength ? index - ringLength : index;
    }
}

/** Runs the decorated processor on fixed blocks of `BlockSize` samples whatever
    block sizes the host delivers, at a latency of `BlockSize` samples.

    Input goes into a ring that starts with `BlockSize` samples of silence ahead
    of it; whenever `BlockSize` unprocessed samples have gathered they are
    processed in place in the ring, and the output is read `BlockSize` samples
    behind the input. A side-chain as long as the main block travels through the
    same ring and reaches the decorated processor alongside it. */
template <typename Processor, int BlockSize>
class BlockSizeDecorator : public Processor
{
public:
    static_assert (BlockSize > 0);

    BlockSizeDecorator (AudioProcessorStateHolder& holder,
                        const juce::String& processorId,
                        const juce::String& processorName,
                        bk::Processor::Registration registrationToUse = bk::Processor::Registration::processorAndSerializable)
        : Processor (holder, processorId, processorName, nullptr, registrationToUse)
    {
    }

    void prepare (const ProcessSpec& newSpec) override
    {
        spec = newSpec;

        // Twice the channels: room for a side-chain next to the main block.
        const auto ringChannels = 2 * (int) spec.numChannels;
        detail::resizeAndClear (fifo, ringChannels, (int) spec.maximumBlockSize + BlockSize);
        detail::resizeAndClear (blockBuffer, ringChannels, BlockSize);

        writeIndex = BlockSize;
        outputReadIndex = 0;
        processReadIndex = BlockSize;
        pendingSamples = 0;

        auto blockSpec = spec;
        blockSpec.maximumBlockSize = (std::uint32_t) BlockSize;
        Processor::prepare (blockSpec);
    }

    void process (ProcessBlock<float>& block) override
    {
        const auto numChannels = (int) block.block.getNumChannels();
        const auto numSamples = (int) block.block.getNumSamples();
        const auto sidechainChannels = block.sidechain.getNumSamples() == block.block.getNumSamples()
                                           ? std::min ((int) block.sidechain.getNumChannels(), numChannels)
                                           : 0;
        const auto listedChannels = numChannels + sidechainChannels;
        jassert (listedChannels <= fifo.getNumChannels());

        const auto channel = [&] (int index)
        {
            return index < numChannels ? block.block.getChannelPointer ((size_t) index)
                                       : block.sidechain.getChannelPointer ((size_t) (index - numChannels));
        };

        const auto ringLength = fifo.getNumSamples();

        for (int position = 0, remaining = numSamples; remaining > 0;)
        {
            const auto count = std::min (remaining, BlockSize);

            for (int index = 0; index < listedChannels; ++index)
                detail::copyIntoRing (fifo.getWritePointer (index), ringLength, writeIndex, channel (index) + position, count);

            writeIndex = detail::advanceInRing (writeIndex, count, ringLength);
            pendingSamples += count;

            if (pendingSamples >= BlockSize)
                processPendingBlock (numChannels, sidechainChannels);

            for (int index = 0; index < listedChannels; ++index)
                detail::copyFromRing (channel (index) + position, fifo.getReadPointer (index), ringLength, outputReadIndex, count);

            outputReadIndex = detail::advanceInRing (outputReadIndex, count, ringLength);
            remaining -= count;
            position += count;
        }
    }

    int getLatency() const override { return BlockSize; }

private:
    void processPendingBlock (int numChannels, int sidechainChannels)
    {
        const auto ringLength = fifo.getNumSamples();
        const auto listedChannels = numChannels + sidechainChannels;

        for (int index = 0; index < listedChannels; ++index)
            detail::copyFromRing (blockBuffer.getWritePointer (index), fifo.getReadPointer (index), ringLength, processReadIndex, BlockSize);

        const juce::dsp::AudioBlock<float> buffered (blockBuffer.getArrayOfWritePointers(), (size_t) listedChannels, (size_t) BlockSize);
        ProcessBlock<float> fixedBlock (buffered.getSubsetChannelBlock (0, (size_t) numChannels),
                                        sidechainChannels > 0 ? buffered.getSubsetChannelBlock ((size_t) numChannels, (size_t) sidechainChannels)
                                                              : juce::dsp::AudioBlock<float>());
        Processor::process (fixedBlock);

        // The processed samples go back where they came from; the output reads them from there.
        for (int index = 0; index < listedChannels; ++index)
            detail::copyIntoRing (fifo.getWritePointer (index), ringLength, processReadIndex, blockBuffer.getReadPointer (index), BlockSize);

        processReadIndex = detail::advanceInRing (processReadIndex, BlockSize, ringLength);
        pendingSamples -= BlockSize;
    }

    ProcessSpec spec;
    juce::AudioBuffer<float> fifo;
    juce::AudioBuffer<float> blockBuffer;
    std::int32_t writeIndex = 0;
    std::int32_t outputReadIndex = 0;
    std::int32_t processReadIndex = 0;
    std::int32_t pendingSamples = 0;
};

} // namespace bk::dsp
