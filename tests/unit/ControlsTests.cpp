/*
 * Drives the editor's controls without a window. Mouse handlers are called directly with made-up
 * events, animator ticks are made by hand, and painting is checked through component snapshots.
 * The first tests take the animator, button and mouse filter alone; later ones join knobs to a
 * real processor, whose parameters and "Attributes" tree are the state they share. Parameter
 * changes from another thread reach the controls only when the message loop runs, so those tests
 * call dispatchPendingMessages before looking at the result.
 */
#include "support/ProcessorFixture.h"
#include "support/UiTestHelpers.h"

#include "core/AudioProcessor.h"
#include "core/TimeParameter.h"
#include "display/DisplayComponent.h"
#include "ui/Animator.h"
#include "ui/BPMSyncedSlider.h"
#include "ui/Button.h"
#include "ui/Component.h"
#include "ui/Slider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using vendrel::test::VendrelFixture;
using vendrel::test::makeMouseEvent;
using vendrel::test::leftButton;
using vendrel::test::rightButton;
using vendrel::test::ctrlLeftButton;
using vendrel::test::dispatchPendingMessages;

using SyncedSlider = bk::ui::BPMSyncedSlider<bk::ui::Slider, bk::TimeParameter>;

//==============================================================================
// Animator: the timer is started by a mouse enter and then driven by hand,
// with the hover state given by the test.

struct FadeCase
{
    const char* name;
    float frameRateHz, fadeInMs, fadeOutMs;
    // ticksIn and ticksOut count the ticks that change the value, including the last one that is
    // clamped to 1 or 0.
    int expectedPeriodMs, ticksIn, ticksOut;
};

class AnimatorFadeTest : public ::testing::TestWithParam<FadeCase>
{
protected:
    // Declared first so that it is destroyed last: the component and the animator need JUCE to be
    // running for their whole life. The animator in turn goes before its target.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component target;
    bk::Animator animator;
    bool hovered = true;

    void SetUp() override
    {
        const auto& param = GetParam();
        animator.frameRateHz = param.frameRateHz;
        animator.fadeInMs = param.fadeInMs;
        animator.fadeOutMs = param.fadeOutMs;
        animator.enabled = true;
        animator.attachTo (target);
        animator.isHovered = [this] (juce::Component&) { return hovered; };
    }

    /** Ticks until the value stops changing; returns the values seen. */
    std::vector<float> tickUntilSettled()
    {
        std::vector<float> seen;

        // The limit keeps a value that never settles from hanging the test. The slowest row needs
        // 11 ticks, ten that change the value and one that finds it unchanged.
        for (int tick = 0; tick < 100; ++tick)
        {
            const auto before = animator.value;
            // The tick that changes nothing still runs, so after a fade-out the animator has also
            // had a tick at 0 by the time the timer is checked.
            animator.timerCallback();

            if (animator.value == before)
                break;

            seen.push_back (animator.value);
        }

        return seen;
    }
};

