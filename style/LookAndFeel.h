#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bk
{
class AudioProcessorStateHolder;
}

namespace bk::style
{

/** The editor's look: black pop-up menus with a grey edge, white text (grey
    when disabled) and accent details,
    black tooltips with a thin outline, and no framework slider drawing (the
    knobs paint themselves). Colours and scale are read from the state holder's
    attributes at every draw. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel() = default;
    ~LookAndFeel() override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;

    /** Text "Main@Side" shows "Main" at the left and "Side" right-aligned in
        the light accent; a ticked item without icon shows a dot. */
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    int getMenuWindowFlags() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    /** Left of the mouse in the parent's right half, above it in the lower half. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The menus' one-pixel edge and the text of disabled items: greys that
        stand well apart from the black menu and from the white items. */
    static constexpr juce::uint32 menuEdgeColour = 0xff8c8c8c;
    static constexpr juce::uint32 disabledItemColour = 0xff8c8c8c;

    /** Set by the editor right after construction; must outlive the look and feel's use. */
    AudioProcessorStateHolder* stateHolder = nullptr;

private:
    juce::Colour getAccent() const;
    float getScaleFactor() const;
    juce::TextLayout layoutTooltip (const juce::String& text);
};

} // namespace bk::style
