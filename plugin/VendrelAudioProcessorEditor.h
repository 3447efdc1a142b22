#pragma once

#include "core/ParameterSpec.h"
#include "core/TimeParameter.h"
#include "display/DisplayComponent.h"
#include "style/LookAndFeel.h"
#include "ui/BPMSyncedSlider.h"
#include "ui/Button.h"
#include "ui/ClickFocus.h"
#include "ui/Slider.h"
#include "ui/TextField.h"
#include "ui/TopBar.h"
#include "ui/WindowFocusForwarder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VendrelAudioProcessor;

/** The plug-in's window, a 500 × 400 tape machine: the top bar, a deck with
    the spectrum display, two turning reels with a link switch and the style
    selector, and a row of seven bar-shaped knobs with two lights. The theme
    colour (the "colour" attribute) follows the tape style. Every 16 ms the
    reels turn and whatever changed is repainted, nothing else.

    Right-click on a knob, light, reel or switch opens the host's menu for its
    parameter with "Reset to default" and "Type a value...". Tab / Shift+Tab
    move the keyboard focus through the controls in visual order; Ctrl+Z
    undoes and Ctrl+Shift+Z redoes editor gestures and preset loads. The
    logo's menu offers the tape stages' oversampling (Off, 2x, 4x).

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
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Applies the style and linked-speed changes that arrived on other
        threads, turns the reels, repaints what changed and pauses the
        spectrum analysis while the window is hidden or minimised. */
    void timerCallback() override;

    /** The controls in visual order: the order of Tab and of screen readers. */
    std::vector<juce::Component*> getFocusOrder();

    /** Moves the keyboard focus to the next (or previous) control, wrapping. */
    void moveFocus (bool forwards);

    /** The right-click menu of a control bound to `parameter`. */
    juce::PopupMenu buildParameterMenu (juce::RangedAudioParameter& parameter, juce::Component& control);

    /** Opens the value field beside `control` for `parameter`, with the
        keys and the current value selected: what is typed replaces it. */
    void showValueEditor (juce::RangedAudioParameter& parameter, juce::Component& control);

    /** Closes the value field, applying what was typed when `apply` is true
        (text that is not a value changes nothing). Escape and a click
        anywhere else in the editor close it without applying. */
    void closeValueEditor (bool apply);

    /** Shows a control's menu; asynchronously at the mouse unless replaced (tests). */
    std::function<void (juce::PopupMenu, juce::Component&)> showPopup;

    bk::ui::TextField valueEditor;
    juce::TooltipWindow tooltipWindow { this, 600 };

    /** The tape style recolours the theme; the right speed moves the left one while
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

    using TimeKnob = bk::ui::BPMSyncedSlider<bk::ui::Slider, bk::TimeParameter>;

    /** What a control is: a knob of the bottom row, a light on one (a switch),
        the time knob with its sync light, a reel, the link switch or the
        style selector. */
    enum class ControlKind { knob, light, time, reel, link, style };

    /** Where a control sits: a slot of the knob row (the row is cut in
        equal slots, one per slot and narrow slot), a slot less a little (its
        label spans the strip after it), the narrow strip that is left of the
        row, the top left corner of the knob before it, or its place in the
        deck. */
    enum class Place { slot, narrowSlot, strip, onKnob, leftReel, betweenReels, rightReel, styleBand };

    /** One row of the control table. */
    struct ControlRow
    {
        ControlKind kind;
        const bk::ParameterSpec* spec;   // a time's: its milliseconds
        const char* label;               // the title, for the tooltip, screen readers and undo
        Place place;
        const char* help = "";           // the tooltip's second line
        const char* offText = "";        // a switch's state for screen readers
        const char* onText = "";
        bool litWhenOff = false;         // a light that is lit while its switch is off
    };

    /** Every control in keyboard focus order (after the top bar's); the
        editor builds, binds, places and orders its controls from it. */
    static const std::vector<ControlRow>& getControlTable();

    /** The control built for the row of `spec`; nullptr if there is none. */
    juce::Component* findControl (const bk::ParameterSpec& spec) const;