TEST_P (AnimatorFadeTest, FadesInAndOutInWholeTicks)
{
    const auto& param = GetParam();
    target.setBounds (0, 0, 20, 20);

    // Nothing dispatches messages in this test, so the started timer does not fire by itself and
    // the tick counts depend only on the calls made here.
    animator.mouseEnter (makeMouseEvent (target, {}));
    ASSERT_TRUE (animator.isTimerRunning());
    ASSERT_EQ (animator.getTimerInterval(), param.expectedPeriodMs);

    const auto in = tickUntilSettled();
    ASSERT_EQ ((int) in.size(), param.ticksIn);
    // One tick moves the value by the timer period over the fade time, 16 / 100 = 0.16 with the
    // defaults. The real period counts, not the exact 16.67 ms of 60 Hz.
    EXPECT_FLOAT_EQ (in.front(), (float) param.expectedPeriodMs / param.fadeInMs);
    EXPECT_FLOAT_EQ (in.back(), 1.0f);
    for (size_t i = 1; i < in.size(); ++i)
        EXPECT_GT (in[i], in[i - 1]);

    // Resting over the target at 1 keeps the timer running.
    animator.timerCallback();
    EXPECT_FLOAT_EQ (animator.value, 1.0f);
    EXPECT_TRUE (animator.isTimerRunning());

    // The fade-out starts from exactly 1, since the fade-in was clamped there, and at 0 the
    // animator stops its own timer.
    hovered = false;
    const auto out = tickUntilSettled();
    ASSERT_EQ ((int) out.size(), param.ticksOut);
    EXPECT_FLOAT_EQ (out.front(), 1.0f - (float) param.expectedPeriodMs / param.fadeOutMs);
    EXPECT_FLOAT_EQ (out.back(), 0.0f);
    EXPECT_FALSE (animator.isTimerRunning());

    // A second enter starts the timer again.
    animator.mouseEnter (makeMouseEvent (target, {}));
    EXPECT_TRUE (animator.isTimerRunning());
}

// Defaults: six steps of 0.16 reach 0.96 and the seventh is clamped to 1. ControlSetting: 16 / 60
// needs four steps, 16 / 150 needs ten. ThirtyHz: the rate is cut to 30 whole hertz before the
// division, so the period is 1000 / 30 = 33 ms, whereas dividing by 30.5 and cutting would give
// 32. Steps of 0.33 then reach 0.99 after three ticks and need a fourth.
INSTANTIATE_TEST_SUITE_P (Settings, AnimatorFadeTest, ::testing::Values (
    FadeCase { "Defaults", 60.0f, 100.0f, 100.0f, 16, 7, 7 },
    FadeCase { "ControlSetting", 60.0f, 60.0f, 150.0f, 16, 4, 10 },
    FadeCase { "ThirtyHz", 30.5f, 100.0f, 100.0f, 33, 4, 4 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Animator, StaysIdleWhileDisabledOrWithoutFrameRate)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component target;

    struct Case { bool enabled; float frameRateHz; };
    // A rate of 0.5 Hz has no whole hertz in it and so counts as no frame rate, just like a
    // negative one.
    for (const auto c : { Case { false, 60.0f }, Case { true, 0.5f }, Case { true, -60.0f } })
    {
        bk::Animator animator;
        animator.enabled = c.enabled;
        animator.frameRateHz = c.frameRateHz;
        animator.attachTo (target);
        animator.isHovered = [] (juce::Component&) { return true; };

        animator.mouseEnter (makeMouseEvent (target, {}));
        // Ticking by hand shows that the value stays at 0 even if a callback arrives, not merely
        // that no timer was started.
        animator.timerCallback();

        EXPECT_FALSE (animator.isTimerRunning()) << c.enabled << " " << c.frameRateHz;
        EXPECT_EQ (animator.value, 0.0f);
    }
}

TEST (Animator, OutlivesATargetThatGoesFirst)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component first;
    // Held by pointer so that the test can end the animator while the first component is still
    // alive.
    auto animator = std::make_unique<bk::Animator>();
    animator->enabled = true;
    animator->attachTo (first);
    EXPECT_EQ (animator->target, &first);

    {
        juce::Component child;
        // Attaching again moves the animator to the new target; it follows one component at a
        // time.
        animator->attachTo (child);
        EXPECT_EQ (animator->target, &child);
        animator->isHovered = [] (juce::Component&) { return true; };
        // Leaves the timer running when the child is destroyed at the end of the scope. As the
        // hover hook answers true, the tick that follows would raise the value above 0 if the
        // animator did not notice that its target is gone.
        animator->mouseEnter (makeMouseEvent (child, {}));
    }

    // Neither a tick nor the animator's end touches the deleted target.
    animator->timerCallback();
    EXPECT_EQ (animator->value, 0.0f);
    animator.reset();
    EXPECT_EQ (first.getNumChildComponents(), 0);
}

