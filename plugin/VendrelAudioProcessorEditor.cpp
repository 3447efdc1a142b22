#include "plugin/VendrelAudioProcessorEditor.h"

#include "plugin/VendrelAudioProcessor.h"
#include "style/Colours.h"
#include "style/Typefaces.h"
#include "ui/UndoableEdits.h"
#include "ui/painters/DeckPainter.h"
#include "ui/painters/KnobPainter.h"
#include "ui/painters/LetterPainter.h"
#include "ui/painters/LightPainter.h"
#include "ui/painters/ReelPainter.h"
#include "core/UnitFloatParameter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <optional>
#include <utility>

namespace
{
    constexpr int valueEditorTypeface = 11;   // Montserrat Bold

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

    // The window, top to bottom: the top bar, the deck with a margin all
    // round, and the knob row, as tall as the top bar.
    constexpr int topBarMaxHeight = 40;
    constexpr int deckMargin = 20;

    // The knob row is cut in equal slots, one per knob: Drive to Length take
    // one each, Ghost one a little narrower, and the narrow Mix strip what is left.
    constexpr int ghostNarrowing = 5;

    // Lights sit in the top left corner of their knob.
    constexpr int lightInset = 2, lightSize = 8;

    /** The light of the knob at `knob`. */
    juce::Rectangle<int> lightBounds (juce::Rectangle<int> knob)
    {
        return { knob.getX() + lightInset, knob.getY() + lightInset, lightSize, lightSize };
    }

    // The display fills the deck above the tape window, leaving an eighth of
    // the deck's width at each side and a gap at the top.
    constexpr int displaySideFraction = 8;
    constexpr int displayGap = 5;

    // In the tape window: a reel centred in each half of the deck, moved
    // towards the middle; the link switch centred between them; the style
    // letter on the band left of the slot.
    constexpr int reelSize = 64, reelTowardsMiddle = 6;
    constexpr int linkSize = 28, linkDrop = 23;                      // below the slot's top
    constexpr int styleInset = 8, styleDrop = 44, styleHeight = 30;  // inset from the deck and the slot
}

VendrelAudioProcessorEditor::VendrelAudioProcessorEditor (VendrelAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      stateHolder (&owner),
      processor (&owner),
      topBar (owner),
      controls (buildControls()),
      drive (controlFor<bk::ui::Slider> (params::tapeDrive)),
      warble (controlFor<bk::ui::Slider> (params::tapeWarble)),
      smear (controlFor<bk::ui::Slider> (params::tapeSmear)),
      fuzz (controlFor<bk::ui::Slider> (params::tapeFuzz)),
      fuzzSmoothLight (controlFor<bk::ui::Button> (params::tapeFuzzSmooth)),
      length (controlFor<TimeKnob> (params::delayTimeMs)),
      ghost (controlFor<bk::ui::Slider> (params::delayFeedback)),
      mixLight (controlFor<bk::ui::Button> (params::delayMixEnabled)),
      mix (controlFor<bk::ui::Slider> (params::delayMixAmount)),
      leftReel (controlFor<bk::ui::Slider> (params::tapeSpeed0)),
      rightReel (controlFor<bk::ui::Slider> (params::tapeSpeed1)),
      linkButton (controlFor<bk::ui::Button> (params::tapeSpeedLink)),
      styleButton (controlFor<bk::ui::Button> (params::tapeStyle)),
      display (owner, owner.display)
{
    lookAndFeel.stateHolder = stateHolder;

    auto& tape = processor->tapeParameters;

    writeThemeColour (styleIndex (tape.style));

    stateHolder->parameterState.addParameterListener (tape.style.id, this);
    stateHolder->parameterState.addParameterListener (tape.speed.channels[1].id, this);

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (topBar);
    // Oversampling is a quality setting rather than part of the sound's
    // controls: it is chosen in the logo menu.
    topBar.menuSettings = { dynamic_cast<juce::AudioParameterChoice*> (findHostParameter (tape.oversampling)) };

    for (auto& control : controls)
        setUpControl (control);

    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.setFont (bk::style::typefaces::withHeight (valueEditorTypeface, 18.0f));
    valueEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    valueEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    valueEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::white);
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);
    valueEditor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    valueEditor.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha (0.35f));
    valueEditor.setTitle ("Value");
    valueEditor.onClose = [this] (bool apply) { valueEditorClosed (apply); };
    addChildComponent (valueEditor);
    addAndMakeVisible (display);
    display.setBackground (juce::Colours::black);   // the deck is black there: its repaints skip the editor's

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
    auto& tape = processor->tapeParameters;
    stateHolder->parameterState.removeParameterListener (tape.style.id, this);
    stateHolder->parameterState.removeParameterListener (tape.speed.channels[1].id, this);
}

