#pragma once

#include "core/AudioParameter.h"
#include "core/ParameterSpec.h"
#include "core/UnitFloatParameter.h"

#include <vector>

namespace bk
{

using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** The parameter views of one stage or sub-item, under a name for the reader.
    The entries point to members of the derived group or of the stage, so a
    group is never copied. */
struct ParameterGroup
{
    explicit ParameterGroup (juce::String groupName) : name (std::move (groupName)) {}
    virtual ~ParameterGroup() = default;   // the editor finds a group's kind by dynamic_cast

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

/** A linear, continuous range. */
inline juce::NormalisableRange<float> linearRange (float start, float end)
{
    return { start, end, 0.0f, 1.0f, false };
}

/** Declares the host parameter that `spec` defines, with version hint 1. */
void addParameter (ParameterLayout& layout, const ParameterSpec& spec);

/** A setting that can be switched off: an on/off switch and an amount (0..100 %). */
struct AmountParameter : ParameterGroup
{
    AmountParameter (AudioProcessorStateHolder& holder, const AmountParameterSpec& spec);

    /** The amount's modulated normalised value while enabled, 0 while off. */
    float getValue() const noexcept
    {
        return enabled.modulatedValue ? amount.modulatedNormalisedValue.get() : 0.0f;
    }

    Parameter<bool> enabled;
    Parameter<float> amount;
};

} // namespace bk
