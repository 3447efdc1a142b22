#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The echo stage's line: per channel a ring written forward in time and
    read back with third-order Lagrange interpolation (as
    juce::dsp::DelayLine<float, Lagrange3rd> of the same size reads, before
    the block is written).

    The ring is a table of segments, each a power of two of 50 to 100 ms
    long, in ring order. A Lagrange read takes the sample at the whole delay
    and the three before it; the `guard` samples in front of each segment
    repeat the last three of the segment before it in the ring, so a read
    never breaks in the middle.

    The line grows without moving what it holds: a longer line is spliced in
    at the write position, where every recorded sample keeps its distance
    from it and the new samples read as the silence before the recording
    began. Whoever makes a growth (a prepare, a reserve() off the audio
    thread, the background worker in runPendingGrowth(), an offline block in
    growOffline()) holds the line's lock, allocates what the line and the
    growths already handed over lack, and pushes it onto a hand-over list;
    the audio thread takes the whole list in takePendingGrowth() and splices
    it in. In real time a block asks for a growth with requestGrowth(). A
    failed allocation stops the growth until the next prepare. */
class EchoLine
{
public:
    EchoLine();
    ~EchoLine();

    /** Sizes the tables for lines up to `longestMilliseconds` and makes a
        silent line of `initialMilliseconds`. Not the audio thread. */
    void prepare (float sampleRate, int numChannels, float longestMilliseconds, float initialMilliseconds);

    /** Segments that hold a delay of `milliseconds`, at most those of the longest line. */
    int segmentsFor (float milliseconds) const noexcept;

    /** The line's maximum delay in samples, as it is now. */
    int getMaximumDelaySamples() const noexcept { return lineLength - 1; }

    /** The longest time in milliseconds whose delay (the time in samples plus one) the line holds now. */
    float getMaximumMilliseconds() const noexcept { return maximumMilliseconds; }

    int getSegmentLength() const noexcept { return segmentLength; }

    /** True while the line and the growths handed over (or asked for) do not cover `milliseconds`. */
    bool lacks (float milliseconds) const noexcept
    {
        return segmentsFor (milliseconds) > committedSegments.load (std::memory_order_acquire);
    }

    //==============================================================================
    // Growth.

    /** Makes a growth that covers `milliseconds` and hands it over; off the
        audio thread only. Does nothing before the first prepare. */
    void reserve (float milliseconds);

    /** Audio thread, in real time: asks the worker for a line that covers `milliseconds`. */
    void requestGrowth (float milliseconds) noexcept;

    /** Audio thread, offline only: makes the growth for `milliseconds` now
        (allocating, and waiting for the lock) and hands it over, for the
        caller to take in. */
    void growOffline (float milliseconds) noexcept;

    /** Allocates the growth a block asked for, if any; returns true if it
        did. The background worker calls it; never the audio thread. */
    bool runPendingGrowth();

    /** Audio thread: splices in the growths handed over, if any; returns true if it did. */
    bool takePendingGrowth() noexcept;

    /** True from a request, or from a growth made off the audio thread, until the block that takes it in. */
    bool isGrowthPending() const noexcept
    {
        return pendingStorage.load (std::memory_order_acquire) != nullptr
            || requestedSegments.load (std::memory_order_acquire) > committedSegments.load (std::memory_order_acquire);
    }

    /** True once an allocation failed, until the next prepare. */
    bool isGrowthRefused() const noexcept { return growthRefused.load (std::memory_order_acquire); }

    //==============================================================================
    // Audio.

    /** The ring position of the next sample to be written. */
    int getWritePosition() const noexcept { return writePosition; }

    /** The ring position after `position`. */
    int nextPosition (int position) const noexcept { return position + 1 == lineLength ? 0 : position + 1; }

    /** A third-order Lagrange read: the delay clamped to the line and cut
        into a whole number of samples and a fraction, which lies in [1, 2)
        from a delay of 2 on. Below that the newest of the four taps would be
        the sample about to be written (one line length old), so the read
        takes the four samples before it, with the fraction in [0, 1): a
        head gliding through the shortest delays reads only what it just
        wrote. */
    struct Read
    {
        Read (float delay, float maximumDelay) noexcept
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

    /** The echo `delay` samples before ring position `now` (the sample about to be written there). */
    float readAt (int channel, int now, float delay) const noexcept
    {
        const Read read (delay, (float) getMaximumDelaySamples());
        auto position = now - read.whole;

        if (position < 0)
            position += lineLength;

        return read (samplePointer (channel, position));
    }

    /** Reads `numSamples` echoes at a fixed delay from the write position on into `out`, scaled by `gain`. */
    void readSettled (int channel, float delay, float gain, float* out, int numSamples) const noexcept;

    /** Writes `dry` plus `wet` into the next `numSamples` samples of a channel's ring. */
    void write (int channel, const float* dry, const float* wet, int numSamples) noexcept;

    /** Moves the write position on, once every channel is written. */
    void advance (int numSamples) noexcept { writePosition = (writePosition + numSamples) % lineLength; }

    /** Bytes of the line's storage and segment tables. */
    size_t getAllocatedBytes() const noexcept;

    /** Samples repeated in front of each segment. */
    static constexpr int guard = 3;

private:
    struct Storage;

    const float* samplePointer (int channel, int position) const noexcept
    {
        return segments[(size_t) channel][(size_t) (position >> segmentShift)] + (position & (segmentLength - 1));
    }

    std::unique_ptr<Storage> allocateStorage (int numSegments) const;
    void insertSegments (std::unique_ptr<Storage> added) noexcept;

    /** Allocates what the line lacks of `totalSegments` and hands it over. The caller holds growthLock. */
    void growTo (int totalSegments);

    /** Frees growths handed over that were never taken. */
    void dropPendingGrowth() noexcept;

    float sampleRate = 0.0f;
    int segmentLength = 16, segmentShift = 4;
    int numSegments = 0, maximumSegments = 0, numLineChannels = 0;
    std::vector<std::vector<float*>> segments;        // per channel; capacity maximumSegments
    std::vector<std::unique_ptr<Storage>> storage;    // what the segments live in; capacity maximumSegments
    int lineLength = 0, writePosition = 0;
    float maximumMilliseconds = 0.0f;

    std::atomic<Storage*> pendingStorage { nullptr };
    std::atomic<int> committedSegments { 0 }, requestedSegments { 0 };
    std::atomic<bool> growthRefused { false };
    std::mutex growthLock;   // keeps the makers of a growth apart; the audio thread takes it only offline
};