//==============================================================================
const std::vector<VendrelAudioProcessorEditor::ControlRow>& VendrelAudioProcessorEditor::getControlTable()
{
    using Kind = ControlKind;

    static const std::vector<ControlRow> table {
        { Kind::style, &params::tapeStyle, "Tape Style", Place::styleBand, "Click for the next tape style, A to D" },
        { Kind::reel, &params::tapeSpeed0, "Left Speed", Place::leftReel, "The tape speed of the left channel; drag up or down" },
        { Kind::link, &params::tapeSpeedLink, "Speed Link", Place::betweenReels, "Lit: both reels run at the right reel's speed",
          "unlinked", "linked" },
        { Kind::reel, &params::tapeSpeed1, "Right Speed", Place::rightReel, "The tape speed of the right channel; drag up or down" },
        { Kind::knob, &params::tapeDrive, "Drive", Place::slot },
        { Kind::knob, &params::tapeWarble, "Warble", Place::slot },
        { Kind::knob, &params::tapeSmear, "Smear", Place::slot },
        { Kind::knob, &params::tapeFuzz, "Fuzz", Place::slot },
        { Kind::light, &params::tapeFuzzSmooth, "Fuzz Smooth", Place::onKnob,
          "Lit: the fuzz follows every grain of the level; dark: it is smoothed", "grainy", "smooth", true },
        { Kind::time, &params::delayTimeMs, "Length", Place::slot,
          "Lit: the length follows the host's tempo in note divisions; dark: it is free, in milliseconds",
          "free, in milliseconds", "synced to the tempo" },
        { Kind::knob, &params::delayFeedback, "Ghost", Place::narrowSlot },
        { Kind::light, &params::delayMixEnabled, "Mix Enabled", Place::onKnob, "Lit: the echoes are mixed in; dark: the delay is bypassed",
          "off", "on" },
        { Kind::knob, &params::delayMixAmount, "Mix", Place::strip },
    };

    return table;
}

namespace
{
    /** The first group under `groups` (depth first, a group before its
        children) for which `visit` returns something. */
    template <typename Result>
    Result* findInGroups (std::initializer_list<const bk::ParameterGroup*> groups,
                          const std::function<Result* (const bk::ParameterGroup&)>& visit)
    {
        const std::function<Result* (const bk::ParameterGroup&)> walk = [&] (const bk::ParameterGroup& group) -> Result*
        {
            if (auto* found = visit (group))
                return found;

            for (const auto* child : group.children)
                if (auto* found = walk (*child))
                    return found;

            return nullptr;
        };

        for (const auto* group : groups)
            if (auto* found = walk (*group))
                return found;

        return nullptr;
    }
}

bk::AudioParameter& VendrelAudioProcessorEditor::findView (const bk::ParameterSpec& spec) const
{
    auto* view = findInGroups<bk::AudioParameter> ({ &processor->tapeParameters, &processor->delay.parameters },
                                                   [&spec] (const bk::ParameterGroup& group) -> bk::AudioParameter*
                                                   {
                                                       for (auto* parameter : group.parameters)
                                                           if (parameter->id == spec.id)
                                                               return parameter;

                                                       return nullptr;
                                                   });

    // Every row's parameter has a view in a stage.
    if (view == nullptr)
        throw std::logic_error (std::string ("no parameter view for ") + spec.id);

    return *view;
}

