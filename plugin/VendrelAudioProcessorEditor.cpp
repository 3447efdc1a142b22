#include "plugin/VendrelAudioProcessorEditor.h"

#include "plugin/VendrelAudioProcessor.h"
#include "style/Colours.h"
#include "style/Typefaces.h"
#include "ui/UndoableEdits.h"
#include "core/UnitFloatParameter.h"

#include <cmath>
#include <optional>
#include <utility>

namespace
{
    constexpr int knobTypeface = 11;     // Montserrat Bold
    constexpr int letterTypeface = 19;   // Montserrat ExtraBold
    constexpr float outlineThickness = 1.25f;

    /** The value as shown on a knob or reel: one decimal, "-0.0" shown as "0.0". */
    juce::String formatValue (float value, const juce::String& unit)
    {
        auto text = juce::String (value, 1);

        if (text == "-0.0")
            text = "0.0";

        return text + unit;
    }

    /** The host's current value of a switch or choice. The parameter views
        follow the host only at the next audio block, and a host may restore a
        state and open the editor before it plays a block: the editor reads
        the host parameter itself, so that the theme, the lights and the clicks
        are right at once. */
    float hostValue (const bk::AudioParameter& parameter)
    {
        const auto& hostParameter = parameter.getParameter();
        return hostParameter.convertFrom0to1 (hostParameter.getValue());
    }

    bool isOn (const bk::AudioParameter& parameter)
    {
        return bk::convertParameterValue<bool> (hostValue (parameter));
    }

    int styleIndex (const bk::AudioParameter& style)
    {
        return (int) bk::convertParameterValue<TapeStyle> (hostValue (style));
    }

    void setAnimation (bk::Animator& animator)
    {
        animator.frameRateHz = 60.0f;
        animator.fadeInMs = 60.0f;
        animator.fadeOutMs = 150.0f;
        animator.enabled = true;
    }

    /** `colour` with white laid over it at the hover amount. */
    juce::Colour overWhite (juce::Colour colour, float hover)
    {
        return colour.overlaidWith (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, hover)));
    }
}

