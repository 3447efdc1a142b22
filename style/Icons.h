#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk::style
{

/** The embedded icons, drawn in white (the logo in black and white) so that
    painters can recolour them. */
enum class Icon
{
    logo,       // 720 × 720
    previous,   // 27.95 × 38.79
    next,       // 27.95 × 38.79
    dice        // 21.5 × 21.5
};

/** The icon's drawable, parsed from its embedded SVG on first use and kept
    until JUCE shuts down. Callers draw copies of it and never change it. */
const juce::Drawable& getIcon (Icon icon);

} // namespace bk::style
