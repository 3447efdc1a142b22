#include "dsp/EchoLine.h"

#include "core/RealtimeAnnotations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace
{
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
    per channel, `guard` samples then the segment's samples. */
struct EchoLine::Storage
{
    std::unique_ptr<float[]> samples;
    int numSegments = 0;
    size_t numFloats = 0;
    Storage* next = nullptr;   // the next storage handed over with this one; owned while in the hand-over
};

EchoLine::EchoLine() = default;

EchoLine::~EchoLine()
{
    dropPendingGrowth();
}

void EchoLine::prepare (float rate, int numChannels, float longestMilliseconds, float initialMilliseconds)
{
    const std::lock_guard<std::mutex> lock (growthLock);

    sampleRate = rate;
    segmentLength = segmentLengthFor (usableRate (sampleRate));
    segmentShift = 0;

    while ((1 << segmentShift) < segmentLength)
        ++segmentShift;

    maximumSegments = std::numeric_limits<int>::max();
    maximumSegments = segmentsFor (longestMilliseconds);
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

    insertSegments (allocateStorage (segmentsFor (initialMilliseconds)));
    committedSegments.store (numSegments, std::memory_order_release);
}

int EchoLine::segmentsFor (float milliseconds) const noexcept
{
    // A time of t ms reads t * rate + 1 samples back, plus 16 samples of margin
    // for the lag of a feedback stage and rounding, and one for the ring.
    const auto samples = (double) milliseconds * 0.001 * usableRate (sampleRate) + 18.0;
    const auto count = std::ceil (samples / (double) segmentLength);
    return (int) juce::jlimit (1.0, (double) maximumSegments, count);
}

std::unique_ptr<EchoLine::Storage> EchoLine::allocateStorage (int count) const
{
    auto added = std::make_unique<Storage>();
    added->numSegments = count;
    added->numFloats = (size_t) count * (size_t) numLineChannels * (size_t) (guard + segmentLength);
    added->samples = std::make_unique<float[]> (added->numFloats);   // zeroed
    return added;
}

void EchoLine::insertSegments (std::unique_ptr<Storage> added) noexcept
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
    const auto stride = (size_t) (guard + segmentLength);

    for (size_t channel = 0; channel < segments.size(); ++channel)
    {
        auto& table = segments[channel];
        table.resize (newCount);   // within the capacity reserved by prepare

        const auto newSegment = [&] (size_t k) { return added->samples.get() + (k * segments.size() + channel) * stride + guard; };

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
                std::copy (before + segmentLength - guard, before + segmentLength, table[at] - guard);
                std::fill (table[at + count] - guard, table[at + count], 0.0f);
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
        std::copy (current + length - guard, current + length, table[at + 1] - guard);
        auto* after = table[(at + count + 1) % newCount];
        std::copy (last + length - guard, last + length, after - guard);
    }

    storage.push_back (std::move (added));   // within the capacity reserved by prepare
    numSegments = (int) newCount;
    lineLength = numSegments * segmentLength;

    // The longest time whose delay (time in samples plus one) the line holds.
    maximumMilliseconds = sampleRate > 0.0f ? (float) ((getMaximumDelaySamples() - 1) / ((double) sampleRate * 0.001)) : 0.0f;
}

void EchoLine::growTo (int totalSegments)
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

bool EchoLine::takePendingGrowth() noexcept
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

    return true;
}

void EchoLine::dropPendingGrowth() noexcept
{
    for (auto* node = pendingStorage.exchange (nullptr, std::memory_order_acq_rel); node != nullptr;)
        delete std::exchange (node, node->next);
}

void EchoLine::reserve (float milliseconds)
{
    const std::lock_guard<std::mutex> lock (growthLock);

    if (maximumSegments > 0)
        growTo (segmentsFor (milliseconds));
}

void EchoLine::requestGrowth (float milliseconds) noexcept
{
    const auto wanted = segmentsFor (milliseconds);

    if (requestedSegments.load (std::memory_order_relaxed) < wanted)
        requestedSegments.store (wanted, std::memory_order_release);
}

void EchoLine::growOffline (float milliseconds) noexcept
{
    // Offline the block can wait: the growth is made here and taken in at
    // once, so every bounce of a project is the same whatever the speed of
    // the machine. This allocates and may wait for the lock; it runs only
    // while the host renders offline, never in real time, so
    // RealtimeSanitizer is told to let it pass.
    [[maybe_unused]] const bk::ScopedOfflineWork offlineWork;
    {
        const std::lock_guard<std::mutex> lock (growthLock);
        growTo (segmentsFor (milliseconds));
    }
}

bool EchoLine::runPendingGrowth()
{
    if (requestedSegments.load (std::memory_order_acquire) <= committedSegments.load (std::memory_order_acquire))
        return false;

    const std::lock_guard<std::mutex> lock (growthLock);
    const auto wanted = requestedSegments.load (std::memory_order_acquire);

    if (maximumSegments == 0 || wanted <= committedSegments.load (std::memory_order_acquire))
        return false;

    growTo (wanted);
    return true;
}

void EchoLine::readSettled (int channel, float delay, float gain, float* out, int numSamples) const noexcept
{
    const Read read (delay, (float) getMaximumDelaySamples());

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
            out[i + j] = read (newest + j) * gain;

        i += run;
        position += run;

        if (position == lineLength)
            position = 0;
    }
}

void EchoLine::write (int channel, const float* dry, const float* wet, int numSamples) noexcept
{
    const auto& table = segments[(size_t) channel];

    for (int i = 0, position = writePosition; i < numSamples;)
    {
        const auto index = position >> segmentShift;
        const auto offset = position & (segmentLength - 1);
        const auto run = std::min (numSamples - i, segmentLength - offset);
        auto* segment = table[(size_t) index];

        for (int j = 0; j < run; ++j)
            segment[offset + j] = dry[i + j] + wet[i + j];

        // The next segment's guard repeats this one's last samples.
        if (offset + run > segmentLength - guard)
            std::copy (segment + segmentLength - guard, segment + segmentLength,
                       table[(size_t) ((index + 1) % numSegments)] - guard);

        i += run;
        position += run;

        if (position == lineLength)
            position = 0;
    }
}

size_t EchoLine::getAllocatedBytes() const noexcept
{
    size_t lineSamples = 0, tableBytes = storage.capacity() * sizeof (storage[0]);

    for (const auto& part : storage)
        lineSamples += part->numFloats;

    for (const auto& table : segments)
        tableBytes += table.capacity() * sizeof (float*);

    return lineSamples * sizeof (float) + tableBytes;
}
