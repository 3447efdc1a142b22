#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk
{
class AudioProcessorStateHolder;
}

namespace bk::style
{

/** The accent colour stored in the "colour" attribute (hexadecimal ARGB text);
    transparent black when the attribute is absent or holds no hex digits. */
juce::Colour getAccentColour (const AudioProcessorStateHolder& stateHolder);

/** The "scale" attribute, 1.0 when absent. */
float getScale (const AudioProcessorStateHolder& stateHolder);

/** The colours derived from one accent. Each keeps the accent's alpha. */
struct ThemeColours
{
    explicit ThemeColours (juce::Colour accentColour);

    juce::Colour accent;
    juce::Colour dimAccent;          // brightness 0.4: menu separators
    juce::Colour lightAccent;        // brightness 0.85: disabled items, tick dots, side texts
    juce::Colour complement;         // hue turned by half a turn
    juce::Colour brightComplement;   // the complement at full brightness: hover tint, display line
    juce::Colour badgeColour;        // the complement at brightness 0.8
};

/** brightComplement of `accent` with alpha hover × 255, laid over opaque
    white: white at hover 0, brightComplement at hover 1. A complement that
    would read below 4.5:1 on black is first lifted towards white until it
    reads. */
juce::Colour getHoverTint (juce::Colour accent, float hover);

/** Draws a copy of `icon` with its white replaced by the hover tint, centred
    in `area`. The shared drawable itself is never recoloured. */
void drawTintedIcon (juce::Graphics& g, const juce::Drawable& icon, juce::Rectangle<float> area,
                     juce::Colour accent, float hover);

/** WCAG relative luminance of an opaque colour (alpha is ignored): 0 black ... 1 white. */
float relativeLuminance (juce::Colour colour);

/** WCAG contrast ratio of two opaque colours, 1 (same luminance) ... 21 (black on white). */
float contrastRatio (juce::Colour a, juce::Colour b);

/** `preferred` if it stands out from `background` by at least `minRatio`;
    otherwise the colour nearest to it on its way to black or to white that
    does (the direction that can reach the ratio, black first), or the better
    of black and white when neither can. Alpha is kept. */
juce::Colour readableOn (juce::Colour background, juce::Colour preferred, float minRatio);

} // namespace bk::style
