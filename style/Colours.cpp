#include "style/Colours.h"

#include "core/AudioProcessorStateHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
    return (float) static_cast<double> (stateHolder.attributes.getProperty (ids::scale, 1.0));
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
    // NaN counts as no hover.
    const auto alpha = ! (hover > 0.0f) ? 0 : hover >= 1.0f ? 255 : juce::roundToInt (hover * 255.0f);
    const auto tint = ThemeColours (accent).brightComplement.withAlpha ((juce::uint8) alpha);
    return juce::Colours::white.overlaidWith (tint);
}

void drawTintedIcon (juce::Graphics& g, const juce::Drawable& icon, juce::Rectangle<float> area,
                     juce::Colour accent, float hover)
{
    auto copy = icon.createCopy();
    copy->replaceColour (juce::Colours::white, getHoverTint (accent, hover));
    copy->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace bk::style
