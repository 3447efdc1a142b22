#pragma once

#include <cstdint>

namespace bk
{

/** Decides when the silent blocks the stall timer runs may be skipped.

    After every piece of audio the chain has processed, the owner says whether
    the piece's input was exactly silent and whether the chain holds nothing
    that would still sound (its own check, e.g. an echo line that has taken
    only zeros for its whole length). The gate closes once both hold and the
    input has been silent for at least the tail the plug-in reports; any
    input that is not silent opens it again at once. While it is closed the
    owner runs no silent block through the chain, only moves on what keeps
    running (random generators, oscillator phases, glides). Host blocks
    always run the whole chain, closed or not. */
class SilenceGate
{
public:
    /** Open, with no silence counted: after a prepare. */
    void reset() noexcept
    {
        silentSamples = 0;
        closed = false;
    }

    /** A piece of `numSamples` went through the chain. `tailSamples` is the
        reported tail at the prepared rate (infinite or not a number: never
        close); it is only read when the other two conditions hold. */
    template <typename TailSamples>
    void noteProcessed (int numSamples, bool inputSilent, bool chainQuiet, TailSamples&& tailSamples) noexcept
    {
        if (! inputSilent)
        {
            reset();
            return;
        }

        silentSamples += (std::uint64_t) (numSamples > 0 ? numSamples : 0);

        if (! chainQuiet)
        {
            closed = false;
            return;
        }

        const double tail = tailSamples();
        closed = tail >= 0.0 && (double) silentSamples >= tail;   // false for an infinite or NaN tail
    }

    /** True when a silent block may be skipped. */
    bool isClosed() const noexcept { return closed; }

    /** Samples of silent input in a row so far. */
    std::uint64_t getSilentSamples() const noexcept { return silentSamples; }

private:
    std::uint64_t silentSamples = 0;
    bool closed = false;
};

} // namespace bk
