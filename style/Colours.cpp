#include "style/Colours.h"

#include "core/AudioProcessorStateHolder.h"
#include "core/DecimalNumber.h"
#include "style/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace bk::style
{

juce::Colour getAccentColour (const AudioProcessorStateHolder& stateHolder)
{
    // Read through the pointer rather than with a default value, whose
    // string would be allocated at every call (painters call this per paint).
    if (const auto* value = stateHolder.attributes.getPropertyPointer (ids::colour))
        return juce::Colour ((juce::uint32) value->toString().getHexValue32());

    return {};
}

float getScale (const AudioProcessorStateHolder& stateHolder)
{
    // A restored state's text goes through the bounded parser, not JUCE's.
    if (const auto* value = stateHolder.attributes.getPropertyPointer (ids::scale))
        return (float) numberFrom (*value).value_or (1.0);

    return 1.0f;
}

namespace
{
    juce::Colour withBrightness (juce::Colour colour, float brightness)
    {
        float hue = 0.0f, saturation = 0.0f, unused = 0.0f;
        colour.getHSB (hue, saturation, unused);
        return juce::Colour::fromHSV (hue, saturation, brightness, colour.getFloatAlpha());
    }

    juce::Colour complementOf (juce::Colour colour)
    {
        float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
        colour.getHSB (hue, saturation, brightness);
        hue += 0.5f;
        hue -= std::floor (hue);
        return juce::Colour::fromHSV (hue, saturation, brightness, colour.getFloatAlpha());
    }
}

ThemeColours::ThemeColours (juce::Colour accentColour)
    : accent (accentColour),
      dimAccent (withBrightness (accentColour, 0.4f)),
      lightAccent (withBrightness (accentColour, 0.85f)),
      complement (complementOf (accentColour)),
      brightComplement (withBrightness (complement, 1.0f)),
      badgeColour (withBrightness (complement, 0.8f))
{
}

juce::Colour getHoverTint (juce::Colour accent, float hover)
{
    // Hovered names and icons sit on the editor's black: where the bright
    // complement is too dark to read there (a deep blue), it is lifted
    // towards white until it reads at 4.5:1. Every mix of white with it
    // reads at least as well.
    const auto target = readableOn (juce::Colours::black, ThemeColours (accent).brightComplement, 4.5f);
    return hoverBlend (juce::Colours::white, target, hover);
}

float relativeLuminance (juce::Colour colour)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto c = (float) channel / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
    };

    return 0.2126f * linear (colour.getRed()) + 0.7152f * linear (colour.getGreen()) + 0.0722f * linear (colour.getBlue());
}

float contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour readableOn (juce::Colour background, juce::Colour preferred, float minRatio)
{
    const auto opaque = preferred.withAlpha (1.0f);
    const auto alpha = preferred.getFloatAlpha();

    if (contrastRatio (opaque, background) >= minRatio)
        return preferred;

    // 64 steps towards each end; the first that reads wins.
    for (const auto end : { juce::Colours::black, juce::Colours::white })
    {
        if (contrastRatio (end, background) < minRatio)
            continue;

        for (int step = 1; step <= 64; ++step)
        {
            const auto candidate = opaque.interpolatedWith (end, (float) step / 64.0f);

            if (contrastRatio (candidate, background) >= minRatio)
                return candidate.withAlpha (alpha);
        }
    }

    const auto black = contrastRatio (juce::Colours::black, background);
    const auto white = contrastRatio (juce::Colours::white, background);
    return (black >= white ? juce::Colours::black : juce::Colours::white).withAlpha (alpha);
}

void drawTintedIcon (juce::Graphics& g, const juce::Drawable& icon, juce::Rectangle<float> area,
                     juce::Colour accent, float hover)
{
    auto copy = icon.createCopy();
    copy->replaceColour (juce::Colours::white, getHoverTint (accent, hover));
    copy->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace bk::style
