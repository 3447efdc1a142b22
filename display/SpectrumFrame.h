#pragma once

#include <array>

namespace Display
{

/** One analysed bin. The bin's energy lies at (k + frequencyOffset) × sample
    rate / 4096 Hz and timeOffset samples before the frame's centre (after it
    when negative). */
struct SpectrumBin
{
    float re = 0.0f;
    float im = 0.0f;
    float frequencyOffset = 0.0f;   // reassigned frequency minus bin centre, in bins
    float timeOffset = 0.0f;        // frame centre minus reassigned time, in samples
};

static_assert (sizeof (SpectrumBin) == 16);

/** One analysed frame: bins 0 … 2048 of a 4096-sample frame. */
using SpectrumFrame = std::array<SpectrumBin, 2049>;

} // namespace Display