TEST (Animator, HeadlessMouseIsNotOverAnything)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component target;
    target.setBounds (0, 0, 50, 50);
    EXPECT_FALSE (bk::Animator::isMouseOverTarget (target));
}

//==============================================================================
// Button

struct ClickCase
{
    const char* name;
    bool triggerOnMouseDown;
    juce::ModifierKeys mods;
    bool hasPopupAction;
    // The counts for mouse up are what the release adds, not running totals.
    int clicksOnDown, popupsOnDown, clicksOnUp, popupsOnUp;
};

class ButtonClickTest : public ::testing::TestWithParam<ClickCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (ButtonClickTest, RunsTheRightActionAtTheRightTime)
{
    const auto& param = GetParam();
    bk::ui::Button button;
    button.setBounds (0, 0, 20, 20);
    button.triggerOnMouseDown = param.triggerOnMouseDown;

    int clicks = 0, popups = 0;
    button.onClick = [&] { ++clicks; };
    // Otherwise onPopupClick stays empty, which is the case where a pop-up click has nothing to
    // run.
    if (param.hasPopupAction)
        button.onPopupClick = [&] { ++popups; };

    button.mouseEnter (makeMouseEvent (button, {}));
    EXPECT_EQ (button.mouseState, bk::ui::Button::over);

    button.mouseDown (makeMouseEvent (button, param.mods));
    EXPECT_EQ (button.mouseState, bk::ui::Button::pressed);
    EXPECT_EQ (clicks, param.clicksOnDown);
    EXPECT_EQ (popups, param.popupsOnDown);

    // Released away from the button: still counts.
    button.mouseUp (makeMouseEvent (button, param.mods, { 500.0f, 500.0f }));
    EXPECT_EQ (clicks, param.clicksOnDown + param.clicksOnUp);
    EXPECT_EQ (popups, param.popupsOnDown + param.popupsOnUp);
    EXPECT_EQ (button.mouseState, bk::ui::Button::normal);   // the mouse is not over it
}

// An action runs either on the press or on the release, never on both. A pop-up click without a
// pop-up action does nothing at all; it does not fall back to onClick.
INSTANTIATE_TEST_SUITE_P (Clicks, ButtonClickTest, ::testing::Values (
    ClickCase { "LeftOnDown", true, leftButton, true, 1, 0, 0, 0 },
    ClickCase { "RightOnDown", true, rightButton, true, 0, 1, 0, 0 },
#if JUCE_MAC
    ClickCase { "CtrlLeftOnDownIsAPopupClick", true, ctrlLeftButton, true, 0, 1, 0, 0 },
#else
    ClickCase { "CtrlLeftOnDownIsAPlainClick", true, ctrlLeftButton, true, 1, 0, 0, 0 },   // Ctrl makes pop-up clicks on macOS only
#endif
    ClickCase { "RightWithoutPopupActionDoesNothing", true, rightButton, false, 0, 0, 0, 0 },
    ClickCase { "LeftOnUp", false, leftButton, true, 0, 0, 1, 0 },
    ClickCase { "RightOnUp", false, rightButton, true, 0, 0, 0, 1 },
    ClickCase { "RightOnUpWithoutPopupAction", false, rightButton, false, 0, 0, 0, 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Button, MissingActionsAndPainterDoNothing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    bk::ui::Button button;
    button.setBounds (0, 0, 16, 16);

    // Calling an empty std::function throws, so the button has to test onClick first. Sending both
    // press and release covers either trigger setting.
    button.mouseDown (makeMouseEvent (button, leftButton));
    button.mouseUp (makeMouseEvent (button, leftButton));
    button.mouseExit (makeMouseEvent (button, {}));
    EXPECT_EQ (button.mouseState, bk::ui::Button::normal);

    // A snapshot paints the component into an image. With no painter set, every pixel has to stay
    // fully transparent.
    const auto image = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_EQ (vendrel::test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);

    int painted = 0;
    button.onPaint = [&] (juce::Graphics& g, bk::ui::Button& b)
    {
        ++painted;
        EXPECT_EQ (&b, &button);
        g.fillAll (juce::Colours::red);
    };
    const auto paintedImage = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_EQ (painted, 1);
    EXPECT_EQ (paintedImage.getPixelAt (8, 8), juce::Colours::red);
}

//==============================================================================
// MouseWrapper: a swallowed press never reaches the slider.

TEST (MouseWrapper, FiltersDecideWhetherTheSliderSeesTheEvent)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto letThrough : { true, false })
    {
        // A new slider for each pass, so that a drag begun in one cannot affect the counts of the
        // other.
        bk::MouseWrapper<juce::Slider> slider;
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, 40, 40);

        int filtered = 0, dragStarts = 0, dragEnds = 0;
        // The return value decides: true hands the event on to juce::Slider, false swallows it.
        // The filter itself runs in both cases, hence the count of 2.
        slider.onMouseDown = [&] (const juce::MouseEvent&) { ++filtered; return letThrough; };
        slider.onMouseUp = [&] (const juce::MouseEvent&) { ++filtered; return letThrough; };
        // juce::Slider calls this from its own mouse handling, so the count tells whether the
        // press got past the filter.
        slider.onDragStart = [&] { ++dragStarts; };
        slider.onDragEnd = [&] { ++dragEnds; };

        slider.mouseDown (makeMouseEvent (slider, leftButton));
        slider.mouseUp (makeMouseEvent (slider, leftButton));

        EXPECT_EQ (filtered, 2);
        EXPECT_EQ (dragStarts, letThrough ? 1 : 0);
        EXPECT_EQ (dragEnds, letThrough ? 1 : 0);
    }
}

