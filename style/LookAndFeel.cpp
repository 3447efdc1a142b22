/*
 * Draws pop-up menu items and tooltips at sizes that follow the state holder's scale.
 * drawPopupMenuItem narrows one rectangle step by step: the icon column from the left, the submenu
 * arrow and side text from the right, and the main text in what remains. For tooltips,
 * getTooltipBounds and drawTooltip both go through layoutTooltip, so the window is sized for the
 * same lines that are painted. Without a state holder, drawing still works, with a transparent
 * accent and scale 1.
 */
#include "style/LookAndFeel.h"

#include "style/Colours.h"
#include "style/Typefaces.h"

namespace bk::style
{

namespace
{
    float clampFontHeight (float height) noexcept
    {
        // Keeps the height above zero when the scale or a menu row's height is 0 or negative.
        return juce::jlimit (0.1f, 10000.0f, height);
    }
}

LookAndFeel::~LookAndFeel() = default;

juce::Colour LookAndFeel::getAccent() const
{
    return stateHolder != nullptr ? getAccentColour (*stateHolder) : juce::Colour();
}

float LookAndFeel::getScaleFactor() const
{
    return stateHolder != nullptr ? getScale (*stateHolder) : 1.0f;
}

void LookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                     const juce::PopupMenu::Options&)
{
    // A grey edge sets the menu apart from the black editor under it.
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colour (menuEdgeColour));
    g.drawRect (0, 0, width, height, 1);
}

int LookAndFeel::getMenuWindowFlags()
{
    // With no flags set, menu windows do not ask for a drop shadow.
    return 0;
}

void LookAndFeel::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                                    juce::Slider::SliderStyle, juce::Slider&)
{
}

void LookAndFeel::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&)
{
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String&,
                                     const juce::Drawable* icon, const juce::Colour*)
{
    // Splits at the first '@' only: "Load@A@B" gives "Load" and "A@B", while text without one has
    // no side part.
    const auto at = text.indexOfChar ('@');
    const auto mainText = at < 0 ? text : text.substring (0, at);
    const auto sideText = at < 0 ? juce::String() : text.substring (at + 1);

    const ThemeColours theme (getAccent());
    const auto scale = getScaleFactor();

    if (isSeparator)
    {
        auto r = area.withTrimmedLeft (5).withTrimmedRight (5);
        // Trimming 5 from both ends of an area under 10 wide can leave a negative width, so it is
        // raised to 0.
        r.setWidth (juce::jmax (0, r.getWidth()));
        // Centres the one-pixel line: a height of 9 removes 4 rows above it and leaves 4 below.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (theme.dimAccent);
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);
    auto textColour = juce::Colours::white;

    // Tested before the highlight, so a disabled item under the mouse gets no highlight bar.
    if (! isActive)
    {
        textColour = juce::Colour (disabledItemColour);
    }
    else if (isHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
        textColour = juce::Colours::black;
    }

    g.setColour (textColour);

    r.reduce (juce::jmin (area.getWidth() / 20, 5), 0);

    auto font = typefaces::withHeight (4, clampFontHeight (20.0f * scale));
    // The row limits the font: an area 28 high is 26 after the reduction, which allows 20, so at
    // scale 1.5 the wanted 30 is cut to 20.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (clampFontHeight (maxFontHeight));

    g.setFont (font);

    // Taken off even without an icon or tick, so the text of plain and ticked items starts at the
    // same x.
    auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight));

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea.toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto diameter = 0.4f * (float) juce::jmin (iconArea.getWidth(), iconArea.getHeight());
        g.setColour (theme.lightAccent);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (iconArea.toFloat().getCentre()));
        g.setColour (textColour);
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto cy = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, cy - arrowH * 0.5f, x + arrowH * 0.6f, cy, x, cy + arrowH * 0.5f);
        g.fillPath (arrow);
        r.removeFromRight (3);
    }

    r.removeFromRight (3);

    if (sideText.isEmpty())
    {
        g.drawFittedText (mainText, r, juce::Justification::centredLeft, 1);
        return;
    }

    auto sideFont = typefaces::withHeight (3, clampFontHeight (0.8f * font.getHeight()));
    sideFont.setHorizontalScale (0.95f);
    const auto sideWidth = (int) std::ceil (sideFont.getStringWidthFloat (sideText));
    // The side text gets its width first, up to all that is left; the main text is fitted into the
    // remainder.
    const auto sideArea = r.removeFromRight (juce::jmin (r.getWidth(), sideWidth));

    g.drawFittedText (mainText, r, juce::Justification::centredLeft, 1);

    g.setFont (sideFont);
    g.setColour (theme.lightAccent);
    g.drawText (sideText, sideArea, juce::Justification::centredRight, true);
}

juce::TextLayout LookAndFeel::layoutTooltip (const juce::String& text)
{
    const auto scale = getScaleFactor();

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, juce::Font (clampFontHeight (26.0f * scale), juce::Font::bold),
              findColour (juce::TooltipWindow::textColourId));

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 800.0f * scale);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto scale = getScaleFactor();
    const auto layout = layoutTooltip (tipText);

    // At scale 1 this leaves about 14 on either side of the text and 6 above and below.
    const auto w = (int) (layout.getWidth() + 28.0f * scale);
    const auto h = (int) (layout.getHeight() + 12.0f * scale);

    // In a parent spanning 0 to 1000, a mouse at x 800 and a width of 128 give 660, so the tooltip
    // ends 12 left of the mouse.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds (width, height);

    g.setColour (juce::Colours::black);
    g.fillRect (bounds);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds, 1);

    layoutTooltip (text).draw (g, bounds.toFloat());
}

} // namespace bk::style