VendrelAudioProcessorEditor::VendrelAudioProcessorEditor (VendrelAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      stateHolder (&owner),
      processor (&owner),
      topBar (owner),
      drive (owner, owner.outputTape.parameters.drive),
      warble (owner, owner.outputTape.parameters.warble),
      smear (owner, owner.outputTape.parameters.smear),
      fuzz (owner, owner.outputTape.parameters.fuzz),
      length (owner, owner.delay.parameters.time),
      ghost (owner, owner.delay.parameters.feedback),
      mix (owner, owner.delay.parameters.mix.amount),
      leftReel (owner, owner.outputTape.parameters.speed.channels[0]),
      rightReel (owner, owner.outputTape.parameters.speed.channels[1]),
      display (owner, owner.display)
{
    lookAndFeel.stateHolder = stateHolder;

    auto& tape = processor->outputTape.parameters;
    auto& delay = processor->delay.parameters;

    writeThemeColour (styleIndex (tape.style));

    stateHolder->parameterState.addParameterListener (tape.style.id, this);
    stateHolder->parameterState.addParameterListener (tape.speed.channels[1].id, this);

    setLookAndFeel (&lookAndFeel);

    const auto addKnob = [this] (bk::ui::Slider& knob, const juce::String& name, const juce::String& unit,
                                 bool delayGroup, std::function<int()> extraWidth)
    {
        knob.onPaint = [this, name, unit, delayGroup, extraWidth] (juce::Graphics& g, bk::ui::Slider& slider)
        {
            paintKnob (g, slider, name, unit, ! delayGroup || isMixEnabled(), extraWidth ? extraWidth() : 0, false);
        };
        setAnimation (knob.animator);
        setUpParameterControl (knob, knob.hostParameter, name);
        addAndMakeVisible (knob);
    };

    // A switch's click is one step of the undo history.
    const auto undoable = [this] (const juce::String& name, std::function<void()> action)
    {
        return [this, name, action] { bk::ui::recordStateEdit (*stateHolder, name, action); };
    };

    const auto addButton = [this, undoable] (bk::ui::Button& button, const juce::String& title, bk::AudioParameter& parameter,
                                             std::function<void (juce::Graphics&, bk::ui::Button&)> painter,
                                             std::function<void()> action, const juce::String& help)
    {
        button.onPaint = std::move (painter);
        button.onClick = undoable (title, std::move (action));
        setAnimation (button.animator);
        setUpParameterControl (button, findHostParameter (parameter), title);
        button.tooltip = [this, &parameter, title, help]
        {
            auto* host = findHostParameter (parameter);
            return title + (host != nullptr ? ": " + host->getCurrentValueAsText() : juce::String()) + "\n" + help;
        };
        addAndMakeVisible (button);
    };

    addAndMakeVisible (topBar);
    // Oversampling is a quality setting rather than part of the sound's
    // controls: it is chosen in the logo menu.
    topBar.menuSettings = { dynamic_cast<juce::AudioParameterChoice*> (findHostParameter (tape.oversampling)) };

    addKnob (drive, "Drive", params::tapeDrive.unit, false, {});
    addKnob (warble, "Warble", params::tapeWarble.unit, false, {});
    addKnob (smear, "Smear", params::tapeSmear.unit, false, {});
    addKnob (fuzz, "Fuzz", params::tapeFuzz.unit, false, {});

    addButton (fuzzSmoothLight, "Fuzz Smooth", tape.fuzzSmooth,
               [this, &tape] (juce::Graphics& g, bk::ui::Button& b) { paintLed (g, b, ! isOn (tape.fuzzSmooth)); },
               [&tape] { tape.fuzzSmooth.setPlainValue (isOn (tape.fuzzSmooth) ? 0.0f : 1.0f); },
               "Lit: the fuzz follows every grain of the level; dark: it is smoothed");
    fuzzSmoothLight.isOn = [&tape] { return ! isOn (tape.fuzzSmooth); };
    fuzzSmoothLight.stateText = [&tape] { return isOn (tape.fuzzSmooth) ? juce::String ("smooth") : juce::String ("grainy"); };

    length.sliderPaint = [this] (juce::Graphics& g, bk::ui::Slider& knob)
    {
        // The note-division knob is the one shown while the time is synced.
        paintKnob (g, knob, "Length", params::delayTimeMs.unit, isMixEnabled(), 0, &knob == &length.beatSlider);
    };
    length.buttonPaint = [this] (juce::Graphics& g, bk::ui::Button& b, bool sync) { paintLed (g, b, sync); };
    length.buttonBounds = [] (juce::Rectangle<int> r) { return juce::Rectangle<int> (r.getX() + 2, r.getY() + 2, 8, 8); };
    length.syncButton.onClick = undoable ("Length Sync", [this] { length.toggle(); });
    length.syncButton.isOn = [&delay] { return isOn (delay.time.sync); };
    length.syncButton.stateText = [&delay] { return isOn (delay.time.sync) ? juce::String ("synced to the tempo") : juce::String ("free, in milliseconds"); };
    length.syncButton.tooltip = [&delay]
    {
        return juce::String ("Length Sync: ") + (isOn (delay.time.sync) ? "on" : "off")
               + "\nLit: the length follows the host's tempo in note divisions; dark: it is free, in milliseconds";
    };
    setUpParameterControl (length.syncButton, findHostParameter (delay.time.sync), "Length Sync");
    setAnimation (length.millisecondsSlider.animator);
    for (auto* knob : { &length.millisecondsSlider, &length.beatSlider })
        setUpParameterControl (*knob, knob->hostParameter, "Length");
    // Every whole millisecond of the free range is one key step away.
    length.millisecondsSlider.keyStep = 1.0f;
    addAndMakeVisible (length);

    // The "Ghost" label spans the Mix knob beside it, and shows the Mix
    // value while the mouse is over the narrow Mix strip.
    addKnob (ghost, "Ghost", params::delayFeedback.unit, true, [this] { return mix.getWidth(); });
    ghost.onPaint = [this] (juce::Graphics& g, bk::ui::Slider& slider)
    {
        paintKnob (g, slider, "Ghost", params::delayFeedback.unit, isMixEnabled(), mix.getWidth(), false, &mix);
    };
    addButton (mixLight, "Mix Enabled", delay.mix.enabled,
               [this] (juce::Graphics& g, bk::ui::Button& b) { paintLed (g, b, isMixEnabled()); },
               [&delay] { delay.mix.enabled.setPlainValue (isOn (delay.mix.enabled) ? 0.0f : 1.0f); },
               "Lit: the echoes are mixed in; dark: the delay is bypassed");
    mixLight.isOn = [this] { return isMixEnabled(); };
    mixLight.stateText = [this] { return isMixEnabled() ? juce::String ("on") : juce::String ("off"); };
    addKnob (mix, "Mix", {}, true, {});
    mix.onPaint = [this] (juce::Graphics& g, bk::ui::Slider& slider) { paintKnob (g, slider, {}, {}, isMixEnabled(), 0, false); };
    mix.animator.onValueChange = [this] { ghost.repaint(); };

    for (auto* reel : { &leftReel, &rightReel })
    {
        const auto index = reel == &leftReel ? 0 : 1;
        reel->onPaint = [this, index] (juce::Graphics& g, bk::ui::Slider& slider) { paintReel (g, slider, index); };
        setAnimation (reel->animator);
        setUpParameterControl (*reel, reel->hostParameter, index == 0 ? "Left Speed" : "Right Speed");
        reel->tooltip = [reel, index]
        {
            return juce::String (index == 0 ? "Left Speed: " : "Right Speed: ") + reel->getValueText()
                   + "\nThe tape speed of the " + (index == 0 ? "left" : "right") + " channel; drag up or down";
        };
        addAndMakeVisible (*reel);
    }

    addButton (linkButton, "Speed Link", tape.speed.link,
               [this] (juce::Graphics& g, bk::ui::Button& b) { paintLink (g, b); },
               [&tape] { tape.speed.link.setPlainValue (isOn (tape.speed.link) ? 0.0f : 1.0f); },
               "Lit: both reels run at the right reel's speed");
    linkButton.isOn = [&tape] { return isOn (tape.speed.link); };
    linkButton.stateText = [&tape] { return isOn (tape.speed.link) ? juce::String ("linked") : juce::String ("unlinked"); };
    addButton (styleButton, "Tape Style", tape.style,
               [this] (juce::Graphics& g, bk::ui::Button& b) { paintStyle (g, b); },
               [&tape]
               {
                   const auto style = styleIndex (tape.style);
                   tape.style.setPlainValue ((float) (style >= 3 ? 0 : style + 1));
               },
               "Click for the next tape style, A to D");
    styleButton.stateText = [&tape] { return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 3, styleIndex (tape.style)))); };

    valueEditor.setMultiLine (false);
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setFont (bk::style::typefaces::withHeight (knobTypeface, 18.0f));
    valueEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    valueEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    valueEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::white);
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);
    valueEditor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    valueEditor.setTitle ("Value");
    valueEditor.onReturnKey = [this] { closeValueEditor (true); };
    valueEditor.onEscapeKey = [this] { closeValueEditor (false); };
    valueEditor.onFocusLost = [this]
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (focused != nullptr && focused != &valueEditor)
            closeValueEditor (false);
    };
    addChildComponent (valueEditor);
    addAndMakeVisible (display);

    showPopup = [this] (juce::PopupMenu menu, juce::Component& control)
    {
        menu.setLookAndFeel (&lookAndFeel);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control).withStandardItemHeight (26));
    };

    // Keys reach the editor once it (or a control in it) has the focus.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    addMouseListener (this, true);

    // A host keeps its own keys until the musician clicks into the editor;
    // the standalone app's window is the editor's, so it takes them at once.
    if (owner.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        windowFocus.emplace (*this);

    {
        auto order = 1;
        for (auto* control : getFocusOrder())
            control->setExplicitFocusOrder (order++);
    }

    setSize (defaultWidth, defaultHeight);
    lastSeen = see();
    startTimer (repaintIntervalMs);

    // The audio thread asks this flag instead of getActiveEditor(), which
    // takes a lock that the message thread holds while it builds an editor.
    processor->display.setViewOpen (true);
}

