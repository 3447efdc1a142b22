#include "dsp/DelayProcessor.h"

#include "core/AudioProcessorStateHolder.h"
#include "core/RealtimeAnnotations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace
{
    /** A synced line is made for this many times the synced time: a tempo
        falling by a third (120 to 80 BPM), or a division half as long again
        (a triplet to its straight division), needs no growth. Twice would
        cover every step to the next straight division, at a third more memory
        for every synced instance. */
    constexpr float lineHeadroom = 1.5f;

    /** Below this much in hand the line asks to grow back to lineHeadroom, so
        that a gradual tempo change rarely reaches the end of the line. */
    constexpr float refillHeadroom = 1.25f;

    /** A usable sample rate, or 0. */
    double usableRate (float rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0f ? std::min ((double) rate, 1.0e7) : 0.0;
    }
}

DelayProcessor::DelayProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName)
    : bk::Processor (holder, processorId, processorName, &parameters),
      parameters (holder)
{
    setBackgroundGrowth (true);

    for (auto* parameter : { &parameters.time.sync.getParameter(), &parameters.time.beat.getParameter() })
        parameter->addListener (this);
}

DelayProcessor::~DelayProcessor()
{
    for (auto* parameter : { &parameters.time.sync.getParameter(), &parameters.time.beat.getParameter() })
        parameter->removeListener (this);

    setBackgroundGrowth (false);
}

void DelayProcessor::parameterValueChanged (int, float)
{
    // A host or the editor changing the time on the message thread: the line
    // is made here, before the next block needs it. On the audio thread
    // (automation inside a block) the block itself sees to it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        reserveForSettings();
}

void DelayProcessor::setBackgroundGrowth (bool shouldGrowInBackground)
{
    if (shouldGrowInBackground == growsInBackground)
        return;

    growsInBackground = shouldGrowInBackground;

    if (growsInBackground)
        worker->add (*this);
    else
        worker->remove (*this);
}

void DelayProcessor::prepare (const bk::ProcessSpec& spec)
{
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
    {
        // Speed limits a little inside an octave either way, so that the
        // pitch never quite reaches it and the tape never turns backwards.
        TapeTransport::Limits limits;
        limits.longer = 1.0 - 1.0 / maximumReadSpeed;
        limits.shorter = maximumReadSpeed - 1.0;
        limits.acceleration = limits.longer / std::max (1.0, readAccelerationSeconds * usableRate ((float) spec.sampleRate));
        heads.assign ((size_t) numChannels, TapeTransport {});

        for (auto& head : heads)
            head.setLimits (limits);
    }

    feedbackSmoothers.prepare (spec);

    mixSmoothers.prepare (spec);

    // Not the audio thread: the line is made here at once, for the settings
    // of this moment.
    sampleRate = (float) spec.sampleRate;
    parameters.update();
    current = readSettings();
    const auto initial = std::max (getLineMilliseconds (lineHeadroom), getSettingsLineMilliseconds());
    line.prepare (sampleRate, numChannels, getLongestMilliseconds(), initial);
    silentWrites = 0;

    // Start from the current settings: ramping from the stale targets of a
    // fresh instance would glide the delay time up from 0 ms after every
    // prepare, so the first echoes would come early and pitch-shifted.
    settle();
}

void DelayProcessor::settle() noexcept
{
    // A growth taken in retargets the time at the tempo of this moment.
    current.bpm = (float) getStateHolder().hostBpm.load (std::memory_order_relaxed);
    takePendingGrowth();
    parameters.update();
    current = readSettings();
    setSmootherTargets();
    timeSmoothers.snapToTarget();
    feedbackSmoothers.snapToTarget();
    mixSmoothers.snapToTarget();

    for (size_t channel = 0; channel < heads.size() && channel < timeSmoothers.values.size(); ++channel)
        heads[channel].jumpTo ((double) delayInSamples (timeSmoothers.values[channel].getTargetValue()));

    jumpToTimeOfNextBlock = true;
}

float DelayProcessor::getLongestMilliseconds() const noexcept
{
    // The line covers the longest note division at the slowest tempo and the whole free range.
    const auto& lengths = bk::TimeParameter::getBeatLengths();
    const auto freeRangeEnd = parameters.time.milliseconds.getRange().end;
    return std::max (lengths.back() * 240000.0f / slowestBpm, freeRangeEnd);
}

float DelayProcessor::getLineMilliseconds (float headroom) const noexcept
{
    // The whole free range is always covered: a sweep of the time knob (or
    // its automation) never waits for a growth, and it costs 1 s of line.
    const auto freeRangeEnd = parameters.time.milliseconds.getRange().end;

    if (! current.sync)
        return freeRangeEnd;

    return std::max (freeRangeEnd, std::min (getLongestMilliseconds(), getReachMilliseconds() * headroom));
}

