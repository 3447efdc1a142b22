#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace bk
{

/** An object that can write its own data into a state tree and read it back. */
class Serializable
{
public:
    explicit Serializable (juce::String objectId) : id (std::move (objectId)) {}
    virtual ~Serializable() = default;

    Serializable (const Serializable&) = delete;
    Serializable& operator= (const Serializable&) = delete;

    virtual void serialize (juce::ValueTree&) {}
    virtual void deserialize (const juce::ValueTree&) {}

    /** The object's key in registries and state trees; never changes. */
    const juce::String id;
};

} // namespace bk
