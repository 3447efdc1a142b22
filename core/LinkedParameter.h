#pragma once

#include "core/ParameterGroup.h"

#include <array>

namespace bk
{

/** A value per stereo channel, with a link that makes both follow channel 0. */
struct LinkedParameter : ParameterGroup
{
    LinkedParameter (AudioProcessorStateHolder& holder, const LinkedParameterSpec& spec);

    /** The parameter that channel `channel` uses. Read after update(). */
    const Parameter<float>& forChannel (int channel) const noexcept
    {
        return link.modulatedValue ? channels[0] : channels[(size_t) (channel % 2)];
    }

    Parameter<bool> link;
    std::array<Parameter<float>, 2> channels;   // channel 0 and channel 1, never moved
};

} // namespace bk
