#pragma once

#include "dsp/DelayParameters.h"
#include "dsp/Processor.h"
#include "dsp/SmootherBank.h"

#include <juce_dsp/juce_dsp.h>

/** The echo stage: a long delay line read at a smoothed time (free or synced
    to the host tempo); what it reads is scaled by the feedback, run through a
    feedback processor (the tape stage), fed back with the dry input and mixed
    with it in an equal-gain crossfade. */
class DelayProcessor : public bk::Processor
{
public:
    DelayProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName);
    ~DelayProcessor() override;

    void prepare (const bk::ProcessSpec& spec) override;
    void process (bk::ProcessBlock<float>& block) override;

    /** The echo line's maximum delay in samples. */
    int getMaximumDelaySamples() const noexcept { return echoLine.getMaximumDelayInSamples(); }

    /** How long the echoes of the current settings take to fall by 60 dB, in
        seconds: 0 without feedback. Safe to call from any thread. */
    double getEchoTailSeconds() const noexcept;

    /** Bytes of audio memory sized by the last prepare: echo line and wet buffer. */
    size_t getAllocatedBytes() const noexcept;

    DelayParameters parameters;

private:
    /** This block's delay time in milliseconds, kept inside the line. */
    float getTargetMilliseconds() const noexcept;
    void setSmootherTargets() noexcept;

    /** The longest piece of a block whose echoes all read audio written before it. */
    int getLongestSubBlock() const noexcept;
    void processSubBlock (bk::ProcessBlock<float>& block, int start, int numSamples) noexcept;

    /** The longest time the line is made for: the longest division at 20 BPM or the end of the free range. */
    float getLongestMilliseconds() const noexcept;

    /** The line delay for a time in milliseconds. */
    float delayInSamples (float milliseconds) const noexcept;

    float sampleRate = 0.0f;
    juce::AudioBuffer<float> wetBuffer;
    bk::SmootherBank timeSmoothers { 0.05f };
    bk::SmootherBank feedbackSmoothers { 0.05f };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> echoLine;
    bk::SmootherBank mixSmoothers { 0.05f };
    float maximumMilliseconds = 0.0f;

public:
    /** Run on the echo signal of every block; not owned. The owner sets it
        after every prepare. */
    bk::Processor* feedbackProcessor = nullptr;
};
