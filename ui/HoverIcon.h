#pragma once

#include "ui/Button.h"

namespace bk
{
class AudioProcessorStateHolder;
}

namespace bk::ui
{

/** The icon painter of the icon buttons: a copy of `icon`, its white replaced
    by the hover tint of the button's animator, drawn centred in the button. */
void drawHoverIcon (const AudioProcessorStateHolder& stateHolder, juce::Graphics& g,
                    Button& button, const juce::Drawable& icon);

} // namespace bk::ui
