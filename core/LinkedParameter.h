#pragma once

#include "core/ParameterGroup.h"

#include <array>

namespace bk
{

/** A value per stereo channel, with a link that makes both follow channel 0. */
struct LinkedParameter : ParameterGroup
{
    LinkedParameter (AudioProcessorStateHolder& holder, const juce::String& groupName);

    /** The parameter that channel `channel` uses. Read after update(). */
    const Parameter<float>& forChannel (int channel) const noexcept
    {
        return link.modulatedValue ? channels[0] : channels[(size_t) (channel % 2)];
    }

    Parameter<bool> link;
    std::array<Parameter<float>, 2> channels;   // channel 0 and channel 1, never moved
};

/** Declares `<name>0`, `<name>1` (values in `unit`) and `<name>Link`. */
void addLinkedParameter (ParameterLayout& layout, const juce::String& name,
                         juce::NormalisableRange<float> range, float defaultValue, const juce::String& unit);

} // namespace bk