float DelayProcessor::getSettingsLineMilliseconds() const noexcept
{
    // The host parameters themselves: this may run while a block updates the
    // stage's own copies.
    const auto freeRangeEnd = parameters.time.milliseconds.getRange().end;

    if (parameters.time.sync.getParameter().getValue() < 0.5f)
        return freeRangeEnd;

    const auto beatIndex = bk::TimeParameter::beatIndexFromNormalised (parameters.time.beat.getParameter().getValue());
    const auto& holder = getStateHolder();
    const auto bpm = (float) holder.hostBpm.load (std::memory_order_relaxed);

    // Until the host reports its tempo, the line covers the division at the
    // slowest tempo: the first block may bring any tempo, and in real time it
    // could not wait for a growth.
    if (! holder.hostBpmReported.load (std::memory_order_relaxed) || ! (std::isfinite (bpm) && bpm > 0.0f))
        return std::max (freeRangeEnd, bk::TimeParameter::beatToMilliseconds (beatIndex, slowestBpm));

    const auto milliseconds = bk::TimeParameter::beatToMilliseconds (beatIndex, bpm) * lineHeadroom;
    return std::max (freeRangeEnd, std::min (getLongestMilliseconds(), milliseconds));
}

bool DelayProcessor::takePendingGrowth() noexcept
{
    if (! line.takePendingGrowth())
        return false;

    // A time clamped to the shorter line goes on to where it was set.
    if (! timeSmoothers.values.empty())
        timeSmoothers.setTarget (getTargetMilliseconds());

    return true;
}

void DelayProcessor::reserveForSettings()
{
    line.reserve (getSettingsLineMilliseconds());
}

void DelayProcessor::requestGrowthIfNeeded() noexcept
{
    if (line.isGrowthRefused() || ! line.lacks (getLineMilliseconds (refillHeadroom)))
        return;

    const auto wanted = getLineMilliseconds (lineHeadroom);

    if (current.offline)
    {
        // Offline the block waits for its growth (EchoLine::growOffline).
        line.growOffline (wanted);
        takePendingGrowth();
        return;
    }

    line.requestGrowth (wanted);
}

void DelayProcessor::setSmootherTargets() noexcept
{
    timeSmoothers.setTarget (getTargetMilliseconds());
    feedbackSmoothers.setTarget (std::min (current.feedback, 0.999f));
    mixSmoothers.setTarget (current.mix);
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
    const auto milliseconds = getReachMilliseconds();
    return juce::jlimit (0.0f, line.getMaximumMilliseconds(), milliseconds);
}

float DelayProcessor::getReachMilliseconds() const noexcept
{
    // A host may report a tempo of 0, a negative one or none that is a number,
    // and the state holder keeps whatever it reports. A synced time from such a
    // tempo (infinite, negative or NaN) would, once in a smoother, stay
    // non-finite for good and turn the line's read position into garbage. So an
    // unusable tempo or time keeps the previous target: the echoes hold their
    // time and glide to the right one when a valid tempo returns. Valid times
    // beyond the line (a division at a tempo below 20 BPM, or past the line
    // until its growth lands) are clamped to it by the caller.
    const auto previous = timeSmoothers.values.empty() ? 0.0f : timeSmoothers.values.front().getTargetValue();

    float milliseconds;

    if (current.sync)
    {
        const auto bpm = current.bpm;

        if (! (std::isfinite (bpm) && bpm > 0.0f))
            return previous;

        milliseconds = bk::TimeParameter::beatToMilliseconds (current.beatIndex, bpm);
    }
    else
    {
        milliseconds = current.milliseconds;
    }

    if (! std::isfinite (milliseconds))
        return previous;

    return milliseconds;
}

DelaySettings DelayProcessor::readSettings() const noexcept
{
    DelaySettings settings;
    settings.sync = parameters.time.sync.modulatedValue;
    settings.milliseconds = parameters.time.milliseconds.modulatedValue;
    settings.beatIndex = bk::TimeParameter::beatIndexFromNormalised (parameters.time.beat.modulatedNormalisedValue);
    settings.feedback = parameters.feedback.modulatedNormalisedValue.get();
    settings.mix = parameters.mix.getValue();
    settings.bpm = (float) getStateHolder().hostBpm.load (std::memory_order_relaxed);
    settings.offline = getStateHolder().parameterState.processor.isNonRealtime();
    return settings;
}

void DelayProcessor::process (bk::ProcessBlock<float>& block)
{
    parameters.update();
    process (block, readSettings());
}

