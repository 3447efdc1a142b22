#pragma once

#include "core/RealtimeAnnotations.h"
#include "core/processing/ProcessSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>

namespace bk
{

/** Keeps the chain running when the host stops calling, and keeps apart the
    three callers of the chain: host blocks (audio thread), the timer's silent
    blocks (timer thread) and prepares, releases and restores (message thread).

    A host block never waits for long: it announces itself first, then spins
    for at most one piece of a silent block in progress, and plays silence
    while a prepare runs. The timer runs a silent block only once the host has
    been quiet for longer than the stall threshold, and gives up whenever the
    host is active. */
class StallTimer : private juce::HighResolutionTimer
{
public:
    /** Milliseconds on a monotonic clock: the time base of the stall detection. */
    using Clock = std::function<juce::int64()>;

    /** The timer counts a stall only after the host has not called for this
        long or, for long blocks, this many block durations. Hosts that render
        ahead or split a large device period into blocks deliver them in
        bursts, with gaps as long as the whole burst (170 ms for an 8192-sample
        period at 48 kHz); such a gap is no stall. */
    static constexpr juce::int64 minimumStallMs = 250;
    static constexpr int stallBlockDurations = 8;

    /** What the timer drives. */
    struct Chain
    {
        virtual ~Chain() = default;

        /** Runs a silent block through the chain, giving up between two
            pieces once isHostActive() is set. */
        virtual void processSilence (juce::dsp::AudioBlock<float> silence) noexcept = 0;

        /** True during an offline render: the host paces it, so a pause
            between its blocks is no stall. */
        virtual bool isRenderingOffline() const noexcept = 0;
    };

    explicit StallTimer (Chain& chainToDrive);
    ~StallTimer() override;

    //==============================================================================
    // Message thread. The timer is started and stopped by the caller
    // (startTicking, stopTicking), never while a prepare holds the chain.

    /** Runs `prepareChain` while no block can run, sizes the silent block for
        the new rate, block size and channels and works out the stall
        threshold; the chain may run again after it. */
    template <typename PrepareChain>
    void prepare (const ProcessSpec& spec, PrepareChain&& prepareChain)
    {
        const juce::SpinLock::ScopedLockType lock (prepareLock);
        resize (spec);
        prepareChain();
        released = false;
    }

    /** From here until the next prepare the chain never runs; a block
        holding the chain finishes first. */
    void release();

    /** Runs `change` while no block can run (a restored state settling the stages). */
    template <typename Change>
    void whileChainIsHeld (Change&& change)
    {
        const juce::SpinLock::ScopedLockType lock (prepareLock);
        change();
    }

    /** Lets the timer run after each prepare from now on. */
    void enable() noexcept { enabled = true; }

    /** The period the timer should tick at after the last prepare, or 0 when
        it should not run (not enabled, or no block size). */
    int getTickPeriodMs() const noexcept { return enabled ? blockDurationMs.load() : 0; }

    void startTicking (int periodMs) { startTimer (periodMs); }

    /** Returns once no tick is running; JUCE's stopTimer waits for a running
        callback when called from any thread but the timer's own. */
    void stopTicking() { stopTimer(); }

    /** For the owner's destructor, after stopTicking(): no tick starts again,
        and this returns once a block in flight has finished. */
    void shutDown();

    /** Replaces the clock; only before the first prepare. */
    void setClock (Clock newClock);

    //==============================================================================
    // Audio thread.

    /** Runs a host block: `run (true)` holds the chain, `run (false)` means the
        chain may not run now (a prepare is running, or it is not prepared or
        released) and the block must be silenced. */
    template <typename Run>
    void runHostBlock (Run&& run) noexcept VENDREL_NONBLOCKING
    {
        // Announced before the process lock is taken: from here on the timer
        // starts no new piece of a silent block.
        hostActive.store (true);
        acquireForHostBlock();

        if (! prepareLock.tryEnter())
        {
            run (false);
        }
        else
        {
            run (canRunChain());
            prepareLock.exit();
        }

        processLock.exit();
        lastHostBlockMs = now();
        hostActive.store (false);
    }

    /** True from the start of a host block until its end. */
    bool isHostActive() const noexcept { return hostActive.load(); }

    //==============================================================================
    /** One tick: once the host has stopped calling, one silent block through
        the chain. Gives up whenever the host is active. */
    void tick() noexcept VENDREL_NONBLOCKING;

    juce::int64 getStallThresholdMs() const noexcept { return stallThresholdMs.load(); }
    int getBlockDurationMs() const noexcept { return blockDurationMs.load(); }

private:
    void hiResTimerCallback() override { tick(); }

    void resize (const ProcessSpec& spec);
    void acquireForHostBlock() noexcept VENDREL_NONBLOCKING;
    bool canRunChain() const noexcept;
    juce::int64 now() const noexcept { return clock(); }

    Chain& chain;
    Clock clock;

    juce::SpinLock prepareLock;
    juce::SpinLock processLock;
    std::atomic<bool> hostActive { false };
    std::atomic<bool> released { false };
    std::atomic<bool> enabled { false };

    std::atomic<juce::int64> lastHostBlockMs { 0 };
    std::atomic<int> blockDurationMs { 0 };
    std::atomic<juce::int64> stallThresholdMs { 0 };

    /** Sized in prepare; only touched under the prepare lock. */
    juce::AudioBuffer<float> silence;
    int preparedChannels = 0;
    int preparedBlockSize = 0;
};

} // namespace bk
