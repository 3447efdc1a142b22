#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
 #include <immintrin.h>
#endif

namespace bk
{

/** A read-write lock whose read side is safe on the audio thread: entering
    and leaving a read makes no system call and never allocates. A writer
    announces itself, waits for the readers inside to leave and then holds the
    lock only for as long as it takes to swap a pointer; a reader that arrives
    meanwhile spins for that short moment instead of sleeping.

    A reader and a writer each announce themselves and then look at the other
    (a reader counts itself in, then checks for a writer; a writer marks
    itself, then checks for readers). Those four operations are sequentially
    consistent: with acquire/release ordering alone each side's check could be
    ordered before the other's announcement, and both would go in.

    A writer whose thread is preempted while it holds the lock would keep a
    spinning reader waiting for as long as it is descheduled. tryEnterRead()
    therefore spins at most maxReaderSpins times and then gives up; it also
    gives up at once on a write it already gave up on, so a reader that reads
    many times per block loses at most one bounded wait per stalled write. */
class RealtimeReadWriteLock
{
public:
    /** How often a reader re-checks a writer that holds the lock before it
        gives up: several microseconds, many times the length of a swap. */
    static constexpr int maxReaderSpins = 256;

    /** For the audio thread: enters a read unless a writer has held the lock
        for longer than a swap takes. Returns false, without having entered,
        when it gave up; the caller must then not touch the guarded data. */
    bool tryEnterRead() const noexcept
    {
        const auto state = writeState.load (std::memory_order_seq_cst);

        if (isWriting (state) && state == abandonedWrite.load (std::memory_order_relaxed))
            return false;

        const auto stalledWrite = attemptRead();

        if (stalledWrite == notStalled)
            return true;

        abandonedWrite.store (stalledWrite, std::memory_order_relaxed);
        return false;
    }

    /** For threads that may wait: enters a read, yielding while a writer is stalled. */
    void enterRead() const noexcept
    {
        while (attemptRead() != notStalled)
            juce::Thread::yield();
    }

    void exitRead() const noexcept { readers.fetch_sub (1, std::memory_order_release); }

    /** Called off the audio thread only; may yield while readers finish. */
    void enterWrite() const noexcept
    {
        for (;;)
        {
            auto state = writeState.load (std::memory_order_relaxed);

            if (! isWriting (state) && writeState.compare_exchange_weak (state, state + 1, std::memory_order_seq_cst))
                break;

            juce::Thread::yield();
        }

        while (readers.load (std::memory_order_seq_cst) != 0)
            spinPause();
    }

    void exitWrite() const noexcept { writeState.fetch_add (1, std::memory_order_release); }

    /** A read for threads that may wait. */
    struct ScopedRead
    {
        explicit ScopedRead (const RealtimeReadWriteLock& l) noexcept : lock (l) { lock.enterRead(); }
        ~ScopedRead() { lock.exitRead(); }
        const RealtimeReadWriteLock& lock;
    };

    /** A read for the audio thread: check isLocked() before touching the data. */
    struct ScopedTryRead
    {
        explicit ScopedTryRead (const RealtimeReadWriteLock& l) noexcept : lock (l), locked (l.tryEnterRead()) {}
        ~ScopedTryRead() { if (locked) lock.exitRead(); }
        bool isLocked() const noexcept { return locked; }
        const RealtimeReadWriteLock& lock;
        const bool locked;
    };

    struct ScopedWrite
    {
        explicit ScopedWrite (const RealtimeReadWriteLock& l) noexcept : lock (l) { lock.enterWrite(); }
        ~ScopedWrite() { lock.exitWrite(); }
        const RealtimeReadWriteLock& lock;
    };

private:
    // writeState counts writes: odd while a writer holds the lock, so each
    // write has its own value.
    static constexpr std::uint32_t notStalled = 0;   // even, never a writing state

    static constexpr bool isWriting (std::uint32_t state) noexcept { return (state & 1u) != 0; }

    /** Enters a read, or returns the write state it gave up on after maxReaderSpins. */
    std::uint32_t attemptRead() const noexcept
    {
        for (int spins = 0;; ++spins)
        {
            const auto state = writeState.load (std::memory_order_seq_cst);

            if (isWriting (state))
            {
                if (spins >= maxReaderSpins)
                    return state;

                spinPause();
                continue;
            }

            readers.fetch_add (1, std::memory_order_seq_cst);

            if (! isWriting (writeState.load (std::memory_order_seq_cst)))
                return notStalled;

            readers.fetch_sub (1, std::memory_order_release);
        }
    }

    static void spinPause() noexcept
    {
       #if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
        _mm_pause();
       #elif defined(__aarch64__)
        __asm__ __volatile__ ("yield");
       #endif
    }

    mutable std::atomic<int> readers { 0 };
    mutable std::atomic<std::uint32_t> writeState { 0 };
    mutable std::atomic<std::uint32_t> abandonedWrite { notStalled };
};

} // namespace bk
