/*
 * Draws an icon across the button's local area, tinted from the accent colour by the animator's
 * current value.
 */
#include "ui/HoverIcon.h"

#include "style/Colours.h"

namespace bk::ui
{

void drawHoverIcon (const AudioProcessorStateHolder& stateHolder, juce::Graphics& g,
                    Button& button, const juce::Drawable& icon)
{
    style::drawTintedIcon (g, icon, button.getLocalBounds().toFloat(),
                           style::getAccentColour (stateHolder), button.animator.value);
}

} // namespace bk::ui
