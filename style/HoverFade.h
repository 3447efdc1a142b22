#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bk::style
{

/** How every control shows the mouse over it: its animator's value (0 at
    rest ... 1 hovered) turned into colour. All painters fade through these,
    so a fade looks the same wherever it is drawn. */

/** The opacity of the fade at `hover`, 0 ... 255: clamped to 0 ... 1, NaN
    counting as no hover. */
juce::uint8 hoverAlpha (float hover);

/** `colour` at the fade's opacity: text that appears as the mouse arrives
    (or, at 1 - hover, that gives way to it). */
juce::Colour fadedIn (juce::Colour colour, float hover);

/** `overlay` laid over `base` at the fade's opacity: `base` at rest,
    `overlay` fully hovered. */
juce::Colour hoverBlend (juce::Colour base, juce::Colour overlay, float hover);

/** `colour` at brightness `atRest`, brightened by `rise` when fully hovered. */
juce::Colour hoverBrightness (juce::Colour colour, float atRest, float rise, float hover);

} // namespace bk::style
