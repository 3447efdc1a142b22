/*
 * Draws a reel from fixed pixel sizes around the centre of its bounds, so smaller or larger bounds
 * move the reel but don't scale it. The speed text goes on last, over the spokes.
 */
#include "ui/painters/ReelPainter.h"

#include "style/HoverFade.h"
#include "style/Typefaces.h"
#include "ui/painters/Outline.h"

#include <cmath>

namespace bk::ui
{

namespace
{
    constexpr int spokeCount = 6;
    // The outer radius is half of rimDiameter, so the spokes end on the rim; change the two
    // together.
    constexpr float spokeInnerRadius = 24.6f, spokeOuterRadius = 30.0f, spokeThickness = 6.0f;
    constexpr float rimDiameter = 60.0f;
    constexpr int textTypeface = 19;   // Montserrat ExtraBold
    constexpr float textHeight = 16.0f;
}

void paintReel (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour theme, float phase,
                const juce::String& speedText, float hover)
{
    const auto centre = bounds.getCentre();

    g.setColour (theme);

    for (int spoke = 0; spoke < spokeCount; ++spoke)
    {
        // The float casts prevent an integer division that would put every spoke at 0. With phase
        // 0.25, spoke 1 lies at 1/6 + 1/4 = 5/12 of a turn, or 150 degrees, clockwise from the
        // right as y grows downwards.
        const auto angle = juce::MathConstants<float>::twoPi * ((float) spoke / (float) spokeCount + phase);
        const auto cosine = std::cos (angle), sine = std::sin (angle);
        g.drawLine (centre.x + spokeInnerRadius * cosine, centre.y + spokeInnerRadius * sine,
                    centre.x + spokeOuterRadius * cosine, centre.y + spokeOuterRadius * sine, spokeThickness);
    }

    g.drawEllipse (juce::Rectangle<float> (rimDiameter, rimDiameter).withCentre (centre), outlineThickness);

    g.setColour (style::fadedIn (juce::Colours::white, hover));
    g.setFont (style::typefaces::withHeight (textTypeface, textHeight));
    g.drawText (speedText, bounds, juce::Justification::centred, true);
}

} // namespace bk::ui