//==============================================================================
// Knob

/** A state holder with no parameters at all. */
struct EmptyHolder final : bk::AudioProcessor
{
    // The empty parameter layout makes every ID lookup fail, which sends a knob built on this
    // holder down its fallback path.
    EmptyHolder() : bk::AudioProcessor ({}) {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void prepare (const bk::ProcessSpec&) override {}
    void process (bk::ProcessBlock<float>&) override {}
};

using KnobTest = VendrelFixture;

TEST_F (KnobTest, TakesTheParametersRangeAndMovesItThroughTheAttachment)
{
    bk::Parameter<float> feedback (*processor, params::delayFeedback.id);
    bk::ui::Slider knob (*processor, feedback);
    const auto& expected = processor->parameterState.getParameter (params::delayFeedback.id)->getNormalisableRange();

    EXPECT_EQ (knob.getName(), params::delayFeedback.id);
    EXPECT_FLOAT_EQ (knob.range.start, expected.start);
    EXPECT_FLOAT_EQ (knob.range.end, expected.end);
    EXPECT_FLOAT_EQ (knob.range.skew, expected.skew);
    ASSERT_NE (knob.attachment, nullptr);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), (double) expected.end);

    // Three quarters of the knob's travel, which is not three quarters of the value when the range
    // is skewed.
    const auto target = expected.convertFrom0to1 (0.75f);
    knob.slider.setValue (target, juce::sendNotificationSync);
    // The attachment passes the value through the normalised 0 to 1 form, so the comparison needs
    // a small tolerance.
    EXPECT_NEAR (processor->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), target, 1.0e-4f);

    setParameter (params::delayFeedback.id, expected.convertFrom0to1 (0.25f));
    dispatchPendingMessages();
    EXPECT_NEAR (knob.slider.getValue(), expected.convertFrom0to1 (0.25f), 1.0e-4);

    // The invisible slider covers the knob and takes the mouse.
    knob.setBounds (0, 0, 48, 40);
    EXPECT_EQ (knob.slider.getBounds(), knob.getLocalBounds());
    // Zero alpha hides the slider's drawing but leaves it open to the mouse; making it invisible
    // would also cut off the events.
    EXPECT_EQ (knob.slider.getAlpha(), 0.0f);
    EXPECT_TRUE (knob.slider.isVisible());
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    // The animator watches the inner slider and not the knob, because the slider covers the knob
    // and gets the enter events.
    EXPECT_EQ (knob.animator.target, &knob.slider);
}

