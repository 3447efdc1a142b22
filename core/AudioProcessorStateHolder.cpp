#include "core/AudioProcessorStateHolder.h"

#include "core/DecimalNumber.h"
#include "core/VersionManager.h"
#include "core/processing/Processor.h"

#include <cmath>
#include <set>

namespace bk
{

namespace
{
    constexpr juce::uint32 defaultColour = 0xff808080;

    const juce::Identifier idKey { "id" }, valueKey { "value" }, entryType { "PARAM" };

    /** The IDs of the host parameters. */
    std::set<juce::String> parameterIds (juce::AudioProcessor& processor)
    {
        std::set<juce::String> found;

        for (auto* parameter : processor.getParameters())
            if (const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                found.insert (ranged->paramID);

        return found;
    }

    /** The "Parameters" tree to apply: one entry per host parameter. An entry
        of `source` counts when it names a parameter and its value is a
        number (or absent): text must be one plain decimal number with a short
        exponent (bk::parseDecimalNumber), so words, hexadecimal, empty text,
        "nan" and huge exponents, which JUCE reads as 0 or wraps, do not
        count; a number beyond the parameter's range is clamped by it. A later
        entry of the same parameter replaces an earlier one, as the framework
        applies them. Everything else is dropped: copies, unknown entries, other
        attributes. A parameter the source does not set gets an entry with
        its current value. A damaged value therefore cannot put NaN into a
        parameter, a parameter missing from a state keeps its value and its
        entry, and a state with thousands of copies of one entry saves again
        as a clean one, with nothing past the reader's counts to lose. */
    juce::ValueTree completeParameterTree (const juce::ValueTree& source, juce::AudioProcessorValueTreeState& parameterState)
    {
        const auto known = parameterIds (parameterState.processor);
        juce::ValueTree tree { ids::parameters };

        for (const auto& child : source)
        {
            const auto id = child.getProperty (idKey).toString();

            if (known.count (id) == 0)
                continue;

            const auto& value = child.getProperty (valueKey);

            if (! value.isVoid() && ! numberFrom (value).has_value())
                continue;

            auto entry = tree.getChildWithProperty (idKey, id);

            if (! entry.isValid())
            {
                entry = juce::ValueTree { entryType };
                entry.setProperty (idKey, id, nullptr);
                tree.appendChild (entry, nullptr);
            }

            if (value.isVoid())
                entry.removeProperty (valueKey, nullptr);
            else
                entry.setProperty (valueKey, value, nullptr);
        }

        for (auto* parameter : parameterState.processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || tree.getChildWithProperty (idKey, ranged->paramID).isValid())
                continue;

            const auto& id = ranged->paramID;
            juce::ValueTree entry { entryType };
            entry.setProperty (idKey, id, nullptr);
            entry.setProperty (valueKey, parameterState.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (entry, nullptr);
        }

        return tree;
    }

    /** The saved "Parameters" tree: the first entry of each host parameter,
        with its ID and value only. The tree a restore leaves is like that
        already; this keeps a save from ever writing copies or junk. */
    juce::ValueTree savedParameterTree (const juce::ValueTree& current, juce::AudioProcessor& processor)
    {
        const auto known = parameterIds (processor);
        juce::ValueTree tree { current.getType() };

        for (const auto& child : current)
        {
            const auto id = child.getProperty (idKey).toString();

            if (known.count (id) == 0 || tree.getChildWithProperty (idKey, id).isValid())
                continue;

            juce::ValueTree entry { entryType };
            entry.setProperty (idKey, id, nullptr);

            if (child.hasProperty (valueKey))
                entry.setProperty (valueKey, child.getProperty (valueKey), nullptr);

            tree.appendChild (entry, nullptr);
        }

        return tree;
    }

    /** Brings every parameter exactly onto its restored value. The framework
        skips a parameter whose restored value equals its own record, but a
        switch keeps whatever in-between value a host set (0.3 reads as Off):
        restoring Off then left 0.3 in place, and hosts read back 0.3. */
    void settleParametersOnRestoredValues (juce::AudioProcessorValueTreeState& parameterState)
    {
        for (auto* parameter : parameterState.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr)
                continue;

            const auto restored = ranged->convertTo0to1 (parameterState.getRawParameterValue (ranged->paramID)->load());

            if (std::abs (ranged->getValue() - restored) > 1.0e-6f)
                ranged->setValueNotifyingHost (restored);
        }
    }
}

AudioProcessorStateHolder::AudioProcessorStateHolder (juce::AudioProcessor& processor,
                                                      juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : parameterState (processor, nullptr, ids::parameters, std::move (layout)),
      versionManager (VersionManager::getInstance())
{
    attributes.setProperty (ids::colour, juce::String::toHexString ((juce::int64) defaultColour), nullptr);
}

AudioProcessorStateHolder::~AudioProcessorStateHolder() = default;

juce::ValueTree AudioProcessorStateHolder::getState (bool withAttributes)
{
    juce::ValueTree state { ids::state };

    state.appendChild (savedParameterTree (parameterState.copyState(), parameterState.processor), nullptr);
    state.appendChild (properties.createCopy(), nullptr);

    auto serialized = state.getOrCreateChildWithName (ids::serialized, nullptr);

    for (const auto& [objectId, object] : serializables)
    {
        auto child = serialized.getOrCreateChildWithName (objectId, nullptr);
        object->serialize (child);
    }

    auto modulatorsNode = state.getOrCreateChildWithName (ids::modulators, nullptr);

    if (modulators.hasSources())
        modulators.serialize (modulatorsNode);

    if (withAttributes)
        state.appendChild (attributes.createCopy(), nullptr);

    return state;
}

void AudioProcessorStateHolder::setState (const juce::ValueTree& state)
{
    // Replacing the parameter tree lets the framework bring every parameter in line with it.
    parameterState.replaceState (completeParameterTree (state.getChildWithName (ids::parameters), parameterState));
    settleParametersOnRestoredValues (parameterState);

    properties.copyPropertiesAndChildrenFrom (state.getChildWithName (ids::properties), nullptr);

    auto applied = state;   // shares the tree: missing children are created in the tree being applied
    modulators.deserialize (applied.getOrCreateChildWithName (ids::modulators, nullptr));

    auto serialized = applied.getOrCreateChildWithName (ids::serialized, nullptr);

    for (const auto& [objectId, object] : serializables)
        object->deserialize (serialized.getOrCreateChildWithName (objectId, nullptr));

    properties.setProperty (ids::dirty, false, nullptr);
}

void AudioProcessorStateHolder::registerProcessor (Processor& processor)
{
    serializables[processor.id] = &processor;
    processors[processor.id] = &processor;
}

void AudioProcessorStateHolder::unregisterProcessor (const juce::String& id)
{
    serializables.erase (id);
    processors.erase (id);
}

juce::uint32 AudioProcessorStateHolder::getColourAttribute() const
{
    if (! attributes.hasProperty (ids::colour))
        return 0;

    return (juce::uint32) attributes[ids::colour].toString().getHexValue64();
}

} // namespace bk
