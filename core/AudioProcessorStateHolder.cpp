#include "core/AudioProcessorStateHolder.h"

#include "core/VersionManager.h"
#include "dsp/Processor.h"

#include <cmath>

namespace bk
{

namespace
{
    constexpr juce::uint32 defaultColour = 0xff808080;

    /** A copy of a "Parameters" tree without the entries whose value is not a
        finite number, so that a damaged state cannot put NaN into a parameter;
        those parameters keep their current values. */
    juce::ValueTree withFiniteValuesOnly (const juce::ValueTree& source)
    {
        static const juce::Identifier valueId { "value" };

        juce::ValueTree copy { ids::parameters };

        if (! source.isValid())
            return copy;

        copy.copyPropertiesFrom (source, nullptr);

        for (const auto& child : source)
        {
            const auto& value = child.getProperty (valueId);

            if (value.isVoid() || std::isfinite ((double) value))
                copy.appendChild (child.createCopy(), nullptr);
        }

        return copy;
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
    // Replacing the parameter tree lets the framework bring every parameter in
    // line with it; a parameter missing from the new tree keeps its value and
    // gets its entry back, so the next save still holds it.
    parameterState.replaceState (withFiniteValuesOnly (state.getChildWithName (ids::parameters)));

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
