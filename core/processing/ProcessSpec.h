#pragma once

#include <cstdint>

namespace bk
{

/** What a processor is prepared for. */
struct ProcessSpec
{
    double sampleRate = 0.0;
    std::uint32_t maximumBlockSize = 0;
    std::uint32_t numChannels = 0;   // channels of the main block

    // Two further fields, carried along unchanged by every copy; nothing in the
    // signal path reads them and the plug-in leaves them at zero.
    std::uint32_t reserved0 = 0;
    std::uint32_t reserved1 = 0;
};

} // namespace bk