VendrelAudioProcessorEditor::~VendrelAudioProcessorEditor()
{
    processor->display.setViewOpen (false);
    stopTimer();
    setLookAndFeel (nullptr);

    // The framework holds its listener lock while it calls a listener, so once
    // these return no call on another thread is still inside this editor.
    auto& tape = processor->outputTape.parameters;
    stateHolder->parameterState.removeParameterListener (tape.style.id, this);
    stateHolder->parameterState.removeParameterListener (tape.speed.channels[1].id, this);
}

//==============================================================================
void VendrelAudioProcessorEditor::writeThemeColour (int style)
{
    if (style < 0 || style >= (int) themeColours.size())
        return;

    // setProperty notifies the tree's listeners only when the text changes.
    stateHolder->attributes.setProperty (bk::ids::colour,
                                         juce::String::toHexString ((juce::int64) themeColours[(size_t) style]),
                                         nullptr);
}

void VendrelAudioProcessorEditor::parameterChanged (const juce::String& parameterId, float newValue)
{
    auto& tape = processor->outputTape.parameters;
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (parameterId == tape.style.id)
    {
        // Styles outside A ... D (or not a number) are ignored.
        if (! (newValue >= 0.0f && newValue < (float) themeColours.size()))
            return;

        if (onMessageThread)
        {
            pendingStyle.store (noStyle);
            writeThemeColour ((int) newValue);
        }
        else
        {
            pendingStyle.store ((int) newValue);
        }
    }
    else if (parameterId == tape.speed.channels[1].id)
    {
        if (! isOn (tape.speed.link))
            return;

        if (onMessageThread)
        {
            pendingSpeedSet.store (false);
            tape.speed.channels[0].setPlainValue (newValue);
        }
        else
        {
            pendingSpeed.store (newValue);
            pendingSpeedSet.store (true);
        }
    }
}

