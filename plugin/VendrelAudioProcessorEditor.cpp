#include "plugin/VendrelAudioProcessorEditor.h"

#include "plugin/VendrelAudioProcessor.h"
#include "style/Colours.h"
#include "style/Typefaces.h"

#include <cmath>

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
        addAndMakeVisible (knob);
    };

    const auto addButton = [this] (bk::ui::Button& button, std::function<void (juce::Graphics&, bk::ui::Button&)> painter,
                                   std::function<void()> action)
    {
        button.onPaint = std::move (painter);
        button.onClick = std::move (action);
        setAnimation (button.animator);
        addAndMakeVisible (button);
    };

    addAndMakeVisible (topBar);

    addKnob (drive, "Drive", "%", false, {});
    addKnob (warble, "Warble", "%", false, {});
    addKnob (smear, "Smear", "%", false, {});
    addKnob (fuzz, "Fuzz", "dB", false, {});

    addButton (fuzzSmoothLight,
               [this, &tape] (juce::Graphics& g, bk::ui::Button& b) { paintLed (g, b, ! isOn (tape.fuzzSmooth)); },
               [&tape] { tape.fuzzSmooth.setPlainValue (isOn (tape.fuzzSmooth) ? 0.0f : 1.0f); });

    length.sliderPaint = [this] (juce::Graphics& g, bk::ui::Slider& knob)
    {
        // The note-division knob is the one shown while the time is synced.
        paintKnob (g, knob, "Length", "ms", isMixEnabled(), 0, &knob == &length.beatSlider);
    };
    length.buttonPaint = [this] (juce::Graphics& g, bk::ui::Button& b, bool sync) { paintLed (g, b, sync); };
    length.buttonBounds = [] (juce::Rectangle<int> r) { return juce::Rectangle<int> (r.getX() + 2, r.getY() + 2, 8, 8); };
    addAndMakeVisible (length);

    // The "Ghost" label spans the Mix knob beside it.
    addKnob (ghost, "Ghost", "%", true, [this] { return mix.getWidth(); });
    addButton (mixLight,
               [this] (juce::Graphics& g, bk::ui::Button& b) { paintLed (g, b, isMixEnabled()); },
               [&delay] { delay.mix.enabled.setPlainValue (isOn (delay.mix.enabled) ? 0.0f : 1.0f); });
    addKnob (mix, {}, {}, true, {});

    for (auto* reel : { &leftReel, &rightReel })
    {
        const auto index = reel == &leftReel ? 0 : 1;
        reel->onPaint = [this, index] (juce::Graphics& g, bk::ui::Slider& slider) { paintReel (g, slider, index); };
        setAnimation (reel->animator);
        addAndMakeVisible (*reel);
    }

    addButton (linkButton,
               [this] (juce::Graphics& g, bk::ui::Button& b) { paintLink (g, b); },
               [&tape] { tape.speed.link.setPlainValue (isOn (tape.speed.link) ? 0.0f : 1.0f); });
    addButton (styleButton,
               [this] (juce::Graphics& g, bk::ui::Button& b) { paintStyle (g, b); },
               [&tape]
               {
                   const auto style = styleIndex (tape.style);
                   tape.style.setPlainValue ((float) (style >= 3 ? 0 : style + 1));
               });

    addAndMakeVisible (display);

    setSize (defaultWidth, defaultHeight);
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
    repaint();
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

void VendrelAudioProcessorEditor::paintKnob (juce::Graphics& g, bk::ui::Slider& knob, const juce::String& name,
                                             const juce::String& unit, bool enabled, int extraWidth, bool synced)
{
    const auto value = (float) knob.slider.getValue();
    const auto proportion = juce::jlimit (0.0f, 1.0f, knob.range.convertTo0to1 (value));
    const auto w = (float) knob.getWidth();
    const auto h = (float) knob.getHeight();
    const auto hover = knob.animator.value;
    const auto theme = getTheme();

    g.setColour (theme.withBrightness (0.3f + 0.2f * hover));
    g.fillRect (0.0f, 0.0f, w, h);

    // The level bar rises from the bottom.
    g.setColour (theme.withBrightness (0.5f + 0.5f * hover));
    g.fillRect (0.0f, h - h * proportion, w, h * proportion);

    const auto textWidth = knob.getWidth() + extraWidth;
    const juce::Rectangle<float> textArea ((float) juce::jmin (textWidth, 0), 0.0f, (float) juce::jmax (textWidth, 0), h);

    g.setFont (bk::style::typefaces::withHeight (knobTypeface, 20.0f));
    g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, 1.0f - hover)));
    g.drawText (name, textArea, juce::Justification::centred, true);

    if (name.isNotEmpty() || unit.isNotEmpty())
    {
        juce::String text;

        if (synced)
        {
            const auto& beats = bk::TimeParameter::getBeatNames();
            const auto index = std::isfinite (value) ? (int) value : 0;
            text = beats[juce::jlimit (0, beats.size() - 1, index)];
        }
        else
        {
            text = formatValue (value, unit);
        }

        g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, hover)));
        g.drawText (text, textArea, juce::Justification::centred, true);
    }

    if (! enabled)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.fillRect (0.0f, 0.0f, w, h);
    }
}

void VendrelAudioProcessorEditor::paintLed (juce::Graphics& g, bk::ui::Button& button, bool lit)
{
    g.setColour (overWhite (lit ? getTheme() : juce::Colours::black, button.animator.value));
    g.fillEllipse (button.getLocalBounds().toFloat());
}

void VendrelAudioProcessorEditor::paintLink (juce::Graphics& g, bk::ui::Button& button)
{
    const auto linked = isOn (processor->outputTape.parameters.speed.link);
    const auto colour = linked ? getTheme() : juce::Colours::white.withBrightness (0.2f);

    g.setColour (overWhite (colour, button.animator.value));
    g.setFont (bk::style::typefaces::withHeight (letterTypeface, 24.0f));
    g.drawText ("L", button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void VendrelAudioProcessorEditor::paintStyle (juce::Graphics& g, bk::ui::Button& button)
{
    static const char* const letters[] = { "A", "B", "C", "D" };
    const auto style = juce::jlimit (0, 3, styleIndex (processor->outputTape.parameters.style));

    g.setColour (overWhite (juce::Colours::black, button.animator.value));
    g.setFont (bk::style::typefaces::withHeight (letterTypeface, 24.0f));
    g.drawText (letters[style], button.getLocalBounds().toFloat(), juce::Justification::centredBottom, true);
}

void VendrelAudioProcessorEditor::paintReel (juce::Graphics& g, bk::ui::Slider& reel, int index)
{
    auto& speed = processor->outputTape.parameters.speed;
    const auto linked = isOn (speed.link);

    const auto advance = [] (float& phase, const bk::AudioParameter& parameter)
    {
        phase += 0.01f * parameter.modulatedNormalisedValue.get();

        if (phase >= 1.0f)
            phase -= 1.0f;
    };

    if (index == 0)
        advance (reelPhase[0], speed.channels[0]);
    else if (linked)
        reelPhase[1] = reelPhase[0];
    else
        advance (reelPhase[1], speed.channels[1]);

    const auto phase = reelPhase[(size_t) index];
    const auto shown = (linked ? speed.channels[0] : speed.channels[(size_t) index]).modulatedValue.get();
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
