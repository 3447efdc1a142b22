#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bk::ui
{

/** Paints a light that fills `bounds`, standing out from `background` (the
    knob under it). Lit: a disc in the theme colour. Unlit: a dark disc in a
    grey ring. The hover lays white over the disc. */
void paintLight (juce::Graphics&, juce::Rectangle<float> bounds, bool lit, juce::Colour background,
                 juce::Colour theme, float hover);

} // namespace bk::ui