void VendrelAudioProcessorEditor::applyPendingChanges()
{
    const auto style = pendingStyle.exchange (noStyle);

    if (style != noStyle)
        writeThemeColour (style);

    if (pendingSpeedSet.exchange (false))
        processor->outputTape.parameters.speed.channels[0].setPlainValue (pendingSpeed.load());
}

void VendrelAudioProcessorEditor::timerCallback()
{
    applyPendingChanges();
    advanceReels();
    repaintWhatChanged();
}

VendrelAudioProcessorEditor::Seen VendrelAudioProcessorEditor::see()
{
    auto& tape = processor->outputTape.parameters;
    auto& delay = processor->delay.parameters;

    Seen seen;
    seen.theme = getTheme().getARGB();
    seen.mixEnabled = isMixEnabled();
    seen.fuzzSmooth = isOn (tape.fuzzSmooth);
    seen.link = isOn (tape.speed.link);
    seen.sync = isOn (delay.time.sync);
    seen.style = styleIndex (tape.style);
    seen.newVersion = topBar.isNewVersionAvailable();

    for (int i = 0; i < 2; ++i)
    {
        seen.reelTexts[i] = formatValue (hostValue (seen.link ? tape.speed.channels[0] : tape.speed.channels[(size_t) i]), "%");
        seen.reelPhase[i] = reelPhase[(size_t) i];
    }

    return seen;
}

bool VendrelAudioProcessorEditor::Seen::operator== (const Seen& o) const
{
    return theme == o.theme && mixEnabled == o.mixEnabled && fuzzSmooth == o.fuzzSmooth && link == o.link
        && sync == o.sync && style == o.style && newVersion == o.newVersion
        && reelTexts[0] == o.reelTexts[0] && reelTexts[1] == o.reelTexts[1]
        && reelPhase[0] == o.reelPhase[0] && reelPhase[1] == o.reelPhase[1];
}

void VendrelAudioProcessorEditor::advanceReels()
{
    // The reels turn by their host speed, which is current with no audio running.
    auto& speed = processor->outputTape.parameters.speed;

    const auto advance = [] (float& phase, const bk::AudioParameter& parameter)
    {
        phase += 0.01f * parameter.getParameter().getValue();

        if (phase >= 1.0f)
            phase -= 1.0f;
    };

    advance (reelPhase[0], speed.channels[0]);

    if (isOn (speed.link))
        reelPhase[1] = reelPhase[0];
    else
        advance (reelPhase[1], speed.channels[1]);
}

void VendrelAudioProcessorEditor::repaintWhatChanged()
{
    // Knobs repaint themselves when their value moves and controls when the
    // mouse or the focus moves; the display repaints itself. What is left is
    // painted from parameters and attributes that can change anywhere.
    const auto now = see();

    if (now == lastSeen)
        return;

    if (now.theme != lastSeen.theme)
    {
        repaint();
    }
    else
    {
        if (now.mixEnabled != lastSeen.mixEnabled || now.sync != lastSeen.sync)
            for (juce::Component* c : { static_cast<juce::Component*> (&length), static_cast<juce::Component*> (&ghost),
                                        static_cast<juce::Component*> (&mix), static_cast<juce::Component*> (&mixLight) })
                c->repaint();

        if (now.fuzzSmooth != lastSeen.fuzzSmooth)
            fuzzSmoothLight.repaint();

        if (now.link != lastSeen.link)
            linkButton.repaint();

        if (now.style != lastSeen.style)
            styleButton.repaint();

        if (now.newVersion != lastSeen.newVersion)
            topBar.logoButton.repaint();

        if (now.reelTexts[0] != lastSeen.reelTexts[0] || now.reelPhase[0] != lastSeen.reelPhase[0])
            leftReel.repaint();

        if (now.reelTexts[1] != lastSeen.reelTexts[1] || now.reelPhase[1] != lastSeen.reelPhase[1])
            rightReel.repaint();
    }

    lastSeen = now;
}