void DelayProcessor::process (bk::ProcessBlock<float>& block, const DelaySettings& settings) noexcept
{
    current = settings;
    takePendingGrowth();
    requestGrowthIfNeeded();
    setSmootherTargets();

    // A host may set its values only as the first block arrives (an LV2
    // host writes its control ports then): the time starts there rather
    // than gliding from the one the stage was settled at.
    if (std::exchange (jumpToTimeOfNextBlock, false))
    {
        timeSmoothers.snapToTarget();

        for (size_t channel = 0; channel < heads.size() && channel < timeSmoothers.values.size(); ++channel)
            heads[channel].jumpTo ((double) delayInSamples (timeSmoothers.values[channel].getTargetValue()));
    }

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
    // shorter than the smaller of its current value and its target. A head
    // on its ramp follows it; one off it moves towards it and never passes
    // it by a whole sample.
    auto shortest = std::numeric_limits<float>::max();

    for (size_t channel = 0; channel < timeSmoothers.values.size(); ++channel)
    {
        const auto& time = timeSmoothers.values[channel];
        const auto& head = heads[channel];
        shortest = std::min ({ shortest, delayInSamples (std::min (time.getCurrentValue(), time.getTargetValue())),
                               (float) head.getPosition() - (head.isEngaged() ? 1.0f : 0.0f) });
    }

    // Third-order Lagrange reads four neighbours, the newest floor (delay) - 1
    // samples back: that many samples of the sub-block may be read before its
    // first one is written.
    const auto early = std::max (delayInSamples (0.0f), shortest - (float) lag);
    const auto delay = std::min (early, (float) getMaximumDelaySamples());
    return std::max (1, (int) std::floor (delay) - 1);
}

void DelayProcessor::noteLineWrites (const bk::ProcessBlock<float>& block, int start, int numSamples) noexcept
{
    const auto isZero = [] (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
            if (samples[i] != 0.0f)
                return false;

        return true;
    };

    for (int channel = 0; channel < block.numChannels; ++channel)
    {
        if (! isZero (block.block.getChannelPointer ((size_t) channel) + start, numSamples)
            || ! isZero (wetBuffer.getReadPointer (channel, start), numSamples))
        {
            silentWrites = 0;
            return;
        }
    }

    silentWrites += (std::uint64_t) numSamples;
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

        const auto& head = heads[(size_t) channel];
        const auto headSettled = ! head.isEngaged() && head.getPosition() == (double) delayInSamples (time.getTargetValue());

        if (! time.isSmoothing() && ! feedback.isSmoothing() && headSettled)
        {
            // The head rests on the time, whatever the block size.
            heads[(size_t) channel].jumpTo (head.getPosition());

            line.readSettled (channel, earlyDelayInSamples (time.getTargetValue(), lags.current), feedback.getTargetValue(), wet, numSamples);

            if (incomingWet != nullptr)
                line.readSettled (channel, earlyDelayInSamples (time.getTargetValue(), lags.incoming), feedback.getTargetValue(), incomingWet, numSamples);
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

    noteLineWrites (block, start, numSamples);

    // Write and mix pass: the line takes dry plus echoes; the output is an
    // equal-gain crossfade (at Mix 50 % both gains are 1).
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.block.getChannelPointer ((size_t) channel) + start;
        const auto* wet = wetBuffer.getReadPointer (channel, start);
        auto& mix = mixSmoothers.values[(size_t) channel];

        line.write (channel, samples, wet, numSamples);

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

    line.advance (numSamples);
}

void DelayProcessor::readRamped (int channel, float* wet, int lag, float* incomingWet, int incomingLag, int numSamples) noexcept
{
    auto& time = timeSmoothers.values[(size_t) channel];
    auto& feedback = feedbackSmoothers.values[(size_t) channel];
    auto& head = heads[(size_t) channel];
    const auto shortestDelay = delayInSamples (0.0f);

    for (int i = 0, now = line.getWritePosition(); i < numSamples; ++i)
    {
        const auto delay = (float) head.next ((double) delayInSamples (time.getNextValue()));
        const auto gain = feedback.getNextValue();

        const auto readAt = [&] (int readLag) { return line.readAt (channel, now, std::max (shortestDelay, delay - (float) readLag)) * gain; };

        wet[i] = readAt (lag);

        if (incomingWet != nullptr)
            incomingWet[i] = readAt (incomingLag);

        now = line.nextPosition (now);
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
    const auto wetSamples = (size_t) (wetBuffer.getNumChannels() * wetBuffer.getNumSamples())
                          + (size_t) (incomingWetBuffer.getNumChannels() * incomingWetBuffer.getNumSamples());
    return line.getAllocatedBytes() + wetSamples * sizeof (float);
}
