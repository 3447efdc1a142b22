/*
 * Turns a hover amount into one 8-bit alpha that the text and overlay fades share; the brightness
 * fade uses the amount directly.
 */
#include "style/HoverFade.h"

namespace bk::style
{

juce::uint8 hoverAlpha (float hover)
{
    // Negated so that NaN, for which > is false, also returns 0.
    if (! (hover > 0.0f))
        return 0;

    return hover >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (hover * 255.0f);
}

juce::Colour fadedIn (juce::Colour colour, float hover)
{
    return colour.withAlpha (hoverAlpha (hover));
}

juce::Colour hoverBlend (juce::Colour base, juce::Colour overlay, float hover)
{
    return base.overlaidWith (overlay.withAlpha (hoverAlpha (hover)));
}

juce::Colour hoverBrightness (juce::Colour colour, float atRest, float rise, float hover)
{
    return colour.withBrightness (atRest + rise * hover);
}

} // namespace bk::style
