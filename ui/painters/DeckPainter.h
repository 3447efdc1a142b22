#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bk::ui::deck
{

/** The tape window across the middle of the deck: a band in the theme
    colour behind a black slot (where the reels and the link switch sit). */
constexpr float bandHeight = 80.0f;
constexpr float slotHeight = 74.0f;
constexpr float slotWidthProportion = 0.75f;   // of the deck's width, centred

/** Paints the deck filling `area` in the theme colour: a rounded outline, the
    tape window, two clamps on the top edge and the head block under the
    tape (a trapezoid open at the bottom, with four tape guides). */
void paint (juce::Graphics&, juce::Rectangle<float> area, juce::Colour theme);

} // namespace bk::ui::deck
