#include "core/ModulatorMatrix.h"

#include "core/DecimalNumber.h"

#include <cmath>

namespace bk
{

namespace ids
{
    static const juce::Identifier depth { "Depth" };
    static const juce::Identifier bipolar { "Bipolar" };
    static const juce::Identifier curve { "Curve" };
}

namespace
{
    /** A saved number: `missing` when absent; read by the bounded parser
        (JUCE's own conversions of text overflow on long exponents and digit
        strings), and 0 when it is not a number, as JUCE read words. */
    double readNumber (const juce::var& value, double missing)
    {
        return value.isVoid() ? missing : numberFrom (value).value_or (0.0);
    }

}

float ModulatorConnection::contribution (float sourceOutput, float sourceLevel) const noexcept
{
    auto shaped = std::pow (sourceOutput * 0.5f + 0.5f, curve.load (std::memory_order_relaxed));

    if (bipolar.load (std::memory_order_relaxed))
        shaped = 2.0f * shaped - 1.0f;

    return shaped * sourceLevel * depth.load (std::memory_order_relaxed);
}

ModulatorMatrix::ModulatorMatrix() : Serializable ("Modulators") {}

float ModulatorMatrix::getModulationSum (const juce::String& targetId, float fallback) const noexcept
{
    return lookUp (targetId, fallback).sum;
}

ModulatorMatrix::Lookup ModulatorMatrix::lookUp (const juce::String& targetId, float fallback) const noexcept
{
    const RealtimeReadWriteLock::ScopedTryRead read (lock);

    if (! read.isLocked())
        return { fallback, false, false };

    const auto target = routes.find (targetId);

    if (target == routes.end())
        return { 0.0f, true, false };

    float sum = 0.0f;

    for (const auto& [sourceId, connection] : target->second)
    {
        // A route whose source is not registered contributes nothing.
        const auto source = sources.find (sourceId);

        if (source == sources.end())
            continue;

        const auto contribution = connection->contribution (source->second->output.load (std::memory_order_relaxed),
                                                            source->second->level.load (std::memory_order_relaxed));

        // A route restored with a nonsensical depth or curve must not poison the parameter.
        if (std::isfinite (contribution))
            sum += contribution;
    }

    return { sum, true, true };
}

void ModulatorMatrix::serialize (juce::ValueTree& modulators)
{
    const RealtimeReadWriteLock::ScopedRead read (lock);

    for (const auto& [targetId, sourceRoutes] : routes)
    {
        auto targetNode = modulators.getOrCreateChildWithName (targetId, nullptr);

        for (const auto& [sourceId, connection] : sourceRoutes)
        {
            auto routeNode = targetNode.getOrCreateChildWithName (sourceId, nullptr);
            routeNode.setProperty (ids::depth, (double) connection->depth.load(), nullptr);
            routeNode.setProperty (ids::curve, (double) connection->curve.load(), nullptr);
            routeNode.setProperty (ids::bipolar, connection->bipolar.load(), nullptr);
        }
    }
}

void ModulatorMatrix::deserialize (const juce::ValueTree& modulators)
{
    RouteTable fresh;

    for (const auto& targetNode : modulators)
    {
        for (const auto& routeNode : targetNode)
        {
            auto connection = std::make_shared<ModulatorConnection>();
            connection->depth = (float) readNumber (routeNode.getProperty (ids::depth), 0.25);
            connection->bipolar = switchFrom (routeNode.getProperty (ids::bipolar), true);
            connection->curve = (float) readNumber (routeNode.getProperty (ids::curve), 1.0);

            // A later route of the same pair replaces an earlier one.
            fresh[targetNode.getType().toString()][routeNode.getType().toString()] = std::move (connection);
        }
    }

    {
        const RealtimeReadWriteLock::ScopedWrite write (lock);
        routes.swap (fresh);
        generation.fetch_add (1, std::memory_order_release);
    }
    // The old table is destroyed here, outside the lock.
}

void ModulatorMatrix::addSource (const juce::String& sourceId, ModulationSource& source)
{
    auto fresh = copySources();
    fresh[sourceId] = &source;
    swapSources (fresh);
}

void ModulatorMatrix::removeSource (const juce::String& sourceId)
{
    auto fresh = copySources();
    fresh.erase (sourceId);
    swapSources (fresh);
}

ModulatorMatrix::SourceTable ModulatorMatrix::copySources() const
{
    const RealtimeReadWriteLock::ScopedRead read (lock);
    return sources;
}

void ModulatorMatrix::swapSources (SourceTable& fresh)
{
    const RealtimeReadWriteLock::ScopedWrite write (lock);
    sources.swap (fresh);
    generation.fetch_add (1, std::memory_order_release);
}

bool ModulatorMatrix::hasSources() const
{
    const RealtimeReadWriteLock::ScopedRead read (lock);
    return ! sources.empty();
}

std::shared_ptr<ModulatorConnection> ModulatorMatrix::getConnection (const juce::String& targetId, const juce::String& sourceId) const
{
    const RealtimeReadWriteLock::ScopedRead read (lock);

    if (const auto target = routes.find (targetId); target != routes.end())
        if (const auto route = target->second.find (sourceId); route != target->second.end())
            return route->second;

    return nullptr;
}

int ModulatorMatrix::getNumRoutes() const
{
    const RealtimeReadWriteLock::ScopedRead read (lock);

    int count = 0;
    for (const auto& entry : routes)
        count += (int) entry.second.size();
    return count;
}

} // namespace bk
