// The editor's controls as a musician uses them, in-process: the mouse (fine
// drag, right button, Ctrl-click), the keys, the right-click menu, undo,
// tooltips and screen-reader handlers.

#include "support/EditorFixture.h"
#include "support/PresetFolders.h"

#include "core/PresetFiles.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using namespace vendrel::test;

juce::MouseEvent dragEvent (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> from, juce::Point<float> to)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), to, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, now, from, now, 1, false };
}

/** A vertical drag over a knob's slider by `pixels` upwards, with `mods` held. */
void drag (bk::ui::Slider& knob, float pixels, juce::ModifierKeys mods)
{
    auto& s = knob.slider;
    const juce::Point<float> from (10.0f, 30.0f), to (10.0f, 30.0f - pixels);
    s.mouseDown (makeMouseEvent (s, mods, from));
    s.mouseDrag (dragEvent (s, mods, from, to));
    s.mouseUp (makeMouseEvent (s, mods, to));
}

const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

class EditorControls : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        editor->showPopup = [] (juce::PopupMenu, juce::Component&) {};   // no real menus without a display
    }

    float drive() const { return rawValue (params::tapeDrive.id); }

    bool press (juce::Component& c, int key, juce::ModifierKeys mods = {})
    {
        return c.keyPressed (juce::KeyPress (key, mods, 0));
    }

    /** Picks the item called `text` from `menu` as a click would. */
    static bool pick (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }
        return false;
    }

    juce::RangedAudioParameter& host (const char* id) { return *processor->parameterState.getParameter (id); }
};

//==============================================================================
struct DragCase { const char* name; juce::ModifierKeys mods; float pixels; float expectedChange; };

class KnobDrag : public EditorControls, public ::testing::WithParamInterface<DragCase> {};