bk::TimeParameter& VendrelAudioProcessorEditor::findTimeView (const bk::ParameterSpec& milliseconds) const
{
    auto& view = findView (milliseconds);
    auto* time = findInGroups<bk::TimeParameter> ({ &processor->tapeParameters, &processor->delay.parameters },
                                                  [&view] (const bk::ParameterGroup& group) -> bk::TimeParameter*
                                                  {
                                                      auto* candidate = dynamic_cast<const bk::TimeParameter*> (&group);
                                                      return candidate != nullptr && candidate->millisecondsParameter == &view
                                                                 ? const_cast<bk::TimeParameter*> (candidate) : nullptr;
                                                  });

    if (time == nullptr)
        throw std::logic_error (std::string ("no time view for ") + milliseconds.id);

    return *time;
}

std::vector<VendrelAudioProcessorEditor::Control> VendrelAudioProcessorEditor::buildControls()
{
    std::vector<Control> built;
    juce::Component* lastKnob = nullptr;

    for (const auto& row : getControlTable())
    {
        Control control { &row, {} };
        auto& view = row.kind == ControlKind::time ? findTimeView (*row.spec).milliseconds : findView (*row.spec);

        switch (row.kind)
        {
            case ControlKind::knob:
            case ControlKind::reel:
                control.component = std::make_unique<bk::ui::Slider> (*stateHolder, view);
                break;

            case ControlKind::time:
                control.component = std::make_unique<TimeKnob> (*stateHolder, findTimeView (*row.spec));
                break;

            case ControlKind::light:
            case ControlKind::link:
            case ControlKind::style:
                control.component = std::make_unique<bk::ui::Button>();
                break;
        }

        if (row.place == Place::onKnob)
            control.underneath = lastKnob;
        else if (row.place == Place::slot || row.place == Place::narrowSlot || row.place == Place::strip)
            lastKnob = control.component.get();

        built.push_back (std::move (control));
    }

    return built;
}

template <typename ControlType>
ControlType& VendrelAudioProcessorEditor::controlFor (const bk::ParameterSpec& spec) const
{
    auto* control = dynamic_cast<ControlType*> (findControl (spec));
    jassert (control != nullptr);
    return *control;
}

juce::Component* VendrelAudioProcessorEditor::findControl (const bk::ParameterSpec& spec) const
{
    for (const auto& control : controls)
        if (control.row->spec == &spec)
            return control.component.get();

    return nullptr;
}

bool VendrelAudioProcessorEditor::isControlEnabled (const ControlRow& row) const
{
    // The delay's controls are dimmed while the delay is bypassed.
    return ! params::contains (params::delay, *row.spec) || isMixEnabled();
}