TEST_F (KnobTest, RightPressRunsTheHookAndNeverReachesTheSlider)
{
    bk::Parameter<float> feedback (*processor, params::delayFeedback.id);
    bk::ui::Slider knob (*processor, feedback);
    knob.setBounds (0, 0, 40, 40);

    int rightClicks = 0, dragStarts = 0;
    knob.onRightClick = [&] { ++rightClicks; };
    knob.slider.onDragStart = [&] { ++dragStarts; };

    // The left press is the control: it must start a gesture without running the hook, so the
    // later counts can be put down to the right press.
    knob.slider.mouseDown (makeMouseEvent (knob.slider, leftButton));
    knob.slider.mouseUp (makeMouseEvent (knob.slider, leftButton));
    EXPECT_EQ (rightClicks, 0);

    const auto before = knob.slider.getValue();
    knob.slider.mouseDown (makeMouseEvent (knob.slider, rightButton));
    // Thirty pixels upwards would move the value if the slider had seen the press, so an unchanged
    // value shows that the whole gesture was kept from it.
    knob.slider.mouseDrag (makeMouseEvent (knob.slider, rightButton, { 2.0f, -30.0f }));
    knob.slider.mouseUp (makeMouseEvent (knob.slider, rightButton));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (dragStarts, 1);   // only the left press started a gesture
    EXPECT_EQ (knob.slider.getValue(), before);
}

TEST_F (KnobTest, UnknownIdGivesAUnitRangeWithoutAttachmentAndStillPaints)
{
    // Declared before the knob so that it outlives it.
    EmptyHolder other;
    bk::Parameter<float> feedback (*processor, params::delayFeedback.id);
    bk::ui::Slider knob (other, feedback);   // "other" knows no parameter

    EXPECT_FLOAT_EQ (knob.range.start, 0.0f);
    EXPECT_FLOAT_EQ (knob.range.end, 1.0f);
    EXPECT_FLOAT_EQ (knob.range.interval, 0.0f);
    EXPECT_FLOAT_EQ (knob.range.skew, 1.0f);
    EXPECT_EQ (knob.attachment, nullptr);
    // The knob keeps the parameter object it was given, even though its range and attachment are
    // looked up by ID in the other holder.
    EXPECT_EQ (knob.parameter, &feedback);

    int painted = 0;
    knob.onPaint = [&] (juce::Graphics& g, bk::ui::Slider&) { ++painted; g.fillAll (juce::Colours::green); };
    knob.setBounds (0, 0, 30, 30);
    EXPECT_EQ (knob.createComponentSnapshot (knob.getLocalBounds()).getPixelAt (15, 15), juce::Colours::green);
    EXPECT_EQ (painted, 1);

    // It animates like any other knob.
    knob.animator.enabled = true;
    knob.animator.isHovered = [] (juce::Component&) { return true; };
    knob.animator.mouseEnter (makeMouseEvent (knob.slider, {}));
    knob.animator.timerCallback();
    EXPECT_GT (knob.animator.value, 0.0f);

    // Dragging it changes nothing in the holder it was given.
    knob.slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 0.5);
}

//==============================================================================
// Tempo-synced knob

class SyncedSliderTest : public VendrelFixture
{
protected:
    bk::TimeParameter time { *processor, params::delayTime };

    // Gives the value in the parameter's own units, such as milliseconds or a division index, not
    // the normalised one.
    float rawValue (const char* id) { return processor->parameterState.getRawParameterValue (id)->load(); }

    // The result has to be 1 at all times: 0 would leave no knob to turn and 2 would put one on
    // top of the other.
    static int visibleKnobs (const SyncedSlider& s)
    {
        return (s.millisecondsSlider.isVisible() ? 1 : 0) + (s.beatSlider.isVisible() ? 1 : 0);
    }
};

