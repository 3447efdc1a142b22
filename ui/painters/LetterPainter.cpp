/*
 * Draws the deck's two one-letter switches in a shared typeface and height. Each function first
 * fits the letter's colour to what lies behind it, then blends that towards white by the hover, so
 * the contrast is chosen for the letter at rest.
 */
#include "ui/painters/LetterPainter.h"

#include "style/Colours.h"
#include "style/HoverFade.h"
#include "style/Typefaces.h"
#include "ui/painters/Contrast.h"

namespace bk::ui
{

namespace
{
    constexpr int letterTypeface = 19;   // Montserrat ExtraBold
    constexpr float letterHeight = 24.0f;
    // Applied to white, this gives a dark grey of about 51 per channel, which readableOn then
    // checks against black.
    constexpr float unlinkedBrightness = 0.2f;
}

void paintLinkLetter (juce::Graphics& g, juce::Rectangle<float> bounds, bool linked, juce::Colour theme, float hover)
{
    // On the black tape slot: the linked "L" reads clearly, the unlinked one less so.
    const auto colour = linked ? style::readableOn (juce::Colours::black, theme, contrast::text)
                               : style::readableOn (juce::Colours::black, juce::Colours::white.withBrightness (unlinkedBrightness),
                                                    contrast::light);

    g.setColour (style::hoverBlend (colour, juce::Colours::white, hover));
    g.setFont (style::typefaces::withHeight (letterTypeface, letterHeight));
    g.drawText ("L", bounds, juce::Justification::centred, true);
}

void paintStyleLetter (juce::Graphics& g, juce::Rectangle<float> bounds, int styleIndex, juce::Colour theme, float hover)
{
    static const char* const letters[] = { "A", "B", "C", "D" };

    g.setColour (style::hoverBlend (style::readableOn (theme, juce::Colours::black, contrast::text), juce::Colours::white, hover));
    g.setFont (style::typefaces::withHeight (letterTypeface, letterHeight));
    // The clamp keeps the index inside `letters`: -1 draws "A" and 7 draws "D". Its upper limit
    // must follow the array's size.
    g.drawText (letters[juce::jlimit (0, 3, styleIndex)], bounds, juce::Justification::centredBottom, true);
}

} // namespace bk::ui