//==============================================================================
void VendrelAudioProcessorEditor::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    const auto T = juce::jmin (H, 40);
    topBar.setBounds (0, 0, W, T);

    const auto R = H - T;
    const auto K = juce::jmin (R, T);
    const auto rowY = H - K;
    const auto G = (int) (W / 6.0);

    auto left = W;
    const auto place = [&] (juce::Component& knob, int width)
    {
        width = juce::jmin (left, width);
        knob.setBounds (W - left, rowY, width, K);
        left -= width;
    };

    place (drive, G);
    place (warble, G);
    place (smear, G);
    place (fuzz, G);
    place (length, G);
    place (ghost, G - 5);
    place (mix, left);

    fuzzSmoothLight.setBounds (fuzz.getX() + 2, fuzz.getY() + 2, 8, 8);
    mixLight.setBounds (ghost.getX() + 2, ghost.getY() + 2, 8, 8);

    const auto Wd = juce::jmax (W - 40, 0);
    const auto Hd = juce::jmax (R - K - 40, 0);
    const auto D = T + 20;

    display.setBounds (20 + Wd / 8, T + 25, juce::jmax (Wd - 2 * (Wd / 8), 0),
                       juce::jmax (juce::jmax (Hd - (int) ((Hd + 80) * 0.5), 0) - 5, 0));

    const auto Q = (int) (Wd * 0.75);
    const auto P = (Wd - Q) / 2 + 20;
    const auto I = D + (Hd - 74) / 2;
    const auto J = D + (Hd - 64) / 2;
    const auto S = juce::jmin (Wd, (int) (Wd * 0.5));

    styleButton.setBounds (28, I + 44, P - 36, 30);
    leftReel.setBounds ((S - 64) / 2 + 26, J, 64, 64);
    rightReel.setBounds (S + 14 + (Wd - S - 64) / 2, J, 64, 64);
    linkButton.setBounds (P + (Q - 28) / 2, I + 23, 28, 28);
}

//==============================================================================
juce::Colour VendrelAudioProcessorEditor::getTheme() const
{
    return bk::style::getAccentColour (*stateHolder);
}

bool VendrelAudioProcessorEditor::isMixEnabled() const
{
    return isOn (processor->delay.parameters.mix.enabled);
}

void VendrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto T = (float) topBar.getHeight();
    const auto K = juce::jmin (H - T, T);
    const auto bw = juce::jmax (W - 40.0f, 0.0f);
    const auto bh = juce::jmax (H - T - K - 40.0f, 0.0f);
    const auto top = T + 20.0f;
    const auto bottom = top + bh;
    const auto theme = getTheme();

    g.fillAll (juce::Colours::black);

    // The deck, its tape window (a theme band behind a black slot) and the two clamps.
    g.setColour (theme);
    g.drawRoundedRectangle (20.0f, top, bw, bh, 8.0f, outlineThickness);
    g.fillRect (20.0f, top + (bh - 80.0f) / 2.0f, bw, 80.0f);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (20.0f + (bw - 0.75f * bw) / 2.0f, top + (bh - 74.0f) / 2.0f, 0.75f * bw, 74.0f, 8.0f);

    g.setColour (theme);
    g.drawRect (juce::Rectangle<float> (40.0f, top, 20.0f, 16.0f), outlineThickness);
    g.drawRect (juce::Rectangle<float> (bw - 20.0f, top, 20.0f, 16.0f), outlineThickness);

    // The head block under the tape: a trapezoid open at the bottom, with four guides.
    const auto m = 0.7f * bw;
    const auto gx = 20.0f + (bw - m) / 2.0f;
    const auto f = bottom - 56.0f;

    g.drawLine (gx + 12.0f, f, gx + m - 12.0f, f, outlineThickness);
    g.drawLine (gx, bottom, gx + 12.0f, f, outlineThickness);
    g.drawLine (gx + m, bottom, gx + m - 12.0f, f, outlineThickness);

    const auto A = m / 4.0f;
    const auto offset = (A - 14.0f) / 2.0f;
    g.drawEllipse (gx + offset - 12.0f, f + 31.0f, 14.0f, 14.0f, outlineThickness);
    g.drawEllipse (gx + A + offset - 50.0f, f + 25.0f, 14.0f, 14.0f, outlineThickness);
    g.drawEllipse (gx + 2.0f * A + offset + 50.0f, f + 25.0f, 14.0f, 14.0f, outlineThickness);
    g.drawEllipse (gx + 3.0f * A + offset + 12.0f, f + 31.0f, 14.0f, 14.0f, outlineThickness);
}

namespace
{
    /** Black or white, whichever stands out more from `background`. */
    juce::Colour strongestOn (juce::Colour background)
    {
        return bk::style::contrastRatio (juce::Colours::black, background)
                   >= bk::style::contrastRatio (juce::Colours::white, background)
                   ? juce::Colours::black : juce::Colours::white;
    }

    constexpr float textContrast = 4.5f;      // names and values
    constexpr float dimmedContrast = 3.4f;    // names and values of a dimmed knob: readable, still dim
    constexpr float lightContrast = 3.0f;     // lights and the "L"
    const juce::Colour dimming = juce::Colours::black.withAlpha ((juce::uint8) 0x80);
}

VendrelAudioProcessorEditor::KnobColours VendrelAudioProcessorEditor::getKnobColours (const bk::ui::Slider& knob,
                                                                                      bool enabled) const
{
    const auto hover = knob.animator.value;
    const auto theme = getTheme();

    KnobColours colours;
    colours.background = theme.withBrightness (0.3f + 0.2f * hover);
    colours.bar = theme.withBrightness (0.5f + 0.5f * hover);
    colours.proportion = juce::jlimit (0.0f, 1.0f, knob.range.convertTo0to1 ((float) knob.slider.getValue()));

    if (! enabled)
    {
        colours.background = colours.background.overlaidWith (dimming);
        colours.bar = colours.bar.overlaidWith (dimming);
    }

    return colours;
}

