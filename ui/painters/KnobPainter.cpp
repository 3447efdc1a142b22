#include "ui/painters/KnobPainter.h"

#include "core/TimeParameter.h"
#include "style/Colours.h"
#include "style/HoverFade.h"
#include "style/Typefaces.h"
#include "ui/painters/Contrast.h"

#include <cmath>

namespace bk::ui
{

namespace
{
    constexpr int textTypeface = 11;   // Montserrat Bold
    constexpr float textHeight = 20.0f;

    // Brightness of the theme colour at rest, and what the hover adds.
    constexpr float backgroundBrightness = 0.3f, backgroundHoverRise = 0.2f;
    constexpr float barBrightness = 0.5f, barHoverRise = 0.5f;

    // A neighbour's title and value may be squeezed this far to fit the knob.
    constexpr float neighbourTextMinimumScale = 0.6f;

    /** Laid over a disabled knob: half-transparent black (a literal, so that
        it needs no other file's constants to be initialised first). */
    const juce::Colour dimming { 0x80000000 };

    /** Black or white, whichever stands out more from `background`. */
    juce::Colour strongestOn (juce::Colour background)
    {
        return style::contrastRatio (juce::Colours::black, background)
                   >= style::contrastRatio (juce::Colours::white, background)
                   ? juce::Colours::black : juce::Colours::white;
    }

    juce::String valueTextOf (const Slider& knob, const KnobFace& face, bool showsNeighbour)
    {
        if (showsNeighbour)
            return face.neighbour->getTitle() + " " + face.neighbour->getValueText();

        if (face.name.isEmpty() && face.unit.isEmpty())
            return {};

        const auto value = (float) knob.slider.getValue();

        if (! face.synced)
            return formatKnobValue (value, face.unit);

        const auto& beats = TimeParameter::getBeatNames();
        const auto index = std::isfinite (value) ? (int) value : 0;
        return beats[juce::jlimit (0, beats.size() - 1, index)];
    }
}

KnobColours getKnobColours (const Slider& knob, juce::Colour theme, bool enabled)
{
    const auto hover = knob.animator.value;

    KnobColours colours;
    colours.background = style::hoverBrightness (theme, backgroundBrightness, backgroundHoverRise, hover);
    colours.bar = style::hoverBrightness (theme, barBrightness, barHoverRise, hover);
    colours.proportion = juce::jlimit (0.0f, 1.0f, knob.range.convertTo0to1 ((float) knob.slider.getValue()));

    if (! enabled)
    {
        colours.background = colours.background.overlaidWith (dimming);
        colours.bar = colours.bar.overlaidWith (dimming);
    }

    return colours;
}

juce::Colour getKnobTextColour (juce::Colour background, bool enabled)
{
    return enabled ? strongestOn (background) : style::readableOn (background, background, contrast::dimmedText);
}

juce::String formatKnobValue (float value, const juce::String& unit)
{
    auto text = juce::String (value, 1);

    if (text == "-0.0")
        text = "0.0";

    return text + unit;
}

void paintKnob (juce::Graphics& g, const Slider& knob, juce::Colour theme, const KnobFace& face)
{
    const auto width = (float) knob.getWidth();
    const auto height = (float) knob.getHeight();
    const auto showsNeighbour = face.neighbour != nullptr && face.neighbour->animator.value > knob.animator.value;
    const auto hover = showsNeighbour ? face.neighbour->animator.value : knob.animator.value;
    const auto colours = getKnobColours (knob, theme, true);

    g.setColour (colours.background);
    g.fillRect (0.0f, 0.0f, width, height);

    // The level bar rises from the bottom.
    const auto barTop = height - height * colours.proportion;
    g.setColour (colours.bar);
    g.fillRect (0.0f, barTop, width, height * colours.proportion);

    if (! face.enabled)
    {
        g.setColour (dimming);
        g.fillRect (0.0f, 0.0f, width, height);
    }

    const auto textWidth = knob.getWidth() + face.extraWidth;
    const juce::Rectangle<float> textArea ((float) juce::jmin (textWidth, 0), 0.0f, (float) juce::jmax (textWidth, 0), height);
    const auto valueText = valueTextOf (knob, face, showsNeighbour);

    // The text takes the colour that reads on what lies under it: above the
    // bar's top on the knob, below it on the bar.
    const auto shown = face.enabled ? colours : getKnobColours (knob, theme, false);
    const auto split = juce::roundToInt (barTop);
    const juce::Rectangle<int> regions[] { { 0, 0, knob.getWidth(), split },
                                           { 0, split, knob.getWidth(), knob.getHeight() - split } };
    const juce::Colour backgrounds[] { shown.background, shown.bar };

    g.setFont (style::typefaces::withHeight (textTypeface, textHeight));

    for (size_t i = 0; i < 2; ++i)
    {
        if (regions[i].isEmpty())
            continue;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (regions[i]);
        const auto colour = getKnobTextColour (backgrounds[i], face.enabled);

        // The name fades out as the value fades in.
        g.setColour (style::fadedIn (colour, 1.0f - hover));
        g.drawText (face.name, textArea, juce::Justification::centred, true);

        if (valueText.isNotEmpty())
        {
            g.setColour (style::fadedIn (colour, hover));

            if (showsNeighbour)
                g.drawFittedText (valueText, textArea.toNearestInt(), juce::Justification::centred, 1, neighbourTextMinimumScale);
            else
                g.drawText (valueText, textArea, juce::Justification::centred, true);
        }
    }
}

} // namespace bk::ui
