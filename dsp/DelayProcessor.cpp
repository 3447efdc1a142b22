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

    incomingChannels.assign ((size_t) numChannels, nullptr);

    for (auto* buffer : { &wetBuffer, &incomingWetBuffer })
    {
        if (buffer->getNumChannels() != numChannels || buffer->getNumSamples() != maximumBlockSize)
            buffer->setSize (numChannels, maximumBlockSize);

        buffer->clear();
    }

    timeSmoothers.prepare (spec);
    feedbackSmoothers.prepare (spec);

    const auto maximumDelay = (int) (getLongestMilliseconds() * sampleRate * 0.001f + 16.0f);
    lineLength = std::max (4, maximumDelay + 1);
    line.assign ((size_t) (lineLength + lineGuard) * (size_t) numChannels, 0.0f);
    writePosition = 0;

    // The longest time whose delay (time in samples plus one) the line still holds.
    maximumMilliseconds = sampleRate > 0.0f ? (float) ((getMaximumDelaySamples() - 1) / ((double) sampleRate * 0.001)) : 0.0f;

    mixSmoothers.prepare (spec);

    // Start from the current settings: ramping from the stale targets of a
    // fresh instance would glide the delay time up from 0 ms after every
    // prepare, so the first echoes would come early and pitch-shifted.
    settle();
}

void DelayProcessor::settle() noexcept
{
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

float DelayProcessor::earlyDelayInSamples (float milliseconds, int lag) const noexcept
{
    return std::max (delayInSamples (0.0f), delayInSamples (milliseconds) - (float) lag);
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
        const auto lags = laggingFeedback != nullptr ? laggingFeedback->beginPiece() : LaggingFeedback::Lags {};
        const auto length = std::min (block.numSamples - start, getLongestSubBlock (lags.largest()));
        processSubBlock (block, start, length, lags);
        start += length;
    }
}

int DelayProcessor::getLongestSubBlock (int lag) const noexcept
{
    // The time ramps are linear, so no delay until the end of a ramp is
    // shorter than the smaller of its current value and its target.
    auto shortest = std::numeric_limits<float>::max();

    for (const auto& time : timeSmoothers.values)
        shortest = std::min ({ shortest, time.getCurrentValue(), time.getTargetValue() });

    // Third-order Lagrange reads four neighbours, the newest floor (delay) - 1
    // samples back: that many samples of the sub-block may be read before its
    // first one is written.
    const auto delay = std::min (earlyDelayInSamples (shortest, lag), (float) getMaximumDelaySamples());
    return std::max (1, (int) std::floor (delay) - 1);
}

void DelayProcessor::processSubBlock (bk::ProcessBlock<float>& block, int start, int numSamples, LaggingFeedback::Lags lags) noexcept
{
    const auto numChannels = block.numChannels;

    // Read pass: the echoes for the feedback stage's lag and, while it
    // switches, those for the incoming lag too.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* wet = wetBuffer.getWritePointer (channel, start);
        auto* incomingWet = lags.switching ? incomingWetBuffer.getWritePointer (channel, start) : nullptr;
        const auto& time = timeSmoothers.values[(size_t) channel];
        const auto& feedback = feedbackSmoothers.values[(size_t) channel];

        if (! time.isSmoothing() && ! feedback.isSmoothing())
        {
            readSettled (channel, earlyDelayInSamples (time.getTargetValue(), lags.current), feedback.getTargetValue(), wet, numSamples);

            if (incomingWet != nullptr)
                readSettled (channel, earlyDelayInSamples (time.getTargetValue(), lags.incoming), feedback.getTargetValue(), incomingWet, numSamples);
        }
        else
        {
            readRamped (channel, wet, lags.current, incomingWet, lags.incoming, numSamples);
        }

        incomingChannels[(size_t) channel] = incomingWet;
    }

    if (laggingFeedback != nullptr || feedbackProcessor != nullptr)
    {
        juce::dsp::AudioBlock<float> wetBlock (wetBuffer.getArrayOfWritePointers(), (size_t) wetBuffer.getNumChannels(),
                                               (size_t) start, (size_t) numSamples);
        const auto sidechain = block.hasSidechain() ? block.sidechain.getSubBlock ((size_t) start, (size_t) numSamples)
                                                    : juce::dsp::AudioBlock<float>();
        bk::ProcessBlock<float> feedbackBlock (wetBlock, sidechain);

        if (laggingFeedback != nullptr)
            laggingFeedback->processPiece (feedbackBlock, lags.switching ? incomingChannels.data() : nullptr);
        else
            feedbackProcessor->process (feedbackBlock);
    }

    // Write and mix pass: the line takes dry plus echoes; the output is an
    // equal-gain crossfade (at Mix 50 % both gains are 1).
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.block.getChannelPointer ((size_t) channel) + start;
        const auto* wet = wetBuffer.getReadPointer (channel, start);
        auto& mix = mixSmoothers.values[(size_t) channel];

        auto* ring = linePointer (channel);

        for (int i = 0, position = writePosition; i < numSamples; position = 0)
        {
            const auto run = std::min (numSamples - i, lineLength - position);

            for (int j = 0; j < run; ++j)
                ring[position + j] = samples[i + j] + wet[i + j];

            i += run;
        }

        std::copy (ring + lineLength - lineGuard, ring + lineLength, ring - lineGuard);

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

    writePosition = (writePosition + numSamples) % lineLength;
}

