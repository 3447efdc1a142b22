#pragma once

#include "ui/Slider.h"

namespace bk::ui
{

/** What a bar-shaped knob shows under its text and lights: its background
    and level bar at the knob's hover (dimmed when disabled), and the bar's
    height as a proportion of the knob's. */
struct KnobColours
{
    juce::Colour background, bar;
    float proportion = 0.0f;
};

KnobColours getKnobColours (const Slider& knob, juce::Colour theme, bool enabled);

/** The colour of a knob's name and value over `background`: black or white
    when enabled, the colour nearest the background that still reads when dimmed. */
juce::Colour getKnobTextColour (juce::Colour background, bool enabled);

/** A value as shown on a knob or reel: one decimal, "-0.0" shown as "0.0". */
juce::String formatKnobValue (float value, const juce::String& unit);

/** The words on a knob and how it is drawn. */
struct KnobFace
{
    juce::String name, unit;               // the name at rest; the value's unit
    bool enabled = true;                   // false dims the knob
    int extraWidth = 0;                    // the text is centred over this many pixels of the next knob too
    bool synced = false;                   // the value is a note division, shown by its name
    const Slider* neighbour = nullptr;     // while hovered more than this knob, its title and value show here
};

/** Paints `knob`: a background with a level bar rising from the bottom, and
    the name, crossfading to the value as the mouse arrives. The text takes
    the colour that reads on what lies under it, above and below the bar's top. */
void paintKnob (juce::Graphics&, const Slider& knob, juce::Colour theme, const KnobFace&);

} // namespace bk::ui
