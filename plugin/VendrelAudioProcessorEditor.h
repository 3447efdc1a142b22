#pragma once

#include "core/TimeParameter.h"
#include "display/DisplayComponent.h"
#include "style/LookAndFeel.h"
#include "ui/BPMSyncedSlider.h"
#include "ui/Button.h"
#include "ui/Slider.h"
#include "ui/TopBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VendrelAudioProcessor;

/** The plug-in's window, a 500 × 400 tape machine: the top bar, a deck with
    the spectrum display, two turning reels with a link switch and the style
    selector, and a row of seven bar-shaped knobs with two lights. The theme
    colour (the "colour" attribute) follows the tape style. The whole window
    repaints every 16 ms, which also turns the reels.

    While the editor exists the display analysis stage is fed with the output. */
class VendrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit VendrelAudioProcessorEditor (VendrelAudioProcessor& owner);
    ~VendrelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Repaints the window and applies the style and linked-speed changes
        that arrived on other threads. */
    void timerCallback() override;

    /** "TapeStyle" recolours the theme; "TapeSpeed1" moves "TapeSpeed0" while
        the speeds are linked. Called on whichever thread changed the
        parameter: off the message thread the change is only noted, and the
        next timer tick applies it, so no tree or component is touched there. */
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    /** The theme colours by tape style A, B, C, D: orange, pink red, yellow, violet. */
    static constexpr std::array<juce::uint32, 4> themeColours { 0xffe65a00, 0xfffc035e, 0xfffcbe03, 0xff5a00e6 };

    static constexpr int defaultWidth = 500;
    static constexpr int defaultHeight = 400;
    static constexpr int repaintIntervalMs = 16;

    bk::AudioProcessorStateHolder* const stateHolder;
    VendrelAudioProcessor* const processor;

    bk::style::LookAndFeel lookAndFeel;
    bk::ui::TopBar topBar;

    bk::ui::Slider drive, warble, smear, fuzz;
    bk::ui::Button fuzzSmoothLight;
    bk::ui::BPMSyncedSlider<bk::ui::Slider, bk::TimeParameter> length;
    bk::ui::Slider ghost;
    bk::ui::Button mixLight;
    bk::ui::Slider mix;

    std::array<float, 2> reelPhase { 0.0f, 0.0f };   // turns, 0 ... 1
    bk::ui::Slider leftReel, rightReel;
    bk::ui::Button linkButton, styleButton;

    Display::Component display;

private:
    void writeThemeColour (int style);
    void applyPendingChanges();

    void paintKnob (juce::Graphics&, bk::ui::Slider&, const juce::String& name, const juce::String& unit,
                    bool enabled, int extraWidth, bool synced);
    void paintLed (juce::Graphics&, bk::ui::Button&, bool lit);
    void paintReel (juce::Graphics&, bk::ui::Slider&, int reel);
    void paintLink (juce::Graphics&, bk::ui::Button&);
    void paintStyle (juce::Graphics&, bk::ui::Button&);

    bool isMixEnabled() const;
    juce::Colour getTheme() const;

    // Changes noted off the message thread, applied by the next timer tick.
    static constexpr int noStyle = -1;
    std::atomic<int> pendingStyle { noStyle };
    std::atomic<bool> pendingSpeedSet { false };
    std::atomic<float> pendingSpeed { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VendrelAudioProcessorEditor)
};