juce::Colour VendrelAudioProcessorEditor::getTextColour (juce::Colour background, bool enabled)
{
    // A dimmed knob's text is the colour nearest its background that still reads.
    return enabled ? strongestOn (background) : bk::style::readableOn (background, background, dimmedContrast);
}

void VendrelAudioProcessorEditor::paintKnob (juce::Graphics& g, bk::ui::Slider& knob, const juce::String& name,
                                             const juce::String& unit, bool enabled, int extraWidth, bool synced,
                                             const bk::ui::Slider* neighbour)
{
    const auto value = (float) knob.slider.getValue();
    const auto w = (float) knob.getWidth();
    const auto h = (float) knob.getHeight();
    const auto showsNeighbour = neighbour != nullptr && neighbour->animator.value > knob.animator.value;
    const auto hover = showsNeighbour ? neighbour->animator.value : knob.animator.value;
    const auto colours = getKnobColours (knob, true);

    g.setColour (colours.background);
    g.fillRect (0.0f, 0.0f, w, h);

    // The level bar rises from the bottom.
    const auto barTop = h - h * colours.proportion;
    g.setColour (colours.bar);
    g.fillRect (0.0f, barTop, w, h * colours.proportion);

    if (! enabled)
    {
        g.setColour (dimming);
        g.fillRect (0.0f, 0.0f, w, h);
    }

    const auto textWidth = knob.getWidth() + extraWidth;
    const juce::Rectangle<float> textArea ((float) juce::jmin (textWidth, 0), 0.0f, (float) juce::jmax (textWidth, 0), h);

    juce::String valueText;

    if (showsNeighbour)
    {
        valueText = neighbour->getTitle() + " " + neighbour->getValueText();
    }
    else if (name.isNotEmpty() || unit.isNotEmpty())
    {
        if (synced)
        {
            const auto& beats = bk::TimeParameter::getBeatNames();
            const auto index = std::isfinite (value) ? (int) value : 0;
            valueText = beats[juce::jlimit (0, beats.size() - 1, index)];
        }
        else
        {
            valueText = formatValue (value, unit);
        }
    }

    // The text takes the colour that reads on what lies under it: above the
    // bar's top on the knob, below it on the bar.
    const auto shown = enabled ? colours : getKnobColours (knob, false);
    const auto split = juce::roundToInt (barTop);
    const juce::Rectangle<int> regions[] { { 0, 0, knob.getWidth(), split },
                                           { 0, split, knob.getWidth(), knob.getHeight() - split } };
    const juce::Colour backgrounds[] { shown.background, shown.bar };

    g.setFont (bk::style::typefaces::withHeight (knobTypeface, 20.0f));

    for (size_t i = 0; i < 2; ++i)
    {
        if (regions[i].isEmpty())
            continue;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (regions[i]);
        const auto colour = getTextColour (backgrounds[i], enabled);

        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, 1.0f - hover)));
        g.drawText (name, textArea, juce::Justification::centred, true);

        if (valueText.isNotEmpty())
        {
            g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, hover)));

            if (showsNeighbour)
                g.drawFittedText (valueText, textArea.toNearestInt(), juce::Justification::centred, 1, 0.6f);
            else
                g.drawText (valueText, textArea, juce::Justification::centred, true);
        }
    }
}

juce::Colour VendrelAudioProcessorEditor::getLightBackground (const bk::ui::Button& light) const
{
    const bk::ui::Slider* knob = nullptr;
    auto enabled = true;

    if (&light == &fuzzSmoothLight)
    {
        knob = &fuzz;
    }
    else if (&light == &mixLight)
    {
        knob = &ghost;
        enabled = isMixEnabled();
    }
    else if (&light == &length.syncButton)
    {
        knob = length.beatSlider.isVisible() ? &length.beatSlider : &length.millisecondsSlider;
        enabled = isMixEnabled();
    }

    if (knob == nullptr)
        return juce::Colours::black;

    const auto colours = getKnobColours (*knob, enabled);
    const auto centreY = (float) (light.getScreenBounds().getCentreY() - knob->getScreenY());
    const auto barTop = (float) knob->getHeight() * (1.0f - colours.proportion);
    return centreY >= barTop ? colours.bar : colours.background;
}

