#include "dsp/DelayProcessor.h"

#include "core/AudioProcessorStateHolder.h"

#include <algorithm>
#include <cmath>
#include <limits>

DelayProcessor::DelayProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName)
    : bk::Processor (holder, processorId, processorName, &parameters),
      parameters (holder)
{
}

DelayProcessor::~DelayProcessor() = default;

void DelayProcessor::prepare (const bk::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;

    const auto numChannels = (int) spec.numChannels;
    const auto maximumBlockSize = (int) spec.maximumBlockSize;

    if (wetBuffer.getNumChannels() != numChannels || wetBuffer.getNumSamples() != maximumBlockSize)
        wetBuffer.setSize (numChannels, maximumBlockSize);

    wetBuffer.clear();

    timeSmoothers.prepare (spec);
    feedbackSmoothers.prepare (spec);

    echoLine.prepare ({ spec.sampleRate, spec.maximumBlockSize, spec.numChannels });
    echoLine.setMaximumDelayInSamples ((int) (getLongestMilliseconds() * sampleRate * 0.001f + 16.0f));

    // The longest time whose delay (time in samples plus one) the line still holds.
    maximumMilliseconds = sampleRate > 0.0f ? (float) ((echoLine.getMaximumDelayInSamples() - 1) / ((double) sampleRate * 0.001)) : 0.0f;

    mixSmoothers.prepare (spec);

    // Start from the current settings: ramping from the stale targets of a
    // fresh instance would glide the delay time up from 0 ms after every
    // prepare, so the first echoes would come early and pitch-shifted.
    parameters.update();
    setSmootherTargets();
    timeSmoothers.snapToTarget();
    feedbackSmoothers.snapToTarget();
    mixSmoothers.snapToTarget();
}

float DelayProcessor::getLongestMilliseconds() const noexcept
{
    // The line covers the longest note division at 20 BPM and the whole free range.
    const auto& lengths = bk::TimeParameter::getBeatLengths();
    const auto freeRangeEnd = parameters.time.milliseconds.getRange().end;
    return std::max (lengths.back() * 240000.0f / 20.0f, freeRangeEnd);
}

void DelayProcessor::setSmootherTargets() noexcept
{
    timeSmoothers.setTarget (getTargetMilliseconds());
    feedbackSmoothers.setTarget (std::min (parameters.feedback.modulatedNormalisedValue.get(), 0.999f));
    mixSmoothers.setTarget (parameters.mix.getValue());
}

float DelayProcessor::delayInSamples (float milliseconds) const noexcept
{
    // One sample more than the time: the line is read before this sample is written.
    return (float) ((double) milliseconds * 0.001 * (double) sampleRate + 1.0);
}

float DelayProcessor::getTargetMilliseconds() const noexcept
{
    // A host may report a tempo of 0, a negative one or none that is a number,
    // and the state holder keeps whatever it reports. A synced time from such a
    // tempo (infinite, negative or NaN) would, once in a smoother, stay
    // non-finite for good and turn the line's read position into garbage. So an
    // unusable tempo or time keeps the previous target: the echoes hold their
    // time and glide to the right one when a valid tempo returns. Valid times
    // beyond the line (a division at a tempo below 20 BPM) are clamped to it.
    const auto previous = timeSmoothers.values.empty() ? 0.0f : timeSmoothers.values.front().getTargetValue();

    float milliseconds;

    if (parameters.time.sync.modulatedValue)
    {
        const auto bpm = (float) getStateHolder().hostBpm.load (std::memory_order_relaxed);

        if (! (std::isfinite (bpm) && bpm > 0.0f))
            return previous;

        milliseconds = parameters.time.getMilliseconds (bpm);
    }
    else
    {
        milliseconds = parameters.time.milliseconds.modulatedValue;
    }

    if (! std::isfinite (milliseconds))
        return previous;

    return juce::jlimit (0.0f, maximumMilliseconds, milliseconds);
}

void DelayProcessor::process (bk::ProcessBlock<float>& block)
{
    parameters.update();
    setSmootherTargets();

    // Every read of a sub-block happens before any of its writes, so that the
    // feedback stage can process the sub-block's echoes at once. An echo that
    // would fall inside the sub-block that causes it would read a position not
    // yet written (audio from one line length earlier), so the block is cut
    // into pieces no longer than the shortest delay they use. A delay of at
    // least a block leaves the block whole.
    for (int start = 0; start < block.numSamples;)
    {
        const auto length = std::min (block.numSamples - start, getLongestSubBlock());
        processSubBlock (block, start, length);
        start += length;
    }
}

