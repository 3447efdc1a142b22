#include "core/StallTimer.h"

#include <chrono>
#include <cmath>

#if defined(_M_X64) || defined(_M_IX86) || defined(__x86_64__) || defined(__i386__)
 #include <emmintrin.h>
 #define VENDREL_SPIN_PAUSE() _mm_pause()
#elif defined(_M_ARM64)
 #include <intrin.h>
 #define VENDREL_SPIN_PAUSE() __yield()
#elif defined(__aarch64__) || defined(__arm__)
 #define VENDREL_SPIN_PAUSE() __asm__ __volatile__ ("yield")
#else
 #define VENDREL_SPIN_PAUSE()
#endif

namespace bk
{

namespace
{
    /** Tells the CPU that this thread is spinning; unlike a yield it never enters the kernel. */
    inline void spinPause() noexcept
    {
        VENDREL_SPIN_PAUSE();
    }

    juce::int64 steadyMilliseconds()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }
}

StallTimer::StallTimer (Chain& chainToDrive)
    : chain (chainToDrive),
      clock (steadyMilliseconds)
{
}

StallTimer::~StallTimer()
{
    stopTimer();
}

void StallTimer::setClock (Clock newClock)
{
    clock = newClock != nullptr ? std::move (newClock) : Clock (steadyMilliseconds);
}

void StallTimer::resize (const ProcessSpec& spec)
{
    const auto maximumBlockSize = (int) spec.maximumBlockSize;
    const auto numChannels = (int) spec.numChannels;

    if (silence.getNumChannels() != numChannels || silence.getNumSamples() != maximumBlockSize)
        silence.setSize (numChannels, maximumBlockSize);

    preparedChannels = numChannels;
    preparedBlockSize = maximumBlockSize;

    // Kept within an hour, so that no rate a host can send overflows the integer fields.
    const auto blockMs = spec.sampleRate > 0.0 ? juce::jlimit (0.0, 3.6e6, maximumBlockSize * 1000.0 / spec.sampleRate) : 0.0;
    blockDurationMs = (int) blockMs;
    stallThresholdMs = juce::jmax (minimumStallMs, (juce::int64) std::ceil (stallBlockDurations * blockMs));
}

void StallTimer::release()
{
    // A block holding the prepare lock finishes first; none starts after this.
    const juce::SpinLock::ScopedLockType lock (prepareLock);
    released = true;
}

void StallTimer::shutDown()
{
    enabled = false;

    const juce::SpinLock::ScopedLockType waitForBlockInFlight (processLock);
    const juce::SpinLock::ScopedLockType waitForPrepare (prepareLock);
    released = true;
}

bool StallTimer::canRunChain() const noexcept
{
    return ! released.load() && preparedBlockSize > 0;
}

void StallTimer::acquireForHostBlock() noexcept VENDREL_NONBLOCKING
{
    // Once hostActive is set, the timer holds this lock for at most one short
    // piece of its block, so a plain spin does. juce::SpinLock::enter() would
    // also yield to the scheduler, a system call on the audio thread.
    while (! processLock.tryEnter())
        spinPause();
}

void StallTimer::tick() noexcept VENDREL_NONBLOCKING
{
    // An offline render is paced by the host, not by the clock: a pause
    // between its blocks is no stall, and silent blocks slipped in between
    // would shift everything that follows.
    if (chain.isRenderingOffline() || hostActive.load())
        return;

    if (now() - lastHostBlockMs.load() <= stallThresholdMs.load())
        return;   // the host is delivering blocks

    if (! processLock.tryEnter())
        return;   // a host block is running

    // The host may have announced itself between the first check and the lock.
    // The silent block is only touched once the prepare lock is held: a prepare resizes it.
    if (! hostActive.load() && prepareLock.tryEnter())
    {
        if (canRunChain() && silence.getNumChannels() == preparedChannels && silence.getNumSamples() == preparedBlockSize)
        {
            const juce::ScopedNoDenormals noDenormals;

            silence.clear();
            chain.processSilence ({ silence.getArrayOfWritePointers(), (size_t) preparedChannels, (size_t) preparedBlockSize });
        }

        prepareLock.exit();
    }

    processLock.exit();
}

} // namespace bk