void VendrelAudioProcessorEditor::paintLed (juce::Graphics& g, bk::ui::Button& button, bool lit)
{
    // Lit: a disc in the theme colour. Unlit: a dark disc in a grey ring. Both
    // stand out from the knob under them.
    const auto background = getLightBackground (button);
    const auto bounds = button.getLocalBounds().toFloat();
    const auto hover = button.animator.value;

    if (lit)
    {
        g.setColour (overWhite (bk::style::readableOn (background, getTheme(), lightContrast), hover));
        g.fillEllipse (bounds);
        return;
    }

    g.setColour (overWhite (juce::Colours::black, hover));
    g.fillEllipse (bounds);
    // The thin ring is smoothed at its edges: its colour aims higher so that
    // its painted pixels still reach the lights' contrast.
    g.setColour (bk::style::readableOn (background, juce::Colour (0xff808080), textContrast));
    g.drawEllipse (bounds.reduced (1.0f), 2.0f);
}

void VendrelAudioProcessorEditor::paintLink (juce::Graphics& g, bk::ui::Button& button)
{
    const auto linked = isOn (processor->outputTape.parameters.speed.link);
    // On the black tape slot: the linked "L" reads clearly, the unlinked one less so.
    const auto colour = linked ? bk::style::readableOn (juce::Colours::black, getTheme(), textContrast)
                               : bk::style::readableOn (juce::Colours::black, juce::Colours::white.withBrightness (0.2f),
                                                        lightContrast);

    g.setColour (overWhite (colour, button.animator.value));
    g.setFont (bk::style::typefaces::withHeight (letterTypeface, 24.0f));
    g.drawText ("L", button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void VendrelAudioProcessorEditor::paintStyle (juce::Graphics& g, bk::ui::Button& button)
{
    static const char* const letters[] = { "A", "B", "C", "D" };
    const auto style = juce::jlimit (0, 3, styleIndex (processor->outputTape.parameters.style));

    // The letter sits on the theme band.
    g.setColour (overWhite (bk::style::readableOn (getTheme(), juce::Colours::black, textContrast), button.animator.value));
    g.setFont (bk::style::typefaces::withHeight (letterTypeface, 24.0f));
    g.drawText (letters[style], button.getLocalBounds().toFloat(), juce::Justification::centredBottom, true);
}

void VendrelAudioProcessorEditor::paintReel (juce::Graphics& g, bk::ui::Slider& reel, int index)
{
    auto& speed = processor->outputTape.parameters.speed;
    const auto linked = isOn (speed.link);
    const auto phase = reelPhase[(size_t) index];
    const auto shown = hostValue (linked ? speed.channels[0] : speed.channels[(size_t) index]);
    const auto centre = reel.getLocalBounds().toFloat().getCentre();

    g.setColour (getTheme());

    for (int spoke = 0; spoke < 6; ++spoke)
    {
        const auto angle = juce::MathConstants<float>::twoPi * ((float) spoke / 6.0f + phase);
        const auto c = std::cos (angle), s = std::sin (angle);
        g.drawLine (centre.x + 24.6f * c, centre.y + 24.6f * s, centre.x + 30.0f * c, centre.y + 30.0f * s, 6.0f);
    }

    g.drawEllipse (juce::Rectangle<float> (60.0f, 60.0f).withCentre (centre), outlineThickness);

    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, reel.animator.value)));
    g.setFont (bk::style::typefaces::withHeight (letterTypeface, 16.0f));
    g.drawText (formatValue (shown, "%"), reel.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

//==============================================================================
juce::RangedAudioParameter* VendrelAudioProcessorEditor::findHostParameter (const bk::AudioParameter& parameter) const
{
    return stateHolder->parameterState.getParameter (parameter.getParameter().getParameterID());
}

void VendrelAudioProcessorEditor::setUpParameterControl (juce::Component& control, juce::RangedAudioParameter* parameter,
                                                        const juce::String& title)
{
    control.setTitle (title);

    if (parameter == nullptr)
        return;

    const auto open = [this, parameter, &control] { showPopup (buildParameterMenu (*parameter, control), control); };

    if (auto* knob = dynamic_cast<bk::ui::Slider*> (&control))
    {
        knob->onRightClick = open;
        knob->tooltip = [knob, title] { return title + " " + knob->getValueText(); };
    }
    else if (auto* button = dynamic_cast<bk::ui::Button*> (&control))
    {
        button->onPopupClick = open;
    }
}

namespace
{
    /** A typed value for `parameter`, normalised: through the parameter's own
        text parser for values with units, the choice names or on / off for
        switches. Nothing for text that is none of these. */
    std::optional<float> parseTypedValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto typed = text.trim();

        if (auto* unitParameter = dynamic_cast<const bk::UnitFloatParameter*> (&parameter))
        {
            if (const auto value = bk::parseValueText (typed, unitParameter->getUnit()))
                return parameter.convertTo0to1 (*value);

            return std::nullopt;
        }

        if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        {
            for (const auto* word : { "on", "yes", "true", "1" })
                if (typed.equalsIgnoreCase (word))
                    return 1.0f;

            for (const auto* word : { "off", "no", "false", "0" })
                if (typed.equalsIgnoreCase (word))
                    return 0.0f;

            return std::nullopt;
        }

        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        {
            const auto index = choice->choices.indexOf (typed, true);

            if (index >= 0)
                return parameter.convertTo0to1 ((float) index);

            return std::nullopt;
        }

        return std::nullopt;
    }
}

