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

    /** A power of two of 50 to 100 ms at `rate`: a growth spliced in inside a
        segment moves at most that much of it, and a 24 s line has a table of
        about 300 segments. */
    int segmentLengthFor (double rate) noexcept
    {
        int length = 16;

        while (length < rate * 0.05 && length < (1 << 22))
            length <<= 1;

        return length;
    }
}

/** One allocation of line segments: for each of numSegments segments, one
    per channel, lineGuard samples then the segment's samples. */
struct DelayProcessor::Storage
{
    std::unique_ptr<float[]> samples;
    int numSegments = 0;
    size_t numFloats = 0;
    Storage* next = nullptr;   // the next storage handed over with this one; owned while in the hand-over
};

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
    dropPendingGrowth();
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

    {
        // Not the audio thread: the line is allocated here at once, for the
        // settings of this moment.
        const std::lock_guard<std::mutex> guard (growthLock);

        sampleRate = (float) spec.sampleRate;
        segmentLength = segmentLengthFor (usableRate (sampleRate));
        segmentShift = 0;

        while ((1 << segmentShift) < segmentLength)
            ++segmentShift;

        maximumSegments = std::numeric_limits<int>::max();
        maximumSegments = segmentsFor (getLongestMilliseconds());
        numLineChannels = numChannels;

        dropPendingGrowth();
        requestedSegments.store (0, std::memory_order_relaxed);
        growthRefused.store (false, std::memory_order_relaxed);
        storage.clear();
        storage.reserve ((size_t) maximumSegments);
        segments.resize ((size_t) numChannels);

        for (auto& table : segments)
        {
            table.clear();
            table.reserve ((size_t) maximumSegments);
        }

        numSegments = 0;
        lineLength = 0;
        writePosition = 0;
        silentWrites = 0;

        parameters.update();
        const auto needed = std::max (segmentsFor (getLineMilliseconds (lineHeadroom)), segmentsFor (getSettingsLineMilliseconds()));
        insertSegments (allocateStorage (needed));
        committedSegments.store (numSegments, std::memory_order_release);
    }

    // Start from the current settings: ramping from the stale targets of a
    // fresh instance would glide the delay time up from 0 ms after every
    // prepare, so the first echoes would come early and pitch-shifted.
    settle();
}