void VendrelAudioProcessorEditor::setUpControl (Control& control)
{
    const auto& row = *control.row;
    const juce::String title (row.label), help (row.help);
    auto& view = findView (*row.spec);

    // A switch's click is one step of the undo history.
    const auto undoable = [this] (const juce::String& name, std::function<void()> action)
    {
        return [this, name, action] { bk::ui::recordStateEdit (*stateHolder, name, action); };
    };

    const auto setUpButton = [this, &view, title, help, undoable] (bk::ui::Button& button,
                                                                   std::function<void (juce::Graphics&, bk::ui::Button&)> painter,
                                                                   std::function<void()> action)
    {
        button.onPaint = std::move (painter);
        button.onClick = undoable (title, std::move (action));
        setAnimation (button.animator);
        setUpParameterControl (button, findHostParameter (view), title);
        button.tooltip = [this, &view, title, help]
        {
            auto* host = findHostParameter (view);
            return title + (host != nullptr ? ": " + host->getCurrentValueAsText() : juce::String()) + "\n" + help;
        };
        addAndMakeVisible (button);
    };

    const auto toggle = [&view] { view.setPlainValue (isOn (view) ? 0.0f : 1.0f); };
    const juce::String offText (row.offText), onText (row.onText);

    switch (row.kind)
    {
        case ControlKind::knob:
        {
            auto& knob = dynamic_cast<bk::ui::Slider&> (*control.component);
            const auto rowIndex = (size_t) (&control - controls.data());
            const juce::String unit (row.spec->unit);

            if (row.place == Place::strip)
            {
                // The narrow strip paints no label: the knob before it spans its own over it.
                knob.onPaint = [this, &row] (juce::Graphics& g, bk::ui::Slider& slider)
                {
                    paintKnob (g, slider, {}, {}, isControlEnabled (row), 0, false);
                };

                for (auto i = rowIndex; i-- > 0;)
                    if (auto* before = dynamic_cast<bk::ui::Slider*> (controls[i].component.get()); before != nullptr && controls[i].row->kind == ControlKind::knob)
                    {
                        knob.animator.onValueChange = [before] { before->repaint(); };
                        break;
                    }
            }
            else if (row.place == Place::narrowSlot)
            {
                // The label spans the strip after it and shows the strip's value
                // while the mouse is over the strip.
                bk::ui::Slider* strip = nullptr;

                for (auto i = rowIndex + 1; i < controls.size() && strip == nullptr; ++i)
                    if (controls[i].row->place == Place::strip)
                        strip = dynamic_cast<bk::ui::Slider*> (controls[i].component.get());

                knob.onPaint = [this, &row, title, unit, strip] (juce::Graphics& g, bk::ui::Slider& slider)
                {
                    paintKnob (g, slider, title, unit, isControlEnabled (row), strip != nullptr ? strip->getWidth() : 0, false, strip);
                };
            }
            else
            {
                knob.onPaint = [this, &row, title, unit] (juce::Graphics& g, bk::ui::Slider& slider)
                {
                    paintKnob (g, slider, title, unit, isControlEnabled (row), 0, false);
                };
            }

            setAnimation (knob.animator);
            setUpParameterControl (knob, knob.hostParameter, title);
            addAndMakeVisible (knob);
            break;
        }

        case ControlKind::light:
        {
            auto& light = dynamic_cast<bk::ui::Button&> (*control.component);
            const auto lit = [&view, litWhenOff = row.litWhenOff] { return isOn (view) != litWhenOff; };
            setUpButton (light, [this, lit] (juce::Graphics& g, bk::ui::Button& b) { paintLed (g, b, lit()); }, toggle);
            light.isOn = lit;
            light.stateText = [&view, offText, onText] { return isOn (view) ? onText : offText; };
            break;
        }

        case ControlKind::link:
        {
            auto& link = dynamic_cast<bk::ui::Button&> (*control.component);
            setUpButton (link, [this] (juce::Graphics& g, bk::ui::Button& b) { paintLink (g, b); }, toggle);
            link.isOn = [&view] { return isOn (view); };
            link.stateText = [&view, offText, onText] { return isOn (view) ? onText : offText; };
            break;
        }

        case ControlKind::style:
        {
            auto& style = dynamic_cast<bk::ui::Button&> (*control.component);
            const auto last = (int) row.spec->choices.size() - 1;
            setUpButton (style, [this] (juce::Graphics& g, bk::ui::Button& b) { paintStyle (g, b); },
                         [&view, last]
                         {
                             const auto index = styleIndex (view);
                             view.setPlainValue ((float) (index >= last ? 0 : index + 1));
                         });
            style.stateText = [&view, spec = row.spec, last] { return juce::String (spec->choices[(size_t) juce::jlimit (0, last, styleIndex (view))]); };
            break;
        }

        case ControlKind::time:
        {
            auto& time = dynamic_cast<TimeKnob&> (*control.component);
            const juce::String unit (row.spec->unit);
            const auto syncTitle = title + " Sync";
            auto& sync = time.timeParameter->sync;

            time.sliderPaint = [this, &time, &row, title, unit] (juce::Graphics& g, bk::ui::Slider& knob)
            {
                // The note-division knob is the one shown while the time is synced.
                paintKnob (g, knob, title, unit, isControlEnabled (row), 0, &knob == &time.beatSlider);
            };
            time.buttonPaint = [this] (juce::Graphics& g, bk::ui::Button& b, bool synced) { paintLed (g, b, synced); };
            time.buttonBounds = [] (juce::Rectangle<int> knob) { return lightBounds (knob); };
            time.syncButton.onClick = undoable (syncTitle, [&time] { time.toggle(); });
            time.syncButton.isOn = [&sync] { return isOn (sync); };
            time.syncButton.stateText = [&sync, offText, onText] { return isOn (sync) ? onText : offText; };
            time.syncButton.tooltip = [&sync, syncTitle, help]
            {
                return syncTitle + ": " + (isOn (sync) ? "on" : "off") + "\n" + help;
            };
            setUpParameterControl (time.syncButton, findHostParameter (sync), syncTitle);
            setAnimation (time.millisecondsSlider.animator);
            for (auto* knob : { &time.millisecondsSlider, &time.beatSlider })
                setUpParameterControl (*knob, knob->hostParameter, title);
            // Every whole millisecond of the free range is one key step away.
            time.millisecondsSlider.keyStep = 1.0f;
            addAndMakeVisible (time);
            break;
        }

        case ControlKind::reel:
        {
            auto& reel = dynamic_cast<bk::ui::Slider&> (*control.component);
            const auto index = row.place == Place::leftReel ? 0 : 1;
            reel.onPaint = [this, index] (juce::Graphics& g, bk::ui::Slider& slider) { paintReel (g, slider, index); };
            setAnimation (reel.animator);
            setUpParameterControl (reel, reel.hostParameter, title);
            reel.tooltip = [&reel, title, help] { return title + ": " + reel.getValueText() + "\n" + help; };
            addAndMakeVisible (reel);
            break;
        }
    }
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
    auto& tape = processor->tapeParameters;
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
        processor->tapeParameters.speed.channels[0].setPlainValue (pendingSpeed.load());
}