private:
    struct Control
    {
        const ControlRow* row;
        std::unique_ptr<juce::Component> component;
        juce::Component* underneath = nullptr;   // a light's knob
    };

    std::vector<Control> controls;

    std::vector<Control> buildControls();
    void setUpControl (Control&);
    template <typename ControlType>
    ControlType& controlFor (const bk::ParameterSpec& spec) const;
    bool isControlEnabled (const ControlRow&) const;
    bk::AudioParameter& findView (const bk::ParameterSpec& spec) const;
    bk::TimeParameter& findTimeView (const bk::ParameterSpec& milliseconds) const;

public:
    // The controls that painters and tests reach by name.
    bk::ui::Slider &drive, &warble, &smear, &fuzz;
    bk::ui::Button& fuzzSmoothLight;
    TimeKnob& length;
    bk::ui::Slider& ghost;
    bk::ui::Button& mixLight;
    bk::ui::Slider& mix;

    std::array<float, 2> reelPhase { 0.0f, 0.0f };   // turns, 0 ... 1
    bk::ui::Slider &leftReel, &rightReel;
    bk::ui::Button &linkButton, &styleButton;

    Display::Component display;

private:
    void writeThemeColour (int style);
    void feedDisplayWhileShown();
    void applyPendingChanges();
    void advanceReels();
    void repaintWhatChanged();
    void setUpParameterControl (juce::Component& control, juce::RangedAudioParameter* parameter, const juce::String& title);
    juce::RangedAudioParameter* findHostParameter (const bk::AudioParameter& parameter) const;
    juce::RangedAudioParameter* valueEditorParameter = nullptr;
    void valueEditorClosed (bool apply);
    juce::Rectangle<int> getValueEditorBounds (juce::Component& control) const;
    bool displayFed = true;   // as set when the editor opened

    /** In the standalone app: the keys come to the editor when its window opens. */
    std::optional<bk::ui::WindowFocusForwarder> windowFocus;

    /** In a host: a click in the editor takes the keys from the host's window. */
    bk::ui::ClickFocus clickFocus { *this };

    /** What the last tick saw of the things painted from parameters or
        attributes without a repaint of their own. */
    struct Seen
    {
        juce::uint32 theme = 0;
        bool mixEnabled = false, fuzzSmooth = false, link = false, sync = false, newVersion = false;
        int style = 0;
        juce::String reelTexts[2];
        float reelPhase[2] {};
        bool operator== (const Seen&) const;
    };

    Seen lastSeen;
    Seen see();

    // The painters, given the state they show.
    void paintKnob (juce::Graphics&, bk::ui::Slider&, const juce::String& name, const juce::String& unit,
                    bool enabled, int extraWidth, bool synced, const bk::ui::Slider* neighbour = nullptr);
    void paintLed (juce::Graphics&, bk::ui::Button&, bool lit);
    void paintReel (juce::Graphics&, bk::ui::Slider&, int reel);
    void paintLink (juce::Graphics&, bk::ui::Button&);
    void paintStyle (juce::Graphics&, bk::ui::Button&);

    /** The colour of the knob under `light`, behind the light's centre. */
    juce::Colour getLightBackground (const bk::ui::Button& light) const;

    /** The speed a reel shows: the left one's for both while linked. */
    juce::String getReelText (int reel) const;

    /** The deck: the window below the top bar and above the knob row, less its margins. */
    juce::Rectangle<int> getDeckArea() const;

    bool isMixEnabled() const;
    juce::Colour getTheme() const;

    // Changes noted off the message thread, applied by the next timer tick.
    static constexpr int noStyle = -1;
    std::atomic<int> pendingStyle { noStyle };
    std::atomic<bool> pendingSpeedSet { false };
    std::atomic<float> pendingSpeed { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VendrelAudioProcessorEditor)
};