TEST_P (KnobDrag, MovesByTheRightAmount)
{
    const auto& row = GetParam();
    setParameter (params::tapeDrive.id, 50.0f);
    dispatchPendingMessages();

    drag (editor->drive, row.pixels, row.mods);
    EXPECT_NEAR (drive(), 50.0f + row.expectedChange, 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Mouse, KnobDrag, ::testing::Values (
    // 250 pixels cover the range (100 %); Shift makes it ten times finer.
    DragCase { "Plain", leftButton, 25.0f, 10.0f },
    DragCase { "PlainDown", leftButton, -25.0f, -10.0f },
    DragCase { "ShiftIsTenTimesFiner", shiftLeft, 25.0f, 1.0f },
    DragCase { "RightButtonNeverMoves", rightButton, 25.0f, 0.0f },
    DragCase { "CtrlClickResetsAndDoesNotDrag", ctrlLeftButton, 25.0f, 10.0f - 50.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorControls, PressingShiftMidDragSlowsDownWithoutAJump)
{
    setParameter (params::tapeDrive.id, 50.0f);
    dispatchPendingMessages();
    auto& s = editor->drive.slider;
    const juce::Point<float> start (10.0f, 100.0f);

    s.mouseDown (makeMouseEvent (s, leftButton, start));
    s.mouseDrag (dragEvent (s, leftButton, start, { 10.0f, 75.0f }));     // +10 %
    EXPECT_NEAR (drive(), 60.0f, 0.05f);
    s.mouseDrag (dragEvent (s, shiftLeft, start, { 10.0f, 75.0f }));      // Shift pressed: no jump
    EXPECT_NEAR (drive(), 60.0f, 0.05f);
    s.mouseDrag (dragEvent (s, shiftLeft, start, { 10.0f, 25.0f }));      // 50 pixels fine: +2 %
    s.mouseUp (makeMouseEvent (s, shiftLeft, { 10.0f, 25.0f }));
    EXPECT_NEAR (drive(), 62.0f, 0.05f);
}

TEST_F (EditorControls, RightPressOpensTheMenuOfThatParameter)
{
    std::vector<juce::String> shownFor;
    editor->showPopup = [&] (juce::PopupMenu menu, juce::Component& control)
    {
        shownFor.push_back (control.getTitle());
        EXPECT_TRUE (pick (menu, "Reset to default") || menu.getNumItems() == 0);
    };

    setParameter (params::tapeDrive.id, 70.0f);
    setParameter (params::tapeFuzzSmooth.id, 0.0f);
    setParameter (params::tapeSpeed0.id, 80.0f);
    dispatchPendingMessages();

    editor->drive.slider.mouseDown (makeMouseEvent (editor->drive.slider, rightButton));
    editor->fuzzSmoothLight.mouseDown (makeMouseEvent (editor->fuzzSmoothLight, rightButton));
    editor->leftReel.slider.mouseDown (makeMouseEvent (editor->leftReel.slider, rightButton));

    EXPECT_EQ (shownFor, (std::vector<juce::String> { "Drive", "Fuzz Smooth", "Left Speed" }));
    EXPECT_FLOAT_EQ (drive(), 10.0f);
    EXPECT_EQ (rawValue (params::tapeFuzzSmooth.id), 1.0f);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), host (params::tapeSpeed0.id).convertFrom0to1 (host (params::tapeSpeed0.id).getDefaultValue()));
}

//==============================================================================
struct TypedCase { const char* name; const char* id; const char* text; float expected; };

class TypedValue : public EditorControls, public ::testing::WithParamInterface<TypedCase> {};

TEST_P (TypedValue, UsesTheHostParserAndIgnoresWhatItCannotRead)
{
    const auto& row = GetParam();
    auto& parameter = host (row.id);
    juce::Component* control = &editor->drive;

    pick (editor->buildParameterMenu (parameter, *control), "Type a value...");
    ASSERT_TRUE (editor->valueEditor.isVisible());
    EXPECT_EQ (editor->valueEditor.getText(), parameter.getCurrentValueAsText());
    EXPECT_EQ (editor->valueEditor.getHighlightedRegion(), juce::Range<int> (0, editor->valueEditor.getText().length()));

    editor->valueEditor.insertTextAtCaret (row.text);   // typing replaces the selected value
    EXPECT_EQ (editor->valueEditor.getText(), juce::String (row.text));
    editor->valueEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchPendingMessages();   // the field reports Return asynchronously

    EXPECT_FALSE (editor->valueEditor.isVisible());
    EXPECT_NEAR (rawValue (row.id), row.expected, 0.001f);
}

INSTANTIATE_TEST_SUITE_P (Texts, TypedValue, ::testing::Values (
    TypedCase { "PlainNumber", params::tapeDrive.id, "33", 33.0f },
    TypedCase { "CommaDecimalAndUnit", params::tapeDrive.id, " 42,5 % ", 42.5f },
    TypedCase { "ClampedToTheRange", params::tapeDrive.id, "250", 100.0f },
    TypedCase { "WordsChangeNothing", params::tapeDrive.id, "loud", 10.0f },
    TypedCase { "AnotherUnitChangesNothing", params::tapeDrive.id, "12 dB", 10.0f },
    TypedCase { "EmptyChangesNothing", params::tapeDrive.id, "", 10.0f },
    TypedCase { "DecibelsNegative", params::tapeFuzz.id, "-40dB", -40.0f },
    TypedCase { "Milliseconds", params::delayTimeMs.id, "250 ms", 250.0f },
    TypedCase { "SwitchOff", params::tapeFuzzSmooth.id, "off", 0.0f },
    TypedCase { "SwitchNonsense", params::tapeFuzzSmooth.id, "maybe", 1.0f },
    TypedCase { "ChoiceByName", params::tapeStyle.id, "C", 2.0f },
    TypedCase { "ChoiceUnknown", params::tapeStyle.id, "E", 0.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorControls, TheValueFieldOpensInTheWindowBesideItsControl)
{
    // Every control with a menu: the field leaves it in sight.
    const std::vector<std::pair<juce::Component*, const char*>> controls {
        { &editor->drive, params::tapeDrive.id }, { &editor->length.millisecondsSlider, params::delayTimeMs.id },
        { &editor->mix, params::delayMixAmount.id }, { &editor->fuzzSmoothLight, params::tapeFuzzSmooth.id },
        { &editor->leftReel, params::tapeSpeed0.id }, { &editor->rightReel, params::tapeSpeed1.id },
        { &editor->linkButton, params::tapeSpeedLink.id }, { &editor->styleButton, params::tapeStyle.id } };

    for (const auto& [control, id] : controls)
    {
        pick (editor->buildParameterMenu (host (id), *control), "Type a value...");
        ASSERT_TRUE (editor->valueEditor.isOpen()) << id;
        const auto field = editor->valueEditor.getBounds();
        const auto area = editor->getLocalArea (control, control->getLocalBounds());
        EXPECT_TRUE (editor->getLocalBounds().contains (field)) << id << " " << field.toString();
        EXPECT_FALSE (field.intersects (area)) << id << " " << field.toString() << " over " << area.toString();
        EXPECT_GE (field.getWidth(), 96) << id;
        editor->closeValueEditor (false);
    }
}

TEST_F (EditorControls, EscapeLeavesTheValueAsItWas)
{
    pick (editor->buildParameterMenu (host (params::tapeDrive.id), editor->drive), "Type a value...");
    editor->valueEditor.setText ("77", false);
    editor->valueEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    dispatchPendingMessages();
    EXPECT_FALSE (editor->valueEditor.isVisible());
    EXPECT_FLOAT_EQ (drive(), 10.0f);
}

//==============================================================================
struct KeyCase { const char* name; int key; float expected; };

class KnobKeys : public EditorControls, public ::testing::WithParamInterface<KeyCase> {};

TEST_P (KnobKeys, StepJumpAndGoToTheEnds)
{
    setParameter (params::tapeDrive.id, 50.0f);
    dispatchPendingMessages();
    EXPECT_TRUE (press (editor->drive, GetParam().key));
    EXPECT_NEAR (drive(), GetParam().expected, 0.001f);
}

INSTANTIATE_TEST_SUITE_P (Keys, KnobKeys, ::testing::Values (
    KeyCase { "Up", juce::KeyPress::upKey, 51.0f },
    KeyCase { "Right", juce::KeyPress::rightKey, 51.0f },
    KeyCase { "Down", juce::KeyPress::downKey, 49.0f },
    KeyCase { "Left", juce::KeyPress::leftKey, 49.0f },
    KeyCase { "PageUp", juce::KeyPress::pageUpKey, 60.0f },
    KeyCase { "PageDown", juce::KeyPress::pageDownKey, 40.0f },
    KeyCase { "Home", juce::KeyPress::homeKey, 0.0f },
    KeyCase { "End", juce::KeyPress::endKey, 100.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorControls, EveryWholeMillisecondOfTheFreeLengthIsReachable)
{
    setParameter (params::delayTimeSync.id, 0.0f);
    setParameter (params::delayTimeMs.id, 0.0f);
    dispatchPendingMessages();
    auto& knob = editor->length.millisecondsSlider;

    for (int ms = 1; ms <= 1000; ++ms)
    {
        press (knob, juce::KeyPress::upKey);
        ASSERT_FLOAT_EQ (rawValue (params::delayTimeMs.id), (float) ms);
    }

    // From an odd value the next step lands on the whole millisecond grid.
    setParameter (params::delayTimeMs.id, 123.4f);
    dispatchPendingMessages();
    press (knob, juce::KeyPress::downKey);
    EXPECT_FLOAT_EQ (rawValue (params::delayTimeMs.id), 122.0f);

    // A fine drag moves by 0.4 ms per pixel.
    setParameter (params::delayTimeMs.id, 500.0f);
    dispatchPendingMessages();
    drag (knob, 5.0f, shiftLeft);
    EXPECT_NEAR (rawValue (params::delayTimeMs.id), 502.0f, 0.01f);
}

TEST_F (EditorControls, SpaceAndReturnToggleLightsAndButtons)
{
    EXPECT_EQ (rawValue (params::tapeFuzzSmooth.id), 1.0f);
    EXPECT_TRUE (press (editor->fuzzSmoothLight, juce::KeyPress::spaceKey));
    EXPECT_EQ (rawValue (params::tapeFuzzSmooth.id), 0.0f);
    EXPECT_TRUE (press (editor->mixLight, juce::KeyPress::returnKey));
    EXPECT_EQ (rawValue (params::delayMixEnabled.id), 0.0f);
    EXPECT_TRUE (press (editor->styleButton, juce::KeyPress::spaceKey));
    EXPECT_EQ (rawValue (params::tapeStyle.id), 1.0f);
    EXPECT_FALSE (press (editor->drive, juce::KeyPress::spaceKey));   // a knob has nothing to toggle
}

TEST_F (EditorControls, TabOrderFollowsTheWindowTopToBottomLeftToRight)
{
    const auto order = editor->getFocusOrder();
    ASSERT_EQ (order.size(), 19u);

    // Visual order: rows from the top; within a row from the left.
    for (size_t i = 1; i < order.size(); ++i)
    {
        const auto a = editor->getLocalArea (order[i - 1], order[i - 1]->getLocalBounds());
        const auto b = editor->getLocalArea (order[i], order[i]->getLocalBounds());
        const auto sameRow = a.getBottom() > b.getY() && b.getBottom() > a.getY();
        EXPECT_TRUE (sameRow ? a.getX() <= b.getX() : a.getY() < b.getY())
            << order[i - 1]->getTitle() << " before " << order[i]->getTitle();
    }

    for (auto* c : order)
    {
        EXPECT_TRUE (c->getWantsKeyboardFocus()) << c->getTitle();
        EXPECT_FALSE (c->getTitle().isEmpty());
    }
}

//==============================================================================
// The editor builds its controls from one table: each row gives one control
// (a time two: its knob and its sync light), bound to the row's parameter,
// named by its label and reached by Tab in the table's order.
TEST_F (EditorControls, EachRowOfTheControlTableBuildsOneBoundNamedControlInFocusOrder)
{
    using Editor = VendrelAudioProcessorEditor;
    const auto order = editor->getFocusOrder();
    size_t next = 5;   // after the top bar's logo and four preset buttons

    const auto values = [this]
    {
        std::vector<float> all;
        for (const auto* spec : params::all)
            all.push_back (rawValue (spec->id));
        return all;
    };

    // A click changes `changed` (and, for a time's sync, how it is shown), as one undo step.
    const auto expectClickChangesOnly = [&] (bk::ui::Button& button, const bk::ParameterSpec& changed)
    {
        processor->undoManager.clearUndoHistory();
        const auto before = values();
        button.press();
        const auto after = values();

        for (size_t i = 0; i < params::all.size(); ++i)
        {
            if (params::all[i] == &changed)
                EXPECT_NE (after[i], before[i]) << params::all[i]->id;
            else if (&changed != &params::delayTimeSync || params::all[i] != &params::delayTimeBt)
                EXPECT_EQ (after[i], before[i]) << params::all[i]->id;
        }

        processor->undoManager.undo();
        EXPECT_EQ (values(), before);
        EXPECT_FALSE (processor->undoManager.canUndo());
    };

    for (const auto& row : Editor::getControlTable())
    {
        SCOPED_TRACE (row.label);
        auto* control = editor->findControl (*row.spec);
        ASSERT_NE (control, nullptr);

        if (auto* time = dynamic_cast<Editor::TimeKnob*> (control))
        {
            ASSERT_FALSE (time->beatSlider.isVisible());
            control = &time->millisecondsSlider;
            ASSERT_LT (next + 1, order.size());
            EXPECT_EQ (order[next + 1], &time->syncButton);
            EXPECT_EQ (time->syncButton.getTitle(), juce::String (row.label) + " Sync");
            expectClickChangesOnly (time->syncButton, params::delayTimeSync);
        }

        ASSERT_LT (next, order.size());
        EXPECT_EQ (order[next], control);
        next += row.kind == Editor::ControlKind::time ? 2 : 1;
        EXPECT_EQ (control->getTitle(), row.label);

        if (auto* knob = dynamic_cast<bk::ui::Slider*> (control))
        {
            ASSERT_NE (knob->hostParameter, nullptr);
            EXPECT_EQ (knob->hostParameter->getParameterID(), row.spec->id);
        }
        else
        {
            auto* button = dynamic_cast<bk::ui::Button*> (control);
            ASSERT_NE (button, nullptr);
            expectClickChangesOnly (*button, *row.spec);
        }
    }

    EXPECT_EQ (next, order.size());
}

TEST_F (EditorControls, EveryHostParameterHasOneControlOrIsInTheLogoMenu)
{
    std::map<juce::String, int> controls;

    for (const auto& row : VendrelAudioProcessorEditor::getControlTable())
    {
        if (auto* time = dynamic_cast<VendrelAudioProcessorEditor::TimeKnob*> (editor->findControl (*row.spec)))
        {
            for (const auto* knob : { &time->millisecondsSlider, &time->beatSlider })
                ++controls[knob->hostParameter->getParameterID()];

            ++controls[time->timeParameter->sync.id];
        }
        else
        {
            ++controls[row.spec->id];
        }
    }

    for (const auto* setting : editor->topBar.menuSettings)
        ++controls[setting->getParameterID()];

    EXPECT_EQ (controls.size(), params::all.size());

    for (const auto* spec : params::all)
        EXPECT_EQ (controls[spec->id], 1) << spec->id;
}

//==============================================================================
TEST_F (EditorControls, UndoBringsBackATweakAfterAPresetLoadAndHostAutomationIsNotRecorded)
{
    TemporaryPresetFolders folders;
    auto& undo = processor->undoManager;
    undo.clearUndoHistory();

    setParameter (params::tapeDrive.id, 80.0f);
    auto preset = bk::presets::presetsFolder (true).getChildFile ("Loud.preset");
    ASSERT_TRUE (bk::presets::writePresetFile (preset, processor->getState (false)));
    setParameter (params::tapeDrive.id, 10.0f);   // host automation: not recorded
    dispatchPendingMessages();
    EXPECT_FALSE (undo.canUndo());

    press (editor->drive, juce::KeyPress::pageUpKey);   // the tweak: 20 %
    editor->topBar.presetsMenu.loadPreset (preset);      // the load: 80 %
    EXPECT_FLOAT_EQ (drive(), 80.0f);

    ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FLOAT_EQ (drive(), 20.0f);
    EXPECT_EQ (processor->attributes[bk::ids::preset].toString(), "");

    editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_FLOAT_EQ (drive(), 10.0f);
    EXPECT_FALSE (undo.canUndo());

    editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_FLOAT_EQ (drive(), 80.0f);
    EXPECT_EQ (processor->attributes[bk::ids::preset].toString(), preset.getFullPathName());
    EXPECT_FALSE ((bool) processor->attributes[bk::ids::dirty]);
}

TEST_F (EditorControls, LightClicksAndMenuResetsAreUndoneOneByOne)
{
    processor->undoManager.clearUndoHistory();
    editor->mixLight.mouseDown (makeMouseEvent (editor->mixLight, leftButton));
    setParameter (params::tapeWarble.id, 60.0f);
    dispatchPendingMessages();
    pick (editor->buildParameterMenu (host (params::tapeWarble.id), editor->warble), "Reset to default");
    EXPECT_EQ (rawValue (params::delayMixEnabled.id), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (params::tapeWarble.id), 1.0f);

    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (rawValue (params::tapeWarble.id), 60.0f);
    EXPECT_EQ (rawValue (params::delayMixEnabled.id), 0.0f);
    processor->undoManager.undo();
    EXPECT_EQ (rawValue (params::delayMixEnabled.id), 1.0f);
}

//==============================================================================
TEST_F (EditorControls, TooltipsNameTheControlAndItsValue)
{
    setParameter (params::tapeDrive.id, 10.0f);
    setParameter (params::delayMixAmount.id, 50.0f);
    dispatchPendingMessages();

    EXPECT_EQ (editor->drive.slider.getTooltip(), "Drive 10.0 %");
    EXPECT_EQ (editor->mix.slider.getTooltip(), "Mix 50.0 %");
    EXPECT_TRUE (editor->leftReel.slider.getTooltip().startsWith ("Left Speed: ")) << editor->leftReel.slider.getTooltip();
    EXPECT_TRUE (editor->fuzzSmoothLight.getTooltip().startsWith ("Fuzz Smooth: On\n")) << editor->fuzzSmoothLight.getTooltip();
    EXPECT_TRUE (editor->linkButton.getTooltip().contains ("both reels")) << editor->linkButton.getTooltip();
    EXPECT_TRUE (editor->styleButton.getTooltip().startsWith ("Tape Style: A\n")) << editor->styleButton.getTooltip();

    for (auto* c : editor->getFocusOrder())
    {
        auto* client = dynamic_cast<juce::TooltipClient*> (c);
        if (auto* knob = dynamic_cast<bk::ui::Slider*> (c))
            client = &knob->slider;
        ASSERT_NE (client, nullptr) << c->getTitle();
        EXPECT_FALSE (client->getTooltip().isEmpty()) << c->getTitle();
    }
}

TEST_F (EditorControls, HoveringTheMixStripShowsItsValueOnTheGhostKnob)
{
    setParameter (params::delayMixAmount.id, 50.0f);
    dispatchPendingMessages();
    const auto area = editor->ghost.getBounds();
    const auto idle = snapshot();
    editor->mix.animator.value = 1.0f;
    const auto hovered = snapshot();

    // The Ghost knob's text changes although the mouse is only over the strip.
    EXPECT_GT (countPixels (hovered, area, [&] (juce::Colour) { return true; }), 0);
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += idle.getPixelAt (x, y) != hovered.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 50);
}

//==============================================================================
TEST_F (EditorControls, EveryControlHasAnAccessibilityHandlerWithTitleRoleAndValue)
{
    setParameter (params::tapeDrive.id, 10.0f);
    dispatchPendingMessages();

    // Without a window the framework hands out no handlers: each control's own is made here.
    std::vector<std::unique_ptr<juce::AccessibilityHandler>> handlers;
    const auto handlerOf = [&handlers] (juce::Component* c) -> juce::AccessibilityHandler*
    {
        if (auto* knob = dynamic_cast<bk::ui::Slider*> (c))
            handlers.push_back (knob->createAccessibilityHandler());
        else if (auto* button = dynamic_cast<bk::ui::Button*> (c))
            handlers.push_back (button->createAccessibilityHandler());
        else
            return nullptr;
        return handlers.back().get();
    };

    for (auto* c : editor->getFocusOrder())
    {
        SCOPED_TRACE (c->getTitle().toStdString());
        auto* handler = handlerOf (c);
        ASSERT_NE (handler, nullptr);
        EXPECT_FALSE (handler->getTitle().isEmpty());
        const auto role = handler->getRole();
        EXPECT_TRUE (role == juce::AccessibilityRole::slider || role == juce::AccessibilityRole::button
                     || role == juce::AccessibilityRole::toggleButton);
        EXPECT_NE (handler->getValueInterface(), nullptr);
    }

    auto* drive = handlerOf (&editor->drive);
    EXPECT_EQ (drive->getTitle() + ", " + drive->getValueInterface()->getCurrentValueAsString(), "Drive, 10.0 %");

    // A screen reader sets the value and presses a switch.
    drive->getValueInterface()->setValue (42.0);
    EXPECT_FLOAT_EQ (rawValue (params::tapeDrive.id), 42.0f);
    auto* light = handlerOf (&editor->fuzzSmoothLight);
    EXPECT_EQ (light->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_FALSE (light->getCurrentState().isChecked());
    ASSERT_TRUE (light->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (rawValue (params::tapeFuzzSmooth.id), 0.0f);
    EXPECT_TRUE (light->getCurrentState().isChecked());
}

} // namespace