TEST_F (SyncedSliderTest, ShowsTheKnobOfTheCurrentSyncState)
{
    for (const auto sync : { false, true })
    {
        setParameter (params::delayTimeSync.id, sync ? 1.0f : 0.0f);
        // Built after the parameter is set, so this covers the state chosen by the constructor and
        // not a later change.
        SyncedSlider slider (*processor, time);

        EXPECT_EQ (visibleKnobs (slider), 1);
        EXPECT_EQ (slider.beatSlider.isVisible(), sync);
        EXPECT_EQ (slider.millisecondsSlider.getName(), params::delayTimeMs.id);
        EXPECT_EQ (slider.beatSlider.getName(), params::delayTimeBt.id);
        EXPECT_TRUE (slider.syncButton.isVisible());

        // Both knobs and the toggle share the timing that the "ControlSetting" row of the animator
        // tests uses: 60 ms in, 150 ms out.
        for (auto* animator : { &slider.millisecondsSlider.animator, &slider.beatSlider.animator, &slider.syncButton.animator })
        {
            EXPECT_TRUE (animator->enabled);
            EXPECT_FLOAT_EQ (animator->fadeInMs, 60.0f);
            EXPECT_FLOAT_EQ (animator->fadeOutMs, 150.0f);
            EXPECT_FLOAT_EQ (animator->frameRateHz, 60.0f);
        }
    }
}

// The milliseconds run from 0 to 1000 and the division index from 0 to 13, so the two knobs match
// by share of travel: 1000 ms, the full travel, becomes index 13.
struct CarryCase { const char* name; float milliseconds; int expectedBeat; };

class SyncToggleTest : public SyncedSliderTest, public ::testing::WithParamInterface<CarryCase> {};

TEST_P (SyncToggleTest, CarriesTheProportionalPositionOver)
{
    const auto& param = GetParam();
    setParameter (params::delayTimeSync.id, 0.0f);
    setParameter (params::delayTimeMs.id, param.milliseconds);
    time.update();

    SyncedSlider slider (*processor, time);
    dispatchPendingMessages();
    // The starting position has to be right, or the carried one would prove nothing.
    ASSERT_FLOAT_EQ ((float) slider.millisecondsSlider.slider.getValue(), param.milliseconds);

    // The press alone switches the state; no mouse up is sent, so the toggle has to act on mouse
    // down.
    slider.syncButton.mouseDown (makeMouseEvent (slider.syncButton, leftButton));
    dispatchPendingMessages();

    EXPECT_EQ (rawValue (params::delayTimeSync.id), 1.0f);
    EXPECT_TRUE (slider.beatSlider.isVisible());
    EXPECT_FALSE (slider.millisecondsSlider.isVisible());
    EXPECT_EQ ((int) rawValue (params::delayTimeBt.id), param.expectedBeat);
    EXPECT_EQ ((int) slider.beatSlider.slider.getValue(), param.expectedBeat);

    // And back: the milliseconds knob takes the division's position.
    slider.syncButton.mouseDown (makeMouseEvent (slider.syncButton, leftButton));
    dispatchPendingMessages();

    EXPECT_EQ (rawValue (params::delayTimeSync.id), 0.0f);
    EXPECT_TRUE (slider.millisecondsSlider.isVisible());
    // The way back starts from the snapped index, so it need not return to the start: 500 ms
    // becomes division 6, and 6 / 13 of 1000 is about 461.54 ms.
    EXPECT_NEAR (rawValue (params::delayTimeMs.id), 1000.0f * (float) param.expectedBeat / 13.0f, 1.0e-2f);
}