void VendrelAudioProcessorEditor::timerCallback()
{
    feedDisplayWhileShown();
    applyPendingChanges();
    advanceReels();
    repaintWhatChanged();
}

void VendrelAudioProcessorEditor::feedDisplayWhileShown()
{
    // A window that is hidden or minimised shows no spectrum: the chain stops
    // feeding the analysis and its worker parks until the window shows again.
    // Before the host gives the editor a window there is nothing to go by, and
    // the analysis runs as opened.
    const auto shown = getPeer() == nullptr || isShowing();

    if (shown != displayFed)
    {
        displayFed = shown;
        processor->display.setViewOpen (shown);
    }
}

VendrelAudioProcessorEditor::Seen VendrelAudioProcessorEditor::see()
{
    auto& tape = processor->tapeParameters;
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
        seen.reelTexts[i] = getReelText (i);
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
    auto& speed = processor->tapeParameters.speed;

    // At full speed a reel turns once in a hundred ticks.
    constexpr float turnsPerTickAtFullSpeed = 0.01f;

    const auto advance = [] (float& phase, const bk::AudioParameter& parameter)
    {
        phase += turnsPerTickAtFullSpeed * parameter.getParameter().getValue();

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
            for (const auto& control : controls)
                if (params::contains (params::delay, *control.row->spec))
                    control.component->repaint();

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
juce::Rectangle<int> VendrelAudioProcessorEditor::getDeckArea() const
{
    const auto topBarHeight = topBar.getHeight();
    const auto knobRowHeight = juce::jmin (getHeight() - topBarHeight, topBarHeight);

    return { deckMargin, topBarHeight + deckMargin, juce::jmax (getWidth() - 2 * deckMargin, 0),
             juce::jmax (getHeight() - topBarHeight - knobRowHeight - 2 * deckMargin, 0) };
}

void VendrelAudioProcessorEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    const auto topBarHeight = juce::jmin (height, topBarMaxHeight);
    topBar.setBounds (0, 0, width, topBarHeight);

    const auto knobRowHeight = juce::jmin (height - topBarHeight, topBarHeight);
    const auto knobRowTop = height - knobRowHeight;
    const auto knobSlots = (int) std::count_if (controls.begin(), controls.end(), [] (const Control& control)
    {
        return control.row->place == Place::slot || control.row->place == Place::narrowSlot;
    });
    const auto knobWidth = knobSlots > 0 ? (int) (width / (double) knobSlots) : 0;

    const auto deckArea = getDeckArea();
    const auto deckWidth = deckArea.getWidth();
    const auto deckHeight = deckArea.getHeight();
    const auto deckTop = deckArea.getY();

    const auto displaySide = deckWidth / displaySideFraction;
    const auto aboveBand = juce::jmax (deckHeight - (int) ((deckHeight + bk::ui::deck::bandHeight) * 0.5), 0);
    display.setBounds (deckMargin + displaySide, deckTop + displayGap, juce::jmax (deckWidth - 2 * displaySide, 0),
                       juce::jmax (aboveBand - displayGap, 0));

    const auto slotWidth = (int) (deckWidth * bk::ui::deck::slotWidthProportion);
    const auto slotLeft = deckMargin + (deckWidth - slotWidth) / 2;
    const auto slotTop = deckTop + (deckHeight - (int) bk::ui::deck::slotHeight) / 2;
    const auto halfDeck = deckWidth / 2;
    const auto reelTop = deckTop + (deckHeight - reelSize) / 2;
    const auto styleLeft = deckMargin + styleInset;

    // The knob row is filled from the left in table order.
    auto widthLeft = width;

    for (auto& control : controls)
    {
        auto& component = *control.component;
        auto knobSpan = widthLeft;

        switch (control.row->place)
        {
            case Place::slot:         knobSpan = knobWidth; break;
            case Place::narrowSlot:   knobSpan = knobWidth - ghostNarrowing; break;
            case Place::strip:        break;

            case Place::onKnob:
                if (control.underneath != nullptr)
                    component.setBounds (lightBounds (control.underneath->getBounds()));
                continue;

            case Place::styleBand:
                component.setBounds (styleLeft, slotTop + styleDrop, slotLeft - styleLeft - styleInset, styleHeight);
                continue;

            case Place::leftReel:
                component.setBounds (deckMargin + (halfDeck - reelSize) / 2 + reelTowardsMiddle, reelTop, reelSize, reelSize);
                continue;

            case Place::rightReel:
                component.setBounds (deckMargin + halfDeck + (deckWidth - halfDeck - reelSize) / 2 - reelTowardsMiddle, reelTop,
                                     reelSize, reelSize);
                continue;

            case Place::betweenReels:
                component.setBounds (slotLeft + (slotWidth - linkSize) / 2, slotTop + linkDrop, linkSize, linkSize);
                continue;
        }

        knobSpan = juce::jmin (widthLeft, knobSpan);
        component.setBounds (width - widthLeft, knobRowTop, knobSpan, knobRowHeight);
        widthLeft -= knobSpan;
    }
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
    g.fillAll (juce::Colours::black);
    bk::ui::deck::paint (g, getDeckArea().toFloat(), getTheme());
}

juce::String VendrelAudioProcessorEditor::getReelText (int reel) const
{
    // Linked reels both show the left speed, which follows the right one.
    auto& speed = processor->tapeParameters.speed;
    const auto& shown = isOn (speed.link) ? speed.channels[0] : speed.channels[(size_t) reel];
    return bk::ui::formatKnobValue (hostValue (shown), "%");
}

juce::Colour VendrelAudioProcessorEditor::getLightBackground (const bk::ui::Button& light) const
{
    const bk::ui::Slider* knob = nullptr;
    auto enabled = true;

    for (const auto& control : controls)
    {
        auto* time = dynamic_cast<const TimeKnob*> (control.component.get());
        const auto* under = time != nullptr && &light == &time->syncButton ? control.component.get()
                          : control.component.get() == &light ? control.underneath : nullptr;

        if (under == nullptr)
            continue;

        // A time's light sits on whichever of its knobs is shown.
        if (auto* underTime = dynamic_cast<const TimeKnob*> (under))
            knob = underTime->beatSlider.isVisible() ? &underTime->beatSlider : &underTime->millisecondsSlider;
        else
            knob = dynamic_cast<const bk::ui::Slider*> (under);

        for (const auto& other : controls)
            if (other.component.get() == under)
                enabled = isControlEnabled (*other.row);

        break;
    }

    if (knob == nullptr)
        return juce::Colours::black;

    // The light sits on the knob's background or on its level bar.
    const auto colours = bk::ui::getKnobColours (*knob, getTheme(), enabled);
    const auto centreY = (float) (light.getScreenBounds().getCentreY() - knob->getScreenY());
    const auto barTop = (float) knob->getHeight() * (1.0f - colours.proportion);
    return centreY >= barTop ? colours.bar : colours.background;
}

void VendrelAudioProcessorEditor::paintKnob (juce::Graphics& g, bk::ui::Slider& knob, const juce::String& name,
                                             const juce::String& unit, bool enabled, int extraWidth, bool synced,
                                             const bk::ui::Slider* neighbour)
{
    bk::ui::paintKnob (g, knob, getTheme(), { name, unit, enabled, extraWidth, synced, neighbour });
}

void VendrelAudioProcessorEditor::paintLed (juce::Graphics& g, bk::ui::Button& button, bool lit)
{
    bk::ui::paintLight (g, button.getLocalBounds().toFloat(), lit, getLightBackground (button), getTheme(),
                        button.animator.value);
}

void VendrelAudioProcessorEditor::paintLink (juce::Graphics& g, bk::ui::Button& button)
{
    bk::ui::paintLinkLetter (g, button.getLocalBounds().toFloat(), isOn (processor->tapeParameters.speed.link),
                             getTheme(), button.animator.value);
}

void VendrelAudioProcessorEditor::paintStyle (juce::Graphics& g, bk::ui::Button& button)
{
    bk::ui::paintStyleLetter (g, button.getLocalBounds().toFloat(), styleIndex (processor->tapeParameters.style),
                              getTheme(), button.animator.value);
}

void VendrelAudioProcessorEditor::paintReel (juce::Graphics& g, bk::ui::Slider& reel, int index)
{
    bk::ui::paintReel (g, reel.getLocalBounds().toFloat(), getTheme(), reelPhase[(size_t) index], getReelText (index),
                       reel.animator.value);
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

    valueEditor.setBounds (getValueEditorBounds (control));
    valueEditor.open (parameter.getCurrentValueAsText());
}

juce::Rectangle<int> VendrelAudioProcessorEditor::getValueEditorBounds (juce::Component& control) const
{
    // Just above the control, so that it stays in sight (the knob row is at
    // the bottom); below it where that leaves no room, over it as a last resort.
    constexpr int minimumWidth = 96, fieldHeight = 30, gap = 2;

    const auto area = getLocalArea (&control, control.getLocalBounds());
    const auto editorArea = getLocalBounds();
    const auto field = juce::Rectangle<int> (juce::jmax (area.getWidth(), minimumWidth), fieldHeight)
                           .withCentre (area.getCentre());

    if (area.getY() - gap - fieldHeight >= 0)
        return field.withY (area.getY() - gap - fieldHeight).constrainedWithin (editorArea);

    if (area.getBottom() + gap + fieldHeight <= editorArea.getBottom())
        return field.withY (area.getBottom() + gap).constrainedWithin (editorArea);

    return field.constrainedWithin (editorArea);
}

void VendrelAudioProcessorEditor::closeValueEditor (bool apply)
{
    valueEditor.close (apply);
}

void VendrelAudioProcessorEditor::valueEditorClosed (bool apply)
{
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

    // Return and Escape leave the keys with the editor; a click elsewhere
    // has already given them to what was clicked.
    if (isShowing() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
        grabKeyboardFocus();
}

//==============================================================================
std::vector<juce::Component*> VendrelAudioProcessorEditor::getFocusOrder()
{
    auto& presets = topBar.presetsMenu;
    std::vector<juce::Component*> order { &topBar.logoButton, &presets.menuButton, &presets.previousButton,
                                          &presets.randomButton, &presets.nextButton };

    for (const auto& control : controls)
    {
        if (auto* time = dynamic_cast<TimeKnob*> (control.component.get()))
        {
            // The knob shown, then its sync light.
            order.push_back (time->beatSlider.isVisible() ? static_cast<juce::Component*> (&time->beatSlider)
                                                          : static_cast<juce::Component*> (&time->millisecondsSlider));
            order.push_back (&time->syncButton);
        }
        else
        {
            order.push_back (control.component.get());
        }
    }

    return order;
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
