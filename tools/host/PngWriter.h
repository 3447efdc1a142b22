#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vendrel::host
{

/** Encodes an image as a PNG file in memory: 8-bit RGB, or RGBA when the
    image has an alpha channel (colours un-premultiplied), no interlacing.
    Written with juce_core's zlib stream alone, so it works in builds whose
    JUCE has no PNG codec (Debian's JUCE cross-built for Windows). */
juce::MemoryBlock encodePng (const juce::Image& image);

} // namespace vendrel::host