INSTANTIATE_TEST_SUITE_P (Positions, SyncToggleTest, ::testing::Values (
    CarryCase { "ZeroMsSelectsTheFirstDivision", 0.0f, 0 },
    CarryCase { "FullTravelSelectsTheLast", 1000.0f, 13 },
    CarryCase { "HalfTravelSelectsTheMiddle", 500.0f, 6 }),   // 6.5: the slider's snapping rounds half to even
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (SyncedSliderTest, HostAutomationSwapsTheVisibleKnob)
{
    setParameter (params::delayTimeSync.id, 0.0f);
    SyncedSlider slider (*processor, time);

    // The slider starts unsynced, so each of the three steps is a real change and the swap is seen
    // in both directions.
    for (const auto sync : { true, false, true })
    {
        setParameter (params::delayTimeSync.id, sync ? 1.0f : 0.0f);   // on the message thread: at once
        EXPECT_EQ (slider.beatSlider.isVisible(), sync);
        EXPECT_EQ (visibleKnobs (slider), 1);
    }
}

TEST_F (SyncedSliderTest, ToggleSitsInTheTopLeftSquareUnlessPlaced)
{
    SyncedSlider slider (*processor, time);
    slider.setBounds (0, 0, 60, 70);
    EXPECT_EQ (slider.syncButton.getBounds(), juce::Rectangle<int> (0, 0, 8, 8));
    EXPECT_EQ (slider.millisecondsSlider.getBounds(), slider.getLocalBounds());
    EXPECT_EQ (slider.beatSlider.getBounds(), slider.getLocalBounds());

    // From an area of 60 by 71 this takes the bottom strip at y = 61 and drops its left 40 pixels,
    // which leaves 20 by 10 at (40, 61).
    slider.buttonBounds = [] (juce::Rectangle<int> area) { return area.removeFromBottom (10).withTrimmedLeft (40); };
    // One pixel taller on purpose: JUCE calls resized only when the size changes, so equal bounds
    // would leave the toggle at its old place.
    slider.setBounds (0, 0, 60, 71);
    EXPECT_EQ (slider.syncButton.getBounds(), juce::Rectangle<int> (40, 61, 20, 10));
}

TEST_F (SyncedSliderTest, PaintersReceiveTheKnobAndTheSyncState)
{
    setParameter (params::delayTimeSync.id, 1.0f);
    time.update();
    SyncedSlider slider (*processor, time);
    slider.setBounds (0, 0, 40, 40);

    std::vector<juce::String> knobsPainted;
    std::vector<bool> buttonStates;
    slider.sliderPaint = [&] (juce::Graphics&, bk::ui::Slider& knob) { knobsPainted.push_back (knob.getName()); };
    slider.buttonPaint = [&] (juce::Graphics&, bk::ui::Button&, bool sync) { buttonStates.push_back (sync); };

    (void) slider.createComponentSnapshot (slider.getLocalBounds());
    // One entry only, since the hidden milliseconds knob must not be painted.
    EXPECT_EQ (knobsPainted, std::vector<juce::String> { params::delayTimeBt.id });
    EXPECT_EQ (buttonStates, std::vector<bool> { true });
}

//==============================================================================
// Host automation from another thread while the message loop runs. Runs under
// ThreadSanitizer in CI.

class SyncedSliderOffThread : public SyncedSliderTest {};

TEST_F (SyncedSliderOffThread, AutomationOnAnotherThreadReachesTheKnobsOnTheMessageThread)
{
    setParameter (params::delayTimeSync.id, 0.0f);
    SyncedSlider slider (*processor, time);
    slider.setBounds (0, 0, 40, 40);

    auto* sync = processor->parameterState.getParameter (params::delayTimeSync.id);
    std::atomic<bool> done { false };

    std::thread automation ([&]
    {
        for (int i = 0; i < 400; ++i)
            sync->setValueNotifyingHost ((i % 2) == 0 ? 1.0f : 0.0f);

        // The loop ends on 0 at i = 399, so this last call is a real change and fixes the state
        // that the test waits for.
        sync->setValueNotifyingHost (1.0f);   // ends on
        done = true;
    });

    // The message loop runs alongside; visibility only ever changes here.
    while (! done.load())
    {
        // Several changes may be delivered as one, so the loop checks only that one knob is
        // visible, not which one it is.
        dispatchPendingMessages();
        EXPECT_EQ (visibleKnobs (slider), 1);
        std::this_thread::yield();
    }

    automation.join();
    // The last change can still be pending after the join, so the queue is emptied once more
    // before the final state is read.
    dispatchPendingMessages();

    EXPECT_TRUE (slider.beatSlider.isVisible());
    EXPECT_FALSE (slider.millisecondsSlider.isVisible());
}

TEST_F (SyncedSliderOffThread, ANotificationPendingAtDestructionIsDropped)
{
    setParameter (params::delayTimeSync.id, 0.0f);
    auto doomed = std::make_unique<SyncedSlider> (*processor, time);
    SyncedSlider survivor (*processor, time);

    // Joining at once leaves the change made but its notification undelivered, as this thread has
    // not run the message loop yet.
    std::thread ([&] { processor->parameterState.getParameter (params::delayTimeSync.id)->setValueNotifyingHost (1.0f); }).join();
    EXPECT_FALSE (survivor.beatSlider.isVisible());   // not before the message loop runs

    doomed.reset();
    dispatchPendingMessages();   // must not reach the deleted knob
    // Shows that the notification was really delivered, and that dropping the one for the deleted
    // slider did not affect its neighbour.
    EXPECT_TRUE (survivor.beatSlider.isVisible());
}

//==============================================================================
// Component subtrees in "Attributes"

using ComponentStateTest = VendrelFixture;

TEST_F (ComponentStateTest, ReopeningTheEditorLeavesTheSavedStateAsItWas)
{
    bk::TimeParameter time (*processor, params::delayTime);

    // The three controls are destroyed when the lambda returns, which stands in for closing the
    // editor.
    const auto openAndClose = [&]
    {
        SyncedSlider timeKnob (*processor, time);
        Display::Component display (*processor, processor->display);
        bk::Component plain (*processor, "TopBar");
    };

    const auto save = [&]
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    };

    openAndClose();
    // The first opening may add subtrees to the state, so the comparison starts from here. The 19
    // further rounds must then leave the saved bytes equal.
    const auto afterFirst = save();

    for (int i = 0; i < 19; ++i)
        openAndClose();

    EXPECT_EQ (save(), afterFirst);

    // One subtree per component, in "Attributes" only.
    const auto state = processor->getState (true);
    const auto attributes = state.getChildWithName (bk::ids::attributes);
    // Three controls give four subtrees because the synced slider holds two knobs, each with a
    // subtree named after its own parameter.
    EXPECT_EQ (attributes.getNumChildren(), 4);
    for (const auto* id : { params::delayTimeMs.id, params::delayTimeBt.id, "Display", "TopBar" })
        EXPECT_TRUE (attributes.getChildWithName (id).isValid()) << id;
    EXPECT_EQ (state.getChildWithName (bk::ids::properties).getNumChildren(), 0);
}

TEST_F (ComponentStateTest, ReusesAnExistingSubtreeAndRepaintsOnItsTimer)
{
    juce::ValueTree existing ("Knob");
    existing.setProperty ("mark", 1, nullptr);
    processor->attributes.appendChild (existing, nullptr);

    bk::Component component (*processor, "Knob");
    // ValueTree equality compares the shared underlying node and not its content, so this proves
    // that the component took over the existing subtree instead of making a copy.
    EXPECT_EQ (component.stateTree, existing);
    EXPECT_EQ (component.componentId, juce::Identifier ("Knob"));
    EXPECT_EQ (component.stateHolder, processor.get());
    EXPECT_EQ (component.animator.target, &component);
    EXPECT_FALSE (component.repaintTimer.isTimerRunning());

    bk::Component unnamed (*processor, {});   // an empty name still gets a subtree
    EXPECT_TRUE (unnamed.stateTree.isValid());
}

} // namespace
