#pragma once

#include "core/RealtimeAnnotations.h"
#include "core/processing/BlockSizeDecorator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace bk::dsp
{

/** Runs the decorated processor on a worker thread, on a copy of the audio:
    the caller's block passes through unchanged, so a thread-decorated stage
    only analyses.

    The audio thread copies each block into a single-producer single-consumer
    ring and publishes it with one atomic add; it takes no lock, makes no system
    call and never waits. The queue holds four maximum-size blocks, and never
    less than 100 ms of audio; a block that would overfill it is dropped whole.
    The floor is a time because what the queue must bridge is a time: the gap
    between two passes of the worker, which the system timer (15.6 ms ticks on
    Windows) and the scheduler set whatever the sample rate and block size.
    Four blocks of 64 samples are under 3 ms at 96 kHz.

    While active, the worker polls the queue every 0.25 ms (signalling it would
    cost the audio thread a system call) and processes one maximum-size chunk
    at a time while more than one chunk is waiting, so a full-size block always
    waits for its successor. While inactive it is parked on its event and does
    not wake at all; setWorkerActive (true), called from a thread that may
    block (never the audio thread), signals it. The spin lock keeps a prepare
    and a worker chunk apart; the worker only ever tries it. */
template <typename Processor>
class ThreadDecorator : public Processor,
                        public juce::Thread
{
public:
    ThreadDecorator (AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName)
        : Processor (holder, processorId, processorName),
          juce::Thread (processorId + " Thread")
    {
    }

    ~ThreadDecorator() override
    {
        stopThread (stopTimeoutMs);
    }

    /** Resets the queue and prepares the decorated processor while no worker
        chunk runs; the first prepare starts the worker, later ones keep it. */
    void prepare (const ProcessSpec& newSpec) override
    {
        const juce::SpinLock::ScopedLockType scopedLock (lock);

        spec = newSpec;
        Processor::prepare (spec);

        const auto numChannels = (int) spec.numChannels;
        const auto blockSize = (int) spec.maximumBlockSize;

        fifoCapacity = queueCapacityFor (spec);
        detail::resizeAndClear (fifo, numChannels, fifoCapacity + ringSlackBlocks * blockSize);
        queuedSamples.store (0, std::memory_order_relaxed);
        readIndex = 0;
        writeIndex = 0;
        detail::resizeAndClear (workBuffer, numChannels, blockSize);
        droppedBlocks.store (0, std::memory_order_relaxed);

        if (! isThreadRunning())
            startThread (juce::Thread::Priority::high);
    }

    /** Audio thread: queues a copy of the block for the worker, or drops it. */
    void process (ProcessBlock<float>& block) VENDREL_NONBLOCKING override
    {
        if (! isThreadRunning())
            return;   // not prepared yet

        const auto numSamples = block.numSamples;

        if (queuedSamples.load (std::memory_order_acquire) + numSamples > fifoCapacity)
        {
            droppedBlocks.fetch_add (1, std::memory_order_relaxed);
            return;
        }

        const auto ringLength = fifo.getNumSamples();
        const auto numChannels = std::min ((int) block.block.getNumChannels(), fifo.getNumChannels());
        auto* const* ring = fifo.getArrayOfWritePointers();

        for (int channel = 0; channel < numChannels; ++channel)
            detail::copyIntoRing (ring[channel], ringLength, writeIndex, block.block.getChannelPointer ((size_t) channel), numSamples);

        writeIndex = detail::advanceInRing (writeIndex, numSamples, ringLength);

        // Publishes the copied samples to the worker.
        queuedSamples.fetch_add (numSamples, std::memory_order_acq_rel);
    }

    /** Samples queued and not yet taken by the worker. */
    int getNumQueuedSamples() const noexcept { return queuedSamples.load (std::memory_order_acquire); }

    /** Blocks dropped because the queue was full, since the last prepare. */
    int getNumDroppedBlocks() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }

    /** Samples the queue holds at most, as of the last prepare. */
    int getQueueCapacity() const noexcept { return fifoCapacity; }

    /** The queue capacity a prepare with `processSpec` gives: four maximum-size
        blocks, and at least minimumQueueSeconds of audio. */
    static int queueCapacityFor (const ProcessSpec& processSpec) noexcept
    {
        // A rate that is not a number, or an absurd one, must not size the ring.
        const auto rate = std::isfinite (processSpec.sampleRate) ? std::clamp (processSpec.sampleRate, 0.0, maximumFloorRate) : 0.0;
        const auto floor = (int) std::ceil (minimumQueueSeconds * rate);
        return std::max (queuedBlocks * (int) processSpec.maximumBlockSize, floor);
    }

    /** Parks the worker (false) or wakes it (true). Not for the audio thread:
        waking signals an event, which takes a mutex. The worker starts active. */
    void setWorkerActive (bool shouldBeActive)
    {
        workerActive.store (shouldBeActive, std::memory_order_release);

        // Set before the signal: a worker about to park either sees the flag or finds the event signalled.
        if (shouldBeActive)
            notify();
    }

    bool isWorkerActive() const noexcept { return workerActive.load (std::memory_order_acquire); }

    /** True while the worker waits, parked, for setWorkerActive (true). */
    bool isWorkerParked() const noexcept { return parked.load (std::memory_order_acquire); }

    /** Passes of the worker's loop since construction: one per poll while
        active, none while parked. */
    std::uint64_t getNumWakeUps() const noexcept { return wakeUps.load (std::memory_order_acquire); }

    /** The worker's sleep between two polls while active, 0.25 ms by default.
        Lets a measurement mimic a coarse system timer. */
    void setPollInterval (std::chrono::microseconds interval) noexcept
    {
        pollMicroseconds.store (std::max<std::int64_t> (0, interval.count()), std::memory_order_relaxed);
    }

    static constexpr int stopTimeoutMs = 1000;
    static constexpr double minimumQueueSeconds = 0.1;

private:
    static constexpr int queuedBlocks = 4;
    static constexpr int ringSlackBlocks = 2;
    static constexpr double maximumFloorRate = 768000.0;

    void run() override
    {
        const juce::ScopedNoDenormals noDenormals;

        while (! threadShouldExit())
        {
            wakeUps.fetch_add (1, std::memory_order_acq_rel);

            if (! workerActive.load (std::memory_order_acquire))
            {
                parked.store (true, std::memory_order_release);
                wait (-1);   // until setWorkerActive (true) or a stop request
                parked.store (false, std::memory_order_release);
                continue;
            }

            while (processQueuedChunk())
                if (threadShouldExit())
                    return;

            // JUCE 7's Thread::wait() has millisecond resolution, too coarse for this poll.
            std::this_thread::sleep_for (std::chrono::microseconds (pollMicroseconds.load (std::memory_order_relaxed)));
        }
    }

    /** Processes one chunk when more than one is queued and no prepare runs. */
    bool processQueuedChunk()
    {
        const juce::SpinLock::ScopedTryLockType scopedLock (lock);

        if (! scopedLock.isLocked())
            return false;   // a prepare is running

        // Read under the lock: a prepare may have reset the queue since the last chunk.
        const auto chunk = workBuffer.getNumSamples();

        if (chunk <= 0 || queuedSamples.load (std::memory_order_acquire) <= chunk)
            return false;

        const auto ringLength = fifo.getNumSamples();
        const auto numChannels = std::min (fifo.getNumChannels(), workBuffer.getNumChannels());
        const auto* const* ring = fifo.getArrayOfReadPointers();

        for (int channel = 0; channel < numChannels; ++channel)
            detail::copyFromRing (workBuffer.getWritePointer (channel), ring[channel], ringLength, readIndex, chunk);

        readIndex = detail::advanceInRing (readIndex, chunk, ringLength);

        // Hands the copied-out samples back to the audio thread.
        queuedSamples.fetch_sub (chunk, std::memory_order_acq_rel);

        ProcessBlock<float> chunkBlock { juce::dsp::AudioBlock<float> (workBuffer) };
        Processor::process (chunkBlock);
        return true;
    }

    ProcessSpec spec;
    juce::AudioBuffer<float> fifo;
    std::int32_t fifoCapacity = 0;
    juce::AudioBuffer<float> workBuffer;
    std::atomic<std::int32_t> queuedSamples { 0 };
    std::int32_t readIndex = 0;    // worker side
    std::int32_t writeIndex = 0;   // audio side
    juce::SpinLock lock;
    std::atomic<std::int32_t> droppedBlocks { 0 };
    std::atomic<bool> workerActive { true };
    std::atomic<bool> parked { false };
    std::atomic<std::uint64_t> wakeUps { 0 };
    std::atomic<std::int64_t> pollMicroseconds { 250 };
};

} // namespace bk::dsp
