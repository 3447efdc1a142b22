#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bk::ui
{

/** Paints a tape reel centred in `bounds`: a rim in the theme colour with six
    spokes turned by `phase` (in turns), and `speedText` fading in white over
    it as the mouse arrives. */
void paintReel (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour theme, float phase,
                const juce::String& speedText, float hover);

} // namespace bk::ui