namespace
{
    /** A third-order Lagrange read as juce::dsp::DelayLine<float, Lagrange3rd>
        does it: the delay clamped to the line and cut into a whole number of
        samples and a fraction, which lies in [1, 2) unless the whole part is 0. */
    struct LagrangeRead
    {
        LagrangeRead (float delay, float maximumDelay) noexcept
        {
            // Never negative after the clamp, so the conversion rounds down.
            const auto clamped = juce::jlimit (0.0f, maximumDelay, delay);
            whole = (int) clamped;
            fraction = clamped - (float) whole;

            if (whole >= 1)
            {
                fraction += 1.0f;
                --whole;
            }

            const auto d1 = fraction - 1.f, d2 = fraction - 2.f, d3 = fraction - 3.f;
            c1 = -d1 * d2 * d3 / 6.f;
            c2 = d2 * d3 * 0.5f;
            c3 = -d1 * d3 * 0.5f;
            c4 = d1 * d2 / 6.f;
        }

        /** `newest` points at the sample `whole` samples back; the three before it are older. */
        float operator() (const float* newest) const noexcept
        {
            return newest[0] * c1 + fraction * (newest[-1] * c2 + newest[-2] * c3 + newest[-3] * c4);
        }

        int whole;
        float fraction, c1, c2, c3, c4;
    };
}

void DelayProcessor::readSettled (int channel, float delay, float gain, float* wet, int numSamples) noexcept
{
    const LagrangeRead read (delay, (float) getMaximumDelaySamples());
    const auto* ring = linePointer (channel);

    // The newest tap of sample i is `whole` samples before the position it
    // will be written to; it runs forward through the ring and wraps once at most.
    auto position = writePosition - read.whole;

    if (position < 0)
        position += lineLength;

    for (int i = 0; i < numSamples; position = 0)
    {
        const auto run = std::min (numSamples - i, lineLength - position);
        const auto* newest = ring + position;

        for (int j = 0; j < run; ++j)
            wet[i + j] = read (newest + j) * gain;

        i += run;
    }
}

void DelayProcessor::readRamped (int channel, float* wet, int lag, float* incomingWet, int incomingLag, int numSamples) noexcept
{
    auto& time = timeSmoothers.values[(size_t) channel];
    auto& feedback = feedbackSmoothers.values[(size_t) channel];
    const auto maximumDelay = (float) getMaximumDelaySamples();
    const auto* ring = linePointer (channel);

    for (int i = 0, now = writePosition; i < numSamples; ++i)
    {
        const auto milliseconds = time.getNextValue();
        const auto gain = feedback.getNextValue();

        const auto readAt = [&] (int readLag)
        {
            const LagrangeRead read (earlyDelayInSamples (milliseconds, readLag), maximumDelay);
            auto position = now - read.whole;

            if (position < 0)
                position += lineLength;

            return read (ring + position) * gain;
        };

        wet[i] = readAt (lag);

        if (incomingWet != nullptr)
            incomingWet[i] = readAt (incomingLag);

        if (++now == lineLength)
            now = 0;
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
    const auto lineSamples = line.size();
    const auto wetSamples = (size_t) (wetBuffer.getNumChannels() * wetBuffer.getNumSamples())
                          + (size_t) (incomingWetBuffer.getNumChannels() * incomingWetBuffer.getNumSamples());
    return (lineSamples + wetSamples) * sizeof (float);
}
