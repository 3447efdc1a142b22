#include "core/AudioProcessorStateHolder.h"

#include "core/VersionManager.h"
#include "core/processing/Processor.h"

#include <cmath>

namespace bk
{

namespace
{
    constexpr juce::uint32 defaultColour = 0xff808080;

    /** True for a finite number, or for text that is one whole decimal number
        (sign, fraction and exponent allowed, surrounding spaces ignored). Words,
        hexadecimal and empty text are not numbers, though JUCE reads them as 0. */
    bool isFiniteNumber (const juce::var& value)
    {
        if (! value.isString())
            return (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()) && std::isfinite ((double) value);

        const auto text = value.toString().trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return false;

        auto p = text.getCharPointer();
        const auto number = juce::CharacterFunctions::readDoubleValue (p);
        return p.isEmpty() && std::isfinite (number);
    }

    /** The "Parameters" tree to apply: the entries of `source` whose value is a
        finite number (or absent), plus an entry with the current value for
        every parameter the source does not set. A damaged value therefore
        cannot put NaN into a parameter, and a parameter missing from a state
        keeps its value and its entry, so the next save still holds it. */
    juce::ValueTree completeParameterTree (const juce::ValueTree& source, juce::AudioProcessorValueTreeState& parameterState)
    {
        static const juce::Identifier idKey { "id" }, valueKey { "value" };

        juce::ValueTree tree { ids::parameters };

        if (source.isValid())
        {
            tree.copyPropertiesFrom (source, nullptr);

            for (const auto& child : source)
            {
                const auto& value = child.getProperty (valueKey);

                if (value.isVoid() || isFiniteNumber (value))
                    tree.appendChild (child.createCopy(), nullptr);
            }
        }

        for (auto* parameter : parameterState.processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || tree.getChildWithProperty (idKey, ranged->paramID).isValid())
                continue;

            juce::ValueTree entry { "PARAM" };
            entry.setProperty (idKey, ranged->paramID, nullptr);
            entry.setProperty (valueKey, parameterState.getRawParameterValue (ranged->paramID)->load(), nullptr);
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

    state.appendChild (parameterState.copyState(), nullptr);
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
