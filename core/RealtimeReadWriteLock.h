#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
 #include <immintrin.h>
#endif

namespace bk
{

/** A read-write lock whose read side is safe on the audio thread: entering
    and leaving a read makes no system call and never allocates. A writer
    announces itself, waits for the readers inside to leave and then holds the
    lock only for as long as it takes to swap a pointer; a reader that arrives
    meanwhile spins for that short moment instead of sleeping. */
class RealtimeReadWriteLock
{
public:
    void enterRead() const noexcept
    {
        for (;;)
        {
            while (writing.load (std::memory_order_acquire))
                spinPause();

            readers.fetch_add (1, std::memory_order_acq_rel);

            if (! writing.load (std::memory_order_acquire))
                return;

            readers.fetch_sub (1, std::memory_order_acq_rel);
        }
    }

    void exitRead() const noexcept { readers.fetch_sub (1, std::memory_order_acq_rel); }

    /** Called off the audio thread only; may yield while readers finish. */
    void enterWrite() const noexcept
    {
        bool expected = false;

        while (! writing.compare_exchange_weak (expected, true, std::memory_order_acq_rel))
        {
            expected = false;
            juce::Thread::yield();
        }

        while (readers.load (std::memory_order_acquire) != 0)
            spinPause();
    }

    void exitWrite() const noexcept { writing.store (false, std::memory_order_release); }

    struct ScopedRead
    {
        explicit ScopedRead (const RealtimeReadWriteLock& l) noexcept : lock (l) { lock.enterRead(); }
        ~ScopedRead() { lock.exitRead(); }
        const RealtimeReadWriteLock& lock;
    };

    struct ScopedWrite
    {
        explicit ScopedWrite (const RealtimeReadWriteLock& l) noexcept : lock (l) { lock.enterWrite(); }
        ~ScopedWrite() { lock.exitWrite(); }
        const RealtimeReadWriteLock& lock;
    };

private:
    static void spinPause() noexcept
    {
       #if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
        _mm_pause();
       #elif defined(__aarch64__)
        __asm__ __volatile__ ("yield");
       #endif
    }

    mutable std::atomic<int> readers { 0 };
    mutable std::atomic<bool> writing { false };
};

} // namespace bk
