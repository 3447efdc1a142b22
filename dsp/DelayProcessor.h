#pragma once

#include "dsp/DelayParameters.h"
#include "dsp/LaggingFeedback.h"
#include "dsp/Processor.h"
#include "dsp/SmootherBank.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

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

    /** Jumps the delay time, feedback and mix to the current settings. The
        feedback processor is its owner's to settle. */
    void settle() noexcept override;

    /** The echo line's maximum delay in samples. */
    int getMaximumDelaySamples() const noexcept { return lineLength - 1; }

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

    /** The longest piece of a block whose echoes, read `lag` samples early,
        all read audio written before it. */
    int getLongestSubBlock (int lag) const noexcept;
    void processSubBlock (bk::ProcessBlock<float>& block, int start, int numSamples, LaggingFeedback::Lags lags) noexcept;

    /** The longest time the line is made for: the longest division at 20 BPM or the end of the free range. */
    float getLongestMilliseconds() const noexcept;

    /** The line delay for a time in milliseconds. */
    float delayInSamples (float milliseconds) const noexcept;

    /** The line delay for a time, read `lag` samples early for a feedback
        stage that delays that much; never less than the delay of 0 ms. */
    float earlyDelayInSamples (float milliseconds, int lag) const noexcept;

    /** One channel's line: `lineGuard` copies of its last samples, then
        `lineLength` samples. */
    float* linePointer (int channel) noexcept { return line.data() + (size_t) channel * (size_t) (lineLength + lineGuard) + lineGuard; }

    /** Reads `numSamples` echoes at a fixed delay into `wet`, scaled by `gain`. */
    void readSettled (int channel, float delay, float gain, float* wet, int numSamples) noexcept;

    /** Reads `numSamples` echoes at the next values of the time and feedback
        ramps, `lag` samples early; and into `incomingWet`, unless null, the
        same echoes `incomingLag` samples early. */
    void readRamped (int channel, float* wet, int lag, float* incomingWet, int incomingLag, int numSamples) noexcept;

    float sampleRate = 0.0f;
    juce::AudioBuffer<float> wetBuffer, incomingWetBuffer;
    std::vector<const float*> incomingChannels;
    bk::SmootherBank timeSmoothers { 0.05f };
    bk::SmootherBank feedbackSmoothers { 0.05f };

    // The echo line: per channel a ring of lineLength samples written forward
    // in time, read with third-order Lagrange interpolation (as
    // juce::dsp::DelayLine<float, Lagrange3rd> of the same size reads, before
    // the block is written). A Lagrange read takes the sample at the whole
    // delay and the three before it; the lineGuard samples in front of each
    // ring repeat its last three, so a read never wraps in the middle.
    static constexpr int lineGuard = 3;
    std::vector<float> line;
    int lineLength = 4, writePosition = 0;
    bk::SmootherBank mixSmoothers { 0.05f };
    float maximumMilliseconds = 0.0f;

public:
    /** Run on the echo signal of every block; not owned. The owner sets it
        after every prepare. */
    bk::Processor* feedbackProcessor = nullptr;

    /** Takes the place of feedbackProcessor where set: a feedback stage
        whose delay the line's reads make up for. Not owned. */
    LaggingFeedback* laggingFeedback = nullptr;
};