juce::PopupMenu VendrelAudioProcessorEditor::buildParameterMenu (juce::RangedAudioParameter& parameter, juce::Component& control)
{
    juce::PopupMenu menu;

    // The host's own items for the parameter (automation, MIDI learn ...).
    if (auto* host = getHostContext())
        if (auto hostMenu = host->getContextMenuForParameter (&parameter))
            menu = hostMenu->getEquivalentPopupMenu();

    if (menu.getNumItems() > 0)
        menu.addSeparator();

    juce::Component::SafePointer<juce::Component> target (&control);

    menu.addItem ("Reset to default", [this, &parameter]
    {
        if (parameter.getValue() != parameter.getDefaultValue())
        {
            const auto before = parameter.getValue();
            bk::ui::setAsGesture (parameter, parameter.getDefaultValue());
            bk::ui::recordParameterEdit (*stateHolder, parameter, before, parameter.getValue());
        }
    });
    menu.addItem ("Type a value...", [this, &parameter, target]
    {
        if (target != nullptr)
            showValueEditor (parameter, *target);
    });

    return menu;
}

void VendrelAudioProcessorEditor::showValueEditor (juce::RangedAudioParameter& parameter, juce::Component& control)
{
    valueEditorParameter = &parameter;

    auto area = getLocalArea (&control, control.getLocalBounds());
    area = area.withSizeKeepingCentre (juce::jmax (area.getWidth(), 96), juce::jmax (area.getHeight(), 30))
               .constrainedWithin (getLocalBounds());

    valueEditor.setBounds (area);
    valueEditor.setText (parameter.getCurrentValueAsText(), false);
    valueEditor.setVisible (true);
    valueEditor.toFront (false);
    valueEditor.selectAll();
    valueFocus.request (valueEditor);
}

void VendrelAudioProcessorEditor::closeValueEditor (bool apply)
{
    if (! valueEditor.isVisible())
        return;

    valueFocus.cancel();
    valueEditor.setVisible (false);
    auto* parameter = std::exchange (valueEditorParameter, nullptr);

    if (apply && parameter != nullptr)
    {
        if (const auto value = parseTypedValue (*parameter, valueEditor.getText()))
        {
            const auto before = parameter->getValue();
            bk::ui::setAsGesture (*parameter, *value);
            bk::ui::recordParameterEdit (*stateHolder, *parameter, before, parameter->getValue());
        }
    }

    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
std::vector<juce::Component*> VendrelAudioProcessorEditor::getFocusOrder()
{
    auto& presets = topBar.presetsMenu;
    auto* lengthKnob = length.beatSlider.isVisible() ? static_cast<juce::Component*> (&length.beatSlider)
                                                     : static_cast<juce::Component*> (&length.millisecondsSlider);

    return { &topBar.logoButton, &presets.menuButton, &presets.previousButton, &presets.randomButton, &presets.nextButton,
             &styleButton, &leftReel, &linkButton, &rightReel,
             &drive, &warble, &smear, &fuzz, &fuzzSmoothLight, lengthKnob, &length.syncButton, &ghost, &mixLight, &mix };
}

void VendrelAudioProcessorEditor::moveFocus (bool forwards)
{
    const auto order = getFocusOrder();
    const auto count = (int) order.size();
    auto current = -1;

    for (int i = 0; i < count; ++i)
        if (order[(size_t) i]->hasKeyboardFocus (false))
            current = i;

    const auto next = current < 0 ? (forwards ? 0 : count - 1) : (current + (forwards ? 1 : count - 1)) % count;
    order[(size_t) next]->grabKeyboardFocus();
}

bool VendrelAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::tabKey && ! mods.isCommandDown() && ! mods.isAltDown())
    {
        moveFocus (! mods.isShiftDown());
        return true;
    }

    if (mods.isCommandDown() && ! mods.isAltDown()
        && (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z' || key.getTextCharacter() == 26))
    {
        if (mods.isShiftDown())
            stateHolder->undoManager.redo();
        else
            stateHolder->undoManager.undo();

        return true;
    }

    return false;
}

void VendrelAudioProcessorEditor::mouseDown (const juce::MouseEvent&)
{
    // A click anywhere in the window brings the keys to the editor (unless a
    // field or control in it already has them), without a focus ring.
    if (! hasKeyboardFocus (true) && isShowing())
        grabKeyboardFocus();
}
