#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bk::ui
{

/** The deck's two letter switches. The hover lays white over the letter. */

/** The link switch's "L" on the black tape slot: in the theme colour while
    the reels are linked, dark grey (still readable) while not. */
void paintLinkLetter (juce::Graphics&, juce::Rectangle<float> bounds, bool linked, juce::Colour theme, float hover);

/** The tape style's letter, A to D for `styleIndex` 0 to 3 (clamped), on the theme band. */
void paintStyleLetter (juce::Graphics&, juce::Rectangle<float> bounds, int styleIndex, juce::Colour theme, float hover);

} // namespace bk::ui
