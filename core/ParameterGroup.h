#pragma once

#include "core/AudioParameter.h"
#include "core/UnitFloatParameter.h"

#include <vector>

namespace bk
{

using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** The parameter views of one stage or sub-item. `name` is also the prefix of
    the IDs of the parameters the group creates. The entries point to members
    of the derived group or of the stage, so a group is never copied. */
struct ParameterGroup
{
    explicit ParameterGroup (juce::String groupName) : name (std::move (groupName)) {}

    ParameterGroup (const ParameterGroup&) = delete;
    ParameterGroup& operator= (const ParameterGroup&) = delete;

    /** Refreshes every parameter, then every child group, in order. */
    void update() noexcept
    {
        for (auto* parameter : parameters)
            parameter->update();

        for (auto* child : children)
            child->update();
    }

    juce::String name;
    std::vector<AudioParameter*> parameters;
    std::vector<ParameterGroup*> children;
};

/** Declares a parameter with version hint 1. */
template <typename ParameterType, typename... Args>
void addParameter (ParameterLayout& layout, const juce::String& id, const juce::String& displayName, Args&&... args)
{
    layout.add (std::make_unique<ParameterType> (juce::ParameterID { id, 1 }, displayName, std::forward<Args> (args)...));
}

/** A linear, continuous range. */
inline juce::NormalisableRange<float> linearRange (float start, float end)
{
    return { start, end, 0.0f, 1.0f, false };
}

/** A setting that can be switched off: `<name>Enabled` and `<name>Amount` (0..100 %). */
struct AmountParameter : ParameterGroup
{
    AmountParameter (AudioProcessorStateHolder& holder, const juce::String& groupName);

    /** The amount's modulated normalised value while enabled, 0 while off. */
    float getValue() const noexcept
    {
        return enabled.modulatedValue ? amount.modulatedNormalisedValue.get() : 0.0f;
    }

    Parameter<bool> enabled;
    Parameter<float> amount;
};

void addAmountParameter (ParameterLayout& layout, const juce::String& name, float defaultAmount);

} // namespace bk
