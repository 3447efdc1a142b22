#include "ui/painters/DeckPainter.h"

#include "ui/painters/Outline.h"

namespace bk::ui::deck
{

namespace
{
    constexpr float cornerRadius = 8.0f;

    // The clamps: open boxes hanging from the top edge, this far in from the sides.
    constexpr float clampInset = 20.0f, clampWidth = 20.0f, clampHeight = 16.0f;

    // The head block stands on the deck's bottom edge; its top is narrower
    // by the slope on each side.
    constexpr float headWidthProportion = 0.7f;   // of the deck's width, centred
    constexpr float headHeight = 56.0f, headSlope = 12.0f;

    // The guides, one in each quarter of the head block, moved out from the
    // quarter's centre and hanging below the block's top.
    constexpr int guideCount = 4;
    constexpr float guideDiameter = 14.0f;
    constexpr float guideShift[guideCount] { -12.0f, -50.0f, 50.0f, 12.0f };
    constexpr float guideDrop[guideCount] { 31.0f, 25.0f, 25.0f, 31.0f };
}

void paint (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour theme)
{
    const auto left = area.getX(), top = area.getY();
    const auto width = area.getWidth(), height = area.getHeight();
    const auto bottom = area.getBottom();

    g.setColour (theme);
    g.drawRoundedRectangle (left, top, width, height, cornerRadius, outlineThickness);
    g.fillRect (left, top + (height - bandHeight) / 2.0f, width, bandHeight);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (left + (width - slotWidthProportion * width) / 2.0f, top + (height - slotHeight) / 2.0f,
                            slotWidthProportion * width, slotHeight, cornerRadius);

    g.setColour (theme);
    g.drawRect (juce::Rectangle<float> (left + clampInset, top, clampWidth, clampHeight), outlineThickness);
    g.drawRect (juce::Rectangle<float> (area.getRight() - clampInset - clampWidth, top, clampWidth, clampHeight),
                outlineThickness);

    const auto headWidth = headWidthProportion * width;
    const auto headLeft = left + (width - headWidth) / 2.0f;
    const auto headTop = bottom - headHeight;

    g.drawLine (headLeft + headSlope, headTop, headLeft + headWidth - headSlope, headTop, outlineThickness);
    g.drawLine (headLeft, bottom, headLeft + headSlope, headTop, outlineThickness);
    g.drawLine (headLeft + headWidth, bottom, headLeft + headWidth - headSlope, headTop, outlineThickness);

    const auto quarter = headWidth / (float) guideCount;
    const auto centring = (quarter - guideDiameter) / 2.0f;

    for (int guide = 0; guide < guideCount; ++guide)
        g.drawEllipse (headLeft + (float) guide * quarter + centring + guideShift[guide], headTop + guideDrop[guide],
                       guideDiameter, guideDiameter, outlineThickness);
}

} // namespace bk::ui::deck
