#include "ui/painters/LightPainter.h"

#include "style/Colours.h"
#include "style/HoverFade.h"
#include "ui/painters/Contrast.h"

namespace bk::ui
{

namespace
{
    const juce::Colour ringGrey { 0xff808080 };
    constexpr float ringInset = 1.0f, ringThickness = 2.0f;
}

void paintLight (juce::Graphics& g, juce::Rectangle<float> bounds, bool lit, juce::Colour background,
                 juce::Colour theme, float hover)
{
    if (lit)
    {
        g.setColour (style::hoverBlend (style::readableOn (background, theme, contrast::light), juce::Colours::white, hover));
        g.fillEllipse (bounds);
        return;
    }

    g.setColour (style::hoverBlend (juce::Colours::black, juce::Colours::white, hover));
    g.fillEllipse (bounds);
    // The thin ring is smoothed at its edges: its colour aims higher so that
    // its painted pixels still reach the lights' contrast.
    g.setColour (style::readableOn (background, ringGrey, contrast::text));
    g.drawEllipse (bounds.reduced (ringInset), ringThickness);
}

} // namespace bk::ui