void DelayProcessor::settle() noexcept
{
    takePendingGrowth();
    parameters.update();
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

    if (! parameters.time.sync.modulatedValue)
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

int DelayProcessor::segmentsFor (float milliseconds) const noexcept
{
    // A time of t ms reads t * rate + 1 samples back, plus 16 samples of margin
    // for the lag of a feedback stage and rounding, and one for the ring.
    const auto samples = (double) milliseconds * 0.001 * usableRate (sampleRate) + 18.0;
    const auto count = std::ceil (samples / (double) segmentLength);
    return (int) juce::jlimit (1.0, (double) maximumSegments, count);
}

std::unique_ptr<DelayProcessor::Storage> DelayProcessor::allocateStorage (int count) const
{
    auto added = std::make_unique<Storage>();
    added->numSegments = count;
    added->numFloats = (size_t) count * (size_t) numLineChannels * (size_t) (lineGuard + segmentLength);
    added->samples = std::make_unique<float[]> (added->numFloats);   // zeroed
    return added;
}

void DelayProcessor::insertSegments (std::unique_ptr<Storage> added) noexcept
{
    // Ring order going back from the write position: the newest samples
    // before it, back round to the oldest at it. New segments spliced in at
    // the write position come after the oldest: every recorded sample keeps
    // its delay, and the new ones read as the silence before the recording
    // began.
    const auto at = (size_t) (writePosition >> segmentShift);
    const auto offset = (size_t) (writePosition & (segmentLength - 1));
    const auto count = (size_t) added->numSegments;
    const auto oldCount = (size_t) numSegments;
    const auto newCount = oldCount + count;
    const auto length = (size_t) segmentLength;
    const auto stride = (size_t) (lineGuard + segmentLength);

    for (size_t channel = 0; channel < segments.size(); ++channel)
    {
        auto& table = segments[channel];
        table.resize (newCount);   // within the capacity reserved by prepare

        const auto newSegment = [&] (size_t k) { return added->samples.get() + (k * segments.size() + channel) * stride + lineGuard; };

        if (offset == 0)
        {
            // At a segment boundary the new segments go in front of the
            // segment at the write position, which holds the oldest samples.
            std::move_backward (table.begin() + (std::ptrdiff_t) at, table.begin() + (std::ptrdiff_t) oldCount, table.end());

            for (size_t k = 0; k < count; ++k)
                table[at + k] = newSegment (k);

            if (oldCount > 0)
            {
                // The first new segment follows the newest samples; the oldest
                // segment now follows the (silent) last new one.
                const auto* before = table[(at + oldCount + count - 1) % newCount];
                std::copy (before + segmentLength - lineGuard, before + segmentLength, table[at] - lineGuard);
                std::fill (table[at + count] - lineGuard, table[at + count], 0.0f);
            }

            continue;
        }

        // Inside a segment: the new segments go after it, and its oldest
        // samples (from the write position to its end) move to the same
        // place in the last new segment, leaving silence behind. From the
        // write position on, the line then reads `count` segments of silence
        // before the oldest samples.
        std::move_backward (table.begin() + (std::ptrdiff_t) (at + 1), table.begin() + (std::ptrdiff_t) oldCount, table.end());

        for (size_t k = 0; k < count; ++k)
            table[at + 1 + k] = newSegment (k);

        auto* current = table[at];
        auto* last = table[at + count];
        std::copy (current + offset, current + length, last + offset);
        std::fill (current + offset, current + length, 0.0f);

        // Each segment's guard repeats the end of the one before it in the ring.
        std::copy (current + length - lineGuard, current + length, table[at + 1] - lineGuard);
        auto* after = table[(at + count + 1) % newCount];
        std::copy (last + length - lineGuard, last + length, after - lineGuard);
    }

    storage.push_back (std::move (added));   // within the capacity reserved by prepare
    numSegments = (int) newCount;
    lineLength = numSegments * segmentLength;

    // The longest time whose delay (time in samples plus one) the line holds.
    maximumMilliseconds = sampleRate > 0.0f ? (float) ((getMaximumDelaySamples() - 1) / ((double) sampleRate * 0.001)) : 0.0f;
}

void DelayProcessor::growTo (int totalSegments)
{
    // The caller holds growthLock.
    totalSegments = std::min (totalSegments, maximumSegments);
    const auto committed = committedSegments.load (std::memory_order_acquire);

    if (totalSegments <= committed || growthRefused.load (std::memory_order_relaxed))
        return;

    try
    {
        auto* node = allocateStorage (totalSegments - committed).release();
        committedSegments.store (totalSegments, std::memory_order_release);

        // Onto the hand-over list, which the audio thread takes whole.
        node->next = pendingStorage.load (std::memory_order_acquire);

        while (! pendingStorage.compare_exchange_weak (node->next, node, std::memory_order_acq_rel, std::memory_order_acquire))
        {
        }
    }
    catch (const std::bad_alloc&)
    {
        growthRefused.store (true, std::memory_order_release);
    }
}

bool DelayProcessor::takePendingGrowth() noexcept
{
    if (pendingStorage.load (std::memory_order_acquire) == nullptr)
        return false;

    // The storage is the line's from here on: nothing is freed on the audio thread.
    for (auto* node = pendingStorage.exchange (nullptr, std::memory_order_acq_rel); node != nullptr;)
    {
        auto* next = std::exchange (node->next, nullptr);
        insertSegments (std::unique_ptr<Storage> (node));
        node = next;
    }

    // A time clamped to the shorter line goes on to where it was set.
    if (! timeSmoothers.values.empty())
        timeSmoothers.setTarget (getTargetMilliseconds());

    return true;
}

void DelayProcessor::dropPendingGrowth() noexcept
{
    for (auto* node = pendingStorage.exchange (nullptr, std::memory_order_acq_rel); node != nullptr;)
        delete std::exchange (node, node->next);
}

void DelayProcessor::reserveForSettings()
{
    const std::lock_guard<std::mutex> guard (growthLock);

    if (maximumSegments > 0)
        growTo (segmentsFor (getSettingsLineMilliseconds()));
}

void DelayProcessor::requestGrowthIfNeeded() noexcept
{
    if (growthRefused.load (std::memory_order_acquire))
        return;

    if (segmentsFor (getLineMilliseconds (refillHeadroom)) <= committedSegments.load (std::memory_order_acquire))
        return;

    const auto wanted = segmentsFor (getLineMilliseconds (lineHeadroom));

    if (getStateHolder().parameterState.processor.isNonRealtime())
    {
        // Offline the block can wait: the growth is made here and taken in at
        // once, so every bounce of a project is the same whatever the speed
        // of the machine. This allocates and may wait for the lock; it runs
        // only while the host renders offline, never in real time, so
        // RealtimeSanitizer is told to let it pass.
        [[maybe_unused]] const bk::ScopedOfflineWork offlineWork;
        {
            const std::lock_guard<std::mutex> guard (growthLock);
            growTo (wanted);
        }
        takePendingGrowth();
        return;
    }

    if (requestedSegments.load (std::memory_order_relaxed) < wanted)
        requestedSegments.store (wanted, std::memory_order_release);
}

bool DelayProcessor::runPendingGrowth()
{
    if (requestedSegments.load (std::memory_order_acquire) <= committedSegments.load (std::memory_order_acquire))
        return false;

    const std::lock_guard<std::mutex> guard (growthLock);
    const auto wanted = requestedSegments.load (std::memory_order_acquire);

    if (maximumSegments == 0 || wanted <= committedSegments.load (std::memory_order_acquire))
        return false;

    growTo (wanted);
    return true;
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
    const auto milliseconds = getReachMilliseconds();
    return juce::jlimit (0.0f, maximumMilliseconds, milliseconds);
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

    return milliseconds;
}

void DelayProcessor::process (bk::ProcessBlock<float>& block)
{
    parameters.update();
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

    noteLineWrites (block, start, numSamples);

    // Write and mix pass: the line takes dry plus echoes; the output is an
    // equal-gain crossfade (at Mix 50 % both gains are 1).
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.block.getChannelPointer ((size_t) channel) + start;
        const auto* wet = wetBuffer.getReadPointer (channel, start);
        auto& mix = mixSmoothers.values[(size_t) channel];

        const auto& table = segments[(size_t) channel];

        for (int i = 0, position = writePosition; i < numSamples;)
        {
            const auto index = position >> segmentShift;
            const auto offset = position & (segmentLength - 1);
            const auto run = std::min (numSamples - i, segmentLength - offset);
            auto* segment = table[(size_t) index];

            for (int j = 0; j < run; ++j)
                segment[offset + j] = samples[i + j] + wet[i + j];

            // The next segment's guard repeats this one's last samples.
            if (offset + run > segmentLength - lineGuard)
                std::copy (segment + segmentLength - lineGuard, segment + segmentLength,
                           table[(size_t) ((index + 1) % numSegments)] - lineGuard);

            i += run;
            position += run;

            if (position == lineLength)
                position = 0;
        }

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
        samples and a fraction, which lies in [1, 2) from a delay of 2 on.
        Below that the newest of the four taps would be the sample about to be
        written (one line length old), so the read takes the four samples
        before it, with the fraction in [0, 1): a head gliding through the
        shortest delays reads only what it just wrote. */
    struct LagrangeRead
    {
        LagrangeRead (float delay, float maximumDelay) noexcept
        {
            // Never negative after the clamp, so the conversion rounds down.
            const auto clamped = juce::jlimit (0.0f, maximumDelay, delay);
            whole = (int) clamped;
            fraction = clamped - (float) whole;

            if (whole >= 2)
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

    // The newest tap of sample i is `whole` samples before the position it
    // will be written to; it runs forward through the ring, a segment at a time.
    auto position = writePosition - read.whole;

    if (position < 0)
        position += lineLength;

    for (int i = 0; i < numSamples;)
    {
        const auto run = std::min (numSamples - i, segmentLength - (position & (segmentLength - 1)));
        const auto* newest = samplePointer (channel, position);

        for (int j = 0; j < run; ++j)
            wet[i + j] = read (newest + j) * gain;

        i += run;
        position += run;

        if (position == lineLength)
            position = 0;
    }
}

void DelayProcessor::readRamped (int channel, float* wet, int lag, float* incomingWet, int incomingLag, int numSamples) noexcept
{
    auto& time = timeSmoothers.values[(size_t) channel];
    auto& feedback = feedbackSmoothers.values[(size_t) channel];
    auto& head = heads[(size_t) channel];
    const auto maximumDelay = (float) getMaximumDelaySamples();
    const auto shortestDelay = delayInSamples (0.0f);

    for (int i = 0, now = writePosition; i < numSamples; ++i)
    {
        const auto delay = (float) head.next ((double) delayInSamples (time.getNextValue()));
        const auto gain = feedback.getNextValue();

        const auto readAt = [&] (int readLag)
        {
            const LagrangeRead read (std::max (shortestDelay, delay - (float) readLag), maximumDelay);
            auto position = now - read.whole;

            if (position < 0)
                position += lineLength;

            return read (samplePointer (channel, position)) * gain;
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
    size_t lineSamples = 0, tableBytes = storage.capacity() * sizeof (storage[0]);

    for (const auto& part : storage)
        lineSamples += part->numFloats;

    for (const auto& table : segments)
        tableBytes += table.capacity() * sizeof (float*);

    const auto wetSamples = (size_t) (wetBuffer.getNumChannels() * wetBuffer.getNumSamples())
                          + (size_t) (incomingWetBuffer.getNumChannels() * incomingWetBuffer.getNumSamples());
    return (lineSamples + wetSamples) * sizeof (float) + tableBytes;
}