int DelayProcessor::getLongestSubBlock() const noexcept
{
    // The time ramps are linear, so no delay until the end of a ramp is
    // shorter than the smaller of its current value and its target.
    auto shortest = std::numeric_limits<float>::max();

    for (const auto& time : timeSmoothers.values)
        shortest = std::min ({ shortest, time.getCurrentValue(), time.getTargetValue() });

    // Third-order Lagrange reads four neighbours, the newest floor (delay) - 1
    // samples back: that many samples of the sub-block may be read before its
    // first one is written.
    const auto delay = std::min (delayInSamples (shortest), (float) echoLine.getMaximumDelayInSamples());
    return std::max (1, (int) std::floor (delay) - 1);
}

void DelayProcessor::processSubBlock (bk::ProcessBlock<float>& block, int start, int numSamples) noexcept
{
    const auto numChannels = block.numChannels;

    // Read pass.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* wet = wetBuffer.getWritePointer (channel, start);
        auto& time = timeSmoothers.values[(size_t) channel];
        auto& feedback = feedbackSmoothers.values[(size_t) channel];

        if (! time.isSmoothing() && ! feedback.isSmoothing())
        {
            // Settled time and gain: the same delay and gain for the whole sub-block.
            echoLine.setDelay (delayInSamples (time.getTargetValue()));
            const auto gain = feedback.getTargetValue();

            for (int i = 0; i < numSamples; ++i)
                wet[i] = echoLine.popSample (channel) * gain;
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto delay = delayInSamples (time.getNextValue());
                const auto gain = feedback.getNextValue();
                wet[i] = echoLine.popSample (channel, delay) * gain;
            }
        }
    }

    if (feedbackProcessor != nullptr)
    {
        juce::dsp::AudioBlock<float> wetBlock (wetBuffer.getArrayOfWritePointers(), (size_t) wetBuffer.getNumChannels(),
                                               (size_t) start, (size_t) numSamples);
        const auto sidechain = block.hasSidechain() ? block.sidechain.getSubBlock ((size_t) start, (size_t) numSamples)
                                                    : juce::dsp::AudioBlock<float>();
        bk::ProcessBlock<float> feedbackBlock (wetBlock, sidechain);
        feedbackProcessor->process (feedbackBlock);
    }

    // Write and mix pass: the line takes dry plus echoes; the output is an
    // equal-gain crossfade (at Mix 50 % both gains are 1).
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.block.getChannelPointer ((size_t) channel) + start;
        const auto* wet = wetBuffer.getReadPointer (channel, start);
        auto& mix = mixSmoothers.values[(size_t) channel];

        for (int i = 0; i < numSamples; ++i)
            echoLine.pushSample (channel, samples[i] + wet[i]);

        if (! mix.isSmoothing())
        {
            const auto m = mix.getTargetValue();
            const auto wetGain = std::min (1.0f, 2.0f * m), dryGain = std::min (1.0f, 2.0f * (1.0f - m));

            for (int i = 0; i < numSamples; ++i)
                samples[i] = wetGain * wet[i] + dryGain * samples[i];
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto m = mix.getNextValue();
                samples[i] = std::min (1.0f, 2.0f * m) * wet[i] + std::min (1.0f, 2.0f * (1.0f - m)) * samples[i];
            }
        }
    }
}

double DelayProcessor::getEchoTailSeconds() const noexcept
{
    // Read from the host parameters themselves: the host may ask between
    // blocks, or before the first one, right after changing a setting.
    const auto normalised = [] (const bk::AudioParameter& view) { return (double) view.getParameter().getValue(); };

    const auto gain = std::min (normalised (parameters.feedback), 0.999);

    if (! (gain > 0.0))
        return 0.0;   // nothing is fed back, so nothing is heard from the line

    double milliseconds;

    if (normalised (parameters.time.sync) >= 0.5)
    {
        const auto bpm = getStateHolder().hostBpm.load (std::memory_order_relaxed);

        if (! (std::isfinite (bpm) && bpm > 0.0))
            return 0.0;

        milliseconds = bk::TimeParameter::beatToMilliseconds (bk::TimeParameter::beatIndexFromNormalised ((float) normalised (parameters.time.beat)),
                                                              (float) bpm);
    }
    else
    {
        milliseconds = parameters.time.milliseconds.getParameter().convertFrom0to1 ((float) normalised (parameters.time.milliseconds));
    }

    const auto roundTrip = juce::jlimit (0.0, (double) getLongestMilliseconds(), milliseconds) * 0.001;

    // Each round trip scales the echo by the gain: after log(10^-3) / log(gain)
    // of them it has fallen by 60 dB.
    const auto roundTrips = std::log (1.0e-3) / std::log (gain);
    return roundTrips * roundTrip;
}

size_t DelayProcessor::getAllocatedBytes() const noexcept
{
    const auto lineSamples = (size_t) (echoLine.getMaximumDelayInSamples() + 1) * (size_t) wetBuffer.getNumChannels();
    const auto wetSamples = (size_t) (wetBuffer.getNumChannels() * wetBuffer.getNumSamples());
    return (lineSamples + wetSamples) * sizeof (float);
}
