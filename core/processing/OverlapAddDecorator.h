#pragma once

#include "core/processing/BlockSizeDecorator.h"

#include <cmath>
#include <cstring>

namespace bk::dsp
{

/** Hands the decorated processor overlapping frames of `FrameSize` samples
    every `HopSize` samples and overlap-adds what it leaves in them into the
    output, at a latency of `FrameSize` samples.

    A member block-size decorator cuts the input into hops; each hop shifts into
    a history of the last `FrameSize` samples, which is copied into the frame,
    optionally windowed, processed, windowed again and added into an
    accumulator whose oldest hop becomes the output. With both periodic Hann
    windows and `FrameSize` / `HopSize` = 8 the squared windows of all frames
    overlapping a sample sum to 3, hence `outputGain` = 1/3. An analysis-only
    decorator leaves each hop as it came in. Only the main block is framed; a
    side-chain passes through the hop blocker with its delay. */
template <typename Processor, int FrameSize, int HopSize>
class OverlapAddDecorator : public Processor
{
public:
    static_assert (HopSize > 0 && FrameSize > HopSize && FrameSize % HopSize == 0);

    OverlapAddDecorator (AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName)
        : Processor (holder, processorId, processorName),
          blocker (holder, "OAF", "OAF", bk::Processor::Registration::processorOnly)
    {
        window.resize (FrameSize + 1);

        for (int k = 0; k <= FrameSize; ++k)
            window.set (k, 0.5f - 0.5f * std::cos (2.0f * (float) k * juce::MathConstants<float>::pi / (float) FrameSize));

        blocker.processCallback = [this] (ProcessBlock<float>& hop) { processHop (hop); };
    }

    void prepare (const ProcessSpec& newSpec) override
    {
        spec = newSpec;
        blocker.prepare (spec);

        const auto numChannels = (int) spec.numChannels;
        detail::resizeAndClear (history, numChannels, FrameSize);
        detail::resizeAndClear (frame, numChannels, FrameSize);
        detail::resizeAndClear (accumulator, numChannels, FrameSize);

        auto frameSpec = spec;
        frameSpec.maximumBlockSize = (std::uint32_t) FrameSize;
        Processor::prepare (frameSpec);
    }

    void process (ProcessBlock<float>& block) override
    {
        blocker.process (block);
    }

    int getLatency() const override { return FrameSize; }

private:
    static constexpr int keptSamples = FrameSize - HopSize;

    void processHop (ProcessBlock<float>& hop)
    {
        const auto numChannels = frame.getNumChannels();
        const auto hopChannels = std::min ((int) hop.block.getNumChannels(), numChannels);

        for (int channel = 0; channel < hopChannels; ++channel)
            juce::FloatVectorOperations::copy (history.getWritePointer (channel, keptSamples),
                                               hop.block.getChannelPointer ((size_t) channel), HopSize);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* past = history.getWritePointer (channel);
            juce::FloatVectorOperations::copy (frame.getWritePointer (channel), past, FrameSize);
            std::memmove (past, past + HopSize, (size_t) keptSamples * sizeof (float));

            if (applyAnalysisWindow)
                juce::FloatVectorOperations::multiply (frame.getWritePointer (channel), window.getRawDataPointer(), FrameSize);
        }

        ProcessBlock<float> frameBlock { juce::dsp::AudioBlock<float> (frame) };
        Processor::process (frameBlock);

        if (analysisOnly)
            return;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* framed = frame.getWritePointer (channel);
            auto* sum = accumulator.getWritePointer (channel);

            if (applySynthesisWindow)
                juce::FloatVectorOperations::multiply (framed, window.getRawDataPointer(), FrameSize);

            juce::FloatVectorOperations::add (sum, framed, FrameSize);

            if (channel < hopChannels)
                juce::FloatVectorOperations::copyWithMultiply (hop.block.getChannelPointer ((size_t) channel), sum, outputGain, HopSize);

            std::memmove (sum, sum + HopSize, (size_t) keptSamples * sizeof (float));
            juce::FloatVectorOperations::clear (sum + keptSamples, HopSize);
        }
    }

    ProcessSpec spec;
    BlockSizeDecorator<LambdaProcessor, HopSize> blocker;
    juce::Array<float> window;

protected:
    float outputGain = 1.0f / 3.0f;

private:
    juce::AudioBuffer<float> history;
    juce::AudioBuffer<float> frame;
    juce::AudioBuffer<float> accumulator;

protected:
    // Set by a derived class in its constructor.
    bool applyAnalysisWindow = true;
    bool applySynthesisWindow = true;
    bool analysisOnly = false;
};

} // namespace bk::dsp
