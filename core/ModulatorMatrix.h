#pragma once

#include "core/RealtimeReadWriteLock.h"
#include "core/Serializable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace bk
{

/** A modulation source: its current output in -1..1 and an output level that
    scales every route from it. */
struct ModulationSource
{
    std::atomic<float> output { 0.0f };
    std::atomic<float> level { 1.0f };
};

/** One route from a source to a target parameter. */
struct ModulatorConnection
{
    std::atomic<float> depth { 0.25f };
    std::atomic<bool> bipolar { true };
    std::atomic<float> curve { 1.0f };   // exponent of the shaping curve

    /** What the route adds to its target's normalised value. */
    float contribution (float sourceOutput, float sourceLevel) const noexcept;
};

/** Routes modulation sources to parameters. Routes enter only by restoring a
    state; the audio thread reads them under a read lock that writers hold only
    to swap in a whole new table. */
class ModulatorMatrix : public Serializable
{
public:
    using SourceRoutes = std::unordered_map<juce::String, std::shared_ptr<ModulatorConnection>>;
    using RouteTable = std::unordered_map<juce::String, SourceRoutes>;

    ModulatorMatrix();

    void serialize (juce::ValueTree& modulators) override;
    void deserialize (const juce::ValueTree& modulators) override;

    /** Sum of the contributions of every route whose target is `targetId` and
        whose source is registered. Real-time safe: if a writer that holds the
        lock has stalled (its thread preempted mid-swap), gives up after a
        bounded wait and returns `fallback`, typically the caller's previous sum. */
    float getModulationSum (const juce::String& targetId, float fallback = 0.0f) const noexcept;

    /** What one look-up of a target found. */
    struct Lookup
    {
        float sum = 0.0f;
        bool locked = false;   // false: a stalled writer held the lock, `sum` is the fallback
        bool routed = false;   // the target has a route (whether or not its source is registered)
    };

    /** getModulationSum, telling also whether the tables could be read and
        whether the target has routes at all. */
    Lookup lookUp (const juce::String& targetId, float fallback) const noexcept;

    /** Counts the swaps of the route and source tables; it changes after
        each swap is complete. A reader that saw a target unrouted at one
        count sees it unrouted until the count moves. */
    std::uint32_t getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }

    /** Sources are owned elsewhere and must be removed before they die. Called
        from one non-audio thread at a time. */
    void addSource (const juce::String& sourceId, ModulationSource& source);
    void removeSource (const juce::String& sourceId);
    bool hasSources() const;

    /** A copy of the route of one pair, or nullptr. */
    std::shared_ptr<ModulatorConnection> getConnection (const juce::String& targetId, const juce::String& sourceId) const;
    int getNumRoutes() const;

private:
    using SourceTable = std::unordered_map<juce::String, ModulationSource*>;

    SourceTable copySources() const;
    void swapSources (SourceTable& fresh);

    RealtimeReadWriteLock lock;
    std::atomic<std::uint32_t> generation { 0 };
    SourceTable sources;
    RouteTable routes;
};

} // namespace bk
