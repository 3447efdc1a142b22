#include "support/EditorFixture.h"

#include "core/VersionManager.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{

using vendrel::test::EditorFixture;
using vendrel::test::makeMouseEvent;
using vendrel::test::leftButton;
using vendrel::test::countPixels;
using vendrel::test::isNear;
using vendrel::test::dispatchPendingMessages;

using Rect = juce::Rectangle<int>;

class EditorWindow : public EditorFixture {};

//==============================================================================
TEST_F (EditorWindow, LaysTheMachineOutAt500By400)
{
    auto& e = openEditor();
    ASSERT_EQ (e.getBounds(), Rect (0, 0, 500, 400));
    EXPECT_FALSE (e.isResizable());

    const struct { const char* name; juce::Component& component; Rect bounds; } table[] {
        { "top bar",          e.topBar,          { 0, 0, 500, 40 } },
        { "Drive",            e.drive,           { 0, 360, 83, 40 } },
        { "Warble",           e.warble,          { 83, 360, 83, 40 } },
        { "Smear",            e.smear,           { 166, 360, 83, 40 } },
        { "Fuzz",             e.fuzz,            { 249, 360, 83, 40 } },
        { "Length",           e.length,          { 332, 360, 83, 40 } },
        { "Ghost",            e.ghost,           { 415, 360, 78, 40 } },
        { "Mix",              e.mix,             { 493, 360, 7, 40 } },
        { "FuzzSmooth light", e.fuzzSmoothLight, { 251, 362, 8, 8 } },
        { "Mix light",        e.mixLight,        { 417, 362, 8, 8 } },
        { "display",          e.display,         { 77, 65, 346, 95 } },
        { "left reel",        e.leftReel,        { 109, 168, 64, 64 } },
        { "right reel",       e.rightReel,       { 327, 168, 64, 64 } },
        { "Link",             e.linkButton,      { 235, 186, 28, 28 } },
        { "Style",            e.styleButton,     { 28, 207, 41, 30 } },
        { "Length's sync toggle (in Length)", e.length.syncButton, { 2, 2, 8, 8 } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.component.getBounds(), row.bounds);
        EXPECT_TRUE (row.component.isVisible());
    }

    // Later children lie on top: the lights over their knobs, the display
    // over every control; only the tooltip window (always on top) follows it.
    EXPECT_GT (e.getIndexOfChildComponent (&e.fuzzSmoothLight), e.getIndexOfChildComponent (&e.fuzz));
    EXPECT_GT (e.getIndexOfChildComponent (&e.mixLight), e.getIndexOfChildComponent (&e.ghost));
    EXPECT_EQ (e.getIndexOfChildComponent (&e.display), e.getNumChildComponents() - 2);
    EXPECT_EQ (e.getIndexOfChildComponent (&e.tooltipWindow), e.getNumChildComponents() - 1);
}

TEST_F (EditorWindow, TinySizesGiveNoNegativeBounds)
{
    auto& e = openEditor();

    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (30, 20), juce::Point<int> (120, 60) })
    {
        SCOPED_TRACE (size.toString());
        e.setSize (size.x, size.y);

        for (auto* child : e.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
        }

        (void) snapshot();   // paints without tripping over empty areas
    }
}

//==============================================================================
TEST_F (EditorWindow, ThemeFollowsTheStyleOnTheDeck)
{
    openEditor();

    for (int style = 0; style < 4; ++style)
    {
        SCOPED_TRACE (style);
        setParameter (params::tapeStyle.id, (float) style);   // host automation on the message thread: at once

        EXPECT_EQ (colourAttribute(), juce::String::toHexString ((juce::int64) VendrelAudioProcessorEditor::themeColours[(size_t) style]));

        const auto image = snapshot();
        EXPECT_TRUE (isNear (image.getPixelAt (bandX, bandY), themeColour (style), 2));

        // The deck outline's top edge (1.25 px centred on y = 60) covers the
        // pixel row 59 to 60 by about 5/8 of the theme over black.
        const auto outline = image.getPixelAt (250, 60);
        EXPECT_TRUE (isNear (outline, juce::Colours::black.interpolatedWith (themeColour (style), 0.625f), 24))
            << outline.toDisplayString (true);
    }

    EXPECT_EQ (juce::String::toHexString ((juce::int64) VendrelAudioProcessorEditor::themeColours[0]), "ffe65a00");
}

TEST_F (EditorWindow, NewEditorOnAStateSavedWithStyleCIsYellowAtOnce)
{
    // Saved without an editor: the state's colour is still the default grey.
    juce::MemoryBlock saved;
    setParameter (params::tapeStyle.id, 2.0f);
    processor->getStateInformation (saved);
    ASSERT_EQ (colourAttribute(), "ff808080");

    // A new instance restores it and opens its editor before playing any block.
    processor = std::make_unique<VendrelAudioProcessor>();
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    openEditor();

    EXPECT_EQ (colourAttribute(), "fffcbe03");
    EXPECT_TRUE (isNear (snapshot().getPixelAt (bandX, bandY), juce::Colour (0xfffcbe03), 2));
}

TEST_F (EditorWindow, StylesOutsideAToDAreIgnored)
{
    auto& e = openEditor();
    setParameter (params::tapeStyle.id, 1.0f);
    ASSERT_EQ (colourAttribute(), "fffc035e");

    for (const auto value : { 4.0f, -1.0f, 100.0f, std::nanf (""), INFINITY })
    {
        SCOPED_TRACE (value);
        e.parameterChanged (params::tapeStyle.id, value);
        e.timerCallback();
        EXPECT_EQ (colourAttribute(), "fffc035e");
    }
}

TEST_F (EditorWindow, StyleClickStepsThroughTheStylesAndWrapsFromDToA)
{
    auto& e = openEditor();

    for (int style = 0; style < 4; ++style)
    {
        SCOPED_TRACE (style);
        setParameter (params::tapeStyle.id, (float) style);

        e.styleButton.mouseDown (makeMouseEvent (e.styleButton, leftButton));
        e.styleButton.mouseUp (makeMouseEvent (e.styleButton, leftButton));

        const auto next = (style + 1) % 4;
        EXPECT_EQ ((int) rawValue (params::tapeStyle.id), next);
        EXPECT_EQ (colourAttribute(), juce::String::toHexString ((juce::int64) VendrelAudioProcessorEditor::themeColours[(size_t) next]));
    }
}

//==============================================================================
TEST_F (EditorWindow, LinkedRightReelMovesTheLeftOneButNotTheReverse)
{
    auto& e = openEditor();
    ASSERT_EQ (rawValue (params::tapeSpeedLink.id), 1.0f);   // linked by default

    // Unlinked: each reel moves its own speed only.
    setParameter (params::tapeSpeedLink.id, 0.0f);
    setParameter (params::tapeSpeed0.id, 20.0f);
    setParameter (params::tapeSpeed1.id, 30.0f);
    e.rightReel.slider.setValue (70.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed1.id), 70.0f);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), 20.0f);

    // The Link button switches the link on.
    e.linkButton.mouseDown (makeMouseEvent (e.linkButton, leftButton));
    ASSERT_EQ (rawValue (params::tapeSpeedLink.id), 1.0f);

    e.rightReel.slider.setValue (55.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed1.id), 55.0f);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), 55.0f);

    e.leftReel.slider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), 10.0f);
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed1.id), 55.0f);
}

TEST_F (EditorWindow, ReelsTurnByTheirSpeedAndTheLinkedRightReelFollowsTheLeft)
{
    auto& e = openEditor();
    auto& speed = processor->tapeParameters.speed;
    speed.link.setPlainValue (0.0f);
    speed.channels[0].setPlainValue (speed.channels[0].getRange().convertFrom0to1 (0.5f));
    speed.channels[1].setPlainValue (speed.channels[1].getRange().convertFrom0to1 (0.25f));

    // The reels turn at the editor's ticks (painting changes nothing).
    const int paints = 10;
    for (int i = 0; i < paints; ++i)
    {
        e.timerCallback();
        (void) snapshot();
    }

    EXPECT_NEAR (e.reelPhase[0], paints * 0.01f * 0.5f, 1.0e-5f);
    EXPECT_NEAR (e.reelPhase[1], paints * 0.01f * 0.25f, 1.0e-5f);

    speed.link.setPlainValue (1.0f);
    e.timerCallback();
    EXPECT_NEAR (e.reelPhase[0], (paints + 1) * 0.01f * 0.5f, 1.0e-5f);
    EXPECT_EQ (e.reelPhase[1], e.reelPhase[0]);

    // Full speed for 100 paints comes back round to where it started.
    speed.channels[0].setPlainValue (speed.channels[0].getRange().end);
    const auto start = e.reelPhase[0];
    for (int i = 0; i < 100; ++i)
    {
        e.timerCallback();
        ASSERT_GE (e.reelPhase[0], 0.0f);
        ASSERT_LT (e.reelPhase[0], 1.0f);
    }
    EXPECT_NEAR (e.reelPhase[0], start, 1.0e-4f);
}

//==============================================================================
/** The knob's background pixel (top right corner, clear of text and lights). */
juce::Colour knobBackground (const juce::Image& image, const juce::Component& knob)
{
    return image.getPixelAt (knob.getRight() - 2, knob.getY() + 1);
}

TEST_F (EditorWindow, DelayGroupIsDimmedWhileTheMixIsOffButStillResponds)
{
    auto& e = openEditor();
    setParameter (params::delayMixEnabled.id, 1.0f);
    setParameter (params::delayFeedback.id, 0.0f);
    const auto lit = snapshot();

    setParameter (params::delayMixEnabled.id, 0.0f);
    const auto dimmed = snapshot();

    for (auto* knob : { static_cast<juce::Component*> (&e.length), static_cast<juce::Component*> (&e.ghost),
                        static_cast<juce::Component*> (&e.mix) })
    {
        const auto before = knobBackground (lit, *knob), after = knobBackground (dimmed, *knob);
        EXPECT_NEAR (after.getRed(), before.getRed() / 2, 2) << knob->getName();
        EXPECT_NEAR (after.getGreen(), before.getGreen() / 2, 2) << knob->getName();
    }

    EXPECT_EQ (knobBackground (dimmed, e.drive), knobBackground (lit, e.drive));

    // A drag over the dimmed Ghost knob still moves its parameter.
    auto& slider = e.ghost.slider;
    const juce::Point<float> from (40.0f, 30.0f), to (40.0f, 0.0f);
    const auto now = juce::Time::getCurrentTime();
    slider.mouseDown (makeMouseEvent (slider, leftButton, from));
    slider.mouseDrag ({ juce::Desktop::getInstance().getMainMouseSource(), to, leftButton,
                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                        juce::MouseInputSource::defaultTiltY, &slider, &slider, now, from, now, 1, false });
    slider.mouseUp (makeMouseEvent (slider, leftButton, to));
    EXPECT_GT (rawValue (params::delayFeedback.id), 0.0f);
}

TEST_F (EditorWindow, LightsShowTheirSwitchesAndClicksFlipThem)
{
    auto& e = openEditor();
    const auto theme = themeColour (0);

    const struct { const char* name; bk::ui::Button& light; const char* id; float value; bool lit; } table[] {
        { "FuzzSmooth on (default): dark", e.fuzzSmoothLight, params::tapeFuzzSmooth.id, 1.0f, false },
        { "FuzzSmooth off: lit",           e.fuzzSmoothLight, params::tapeFuzzSmooth.id, 0.0f, true },
        { "Mix on: lit",                   e.mixLight,        params::delayMixEnabled.id, 1.0f, true },
        { "Mix off: dark",                 e.mixLight,        params::delayMixEnabled.id, 0.0f, false },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        setParameter (row.id, row.value);

        const auto centre = row.light.getBounds().getCentre();
        const auto pixel = snapshot().getPixelAt (centre.x, centre.y);
        EXPECT_TRUE (isNear (pixel, row.lit ? theme : juce::Colours::black, 40)) << pixel.toDisplayString (true);

        row.light.mouseDown (makeMouseEvent (row.light, leftButton));
        EXPECT_EQ (rawValue (row.id), row.value == 0.0f ? 1.0f : 0.0f);
    }

    EXPECT_EQ (processor->parameterState.getParameter (params::tapeFuzzSmooth.id)->getDefaultValue(), 1.0f);
}

TEST_F (EditorWindow, KnobLevelBarRisesWithTheValue)
{
    auto& e = openEditor();
    const auto brightBar = themeColour (0).withBrightness (0.5f);

    for (const auto drive : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (drive);
        setParameter (params::tapeDrive.id, drive);
        dispatchPendingMessages();   // the attachment moves the knob asynchronously off its own thread

        const auto image = snapshot();
        const auto barPixels = countPixels (image, { e.drive.getRight() - 3, e.drive.getY(), 1, e.drive.getHeight() },
                                            [&] (juce::Colour c) { return isNear (c, brightBar, 3); });
        EXPECT_NEAR (barPixels, (int) std::lround (drive / 100.0f * 40.0f), 1);
    }
}

//==============================================================================
TEST_F (EditorWindow, OpeningFeedsTheDisplayAndClosingStopsIt)
{
    EXPECT_FALSE (processor->display.isViewOpen());
    openEditor();
    EXPECT_TRUE (processor->display.isViewOpen());
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_EQ (editor->lookAndFeel.stateHolder, static_cast<bk::AudioProcessorStateHolder*> (processor.get()));
    EXPECT_EQ (editor->getTimerInterval(), VendrelAudioProcessorEditor::repaintIntervalMs);
    closeEditor();
    EXPECT_FALSE (processor->display.isViewOpen());
}

// Needs an X display and a window manager that minimises: scripts/test.sh runs
// the tests named *WithAWindowManager* under openbox.
TEST_F (EditorWindow, AnalysisPausesWhileTheWindowIsHiddenOrMinimisedWithAWindowManager)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    auto& e = openEditor();
    e.timerCallback();
    EXPECT_TRUE (processor->display.isViewOpen());   // no window yet: fed as opened

    e.setTopLeftPosition (100, 100);
    e.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasMinimiseButton);
    e.setVisible (true);
    ASSERT_NE (e.getPeer(), nullptr);

    const auto tickUntil = [&] (bool open)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        do
        {
            dispatchPendingMessages();
            e.timerCallback();

            if (processor->display.isViewOpen() == open)
                return true;

            juce::Thread::sleep (10);
        }
        while (juce::Time::getMillisecondCounter() < deadline);

        return false;
    };

    ASSERT_TRUE (tickUntil (true));

    e.setVisible (false);
    EXPECT_TRUE (tickUntil (false)) << "hidden";
    EXPECT_FALSE (processor->display.isWorkerActive());

    e.setVisible (true);
    EXPECT_TRUE (tickUntil (true)) << "shown again";
    EXPECT_TRUE (processor->display.isWorkerActive());

    e.getPeer()->setMinimised (true);
    EXPECT_TRUE (tickUntil (false)) << "minimised";

    e.getPeer()->setMinimised (false);
    EXPECT_TRUE (tickUntil (true)) << "restored";

    closeEditor();
    EXPECT_FALSE (processor->display.isViewOpen());
}

//==============================================================================
// Host automation from other threads while an editor is open. Runs under
// ThreadSanitizer in CI.

class EditorOffThread : public EditorFixture
{
protected:
    void prepare()
    {
        processor->setPlayConfigDetails (2, 2, 48000.0, blockSize);
        processor->prepareToPlay (48000.0, blockSize);
    }

    void processBlocks (int count)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < blockSize; ++s)
                    buffer.setSample (ch, s, 0.25f * std::sin (0.05f * (float) s));

            processor->processBlock (buffer, midi);
        }
    }

    static constexpr int blockSize = 256;
};

TEST_F (EditorOffThread, AutomationIsAppliedOnTheMessageThreadAtTheNextTick)
{
    auto& e = openEditor();
    setParameter (params::tapeSpeedLink.id, 1.0f);
    setParameter (params::tapeSpeed0.id, 10.0f);

    std::thread automation ([this]
    {
        auto* style = processor->parameterState.getParameter (params::tapeStyle.id);
        auto* speed = processor->parameterState.getParameter (params::tapeSpeed1.id);
        style->setValueNotifyingHost (style->convertTo0to1 (3.0f));
        speed->setValueNotifyingHost (speed->convertTo0to1 (80.0f));
    });
    automation.join();

    // Nothing was written on the automation thread.
    EXPECT_EQ (colourAttribute(), "ffe65a00");
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), 10.0f);

    e.timerCallback();
    EXPECT_EQ (colourAttribute(), "ff5a00e6");
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), 80.0f);

    // Unlinked, a speed change from another thread leaves the left speed alone.
    setParameter (params::tapeSpeedLink.id, 0.0f);
    std::thread unlinked ([this]
    {
        auto* speed = processor->parameterState.getParameter (params::tapeSpeed1.id);
        speed->setValueNotifyingHost (speed->convertTo0to1 (40.0f));
    });
    unlinked.join();
    e.timerCallback();
    EXPECT_FLOAT_EQ (rawValue (params::tapeSpeed0.id), 80.0f);
}

TEST_F (EditorOffThread, AutomationRacingPaintsAndTicksEndsInTheLastStyle)
{
    prepare();
    auto& e = openEditor();
    setParameter (params::tapeSpeedLink.id, 1.0f);

    std::atomic<bool> done { false };
    std::thread automation ([&]
    {
        auto* style = processor->parameterState.getParameter (params::tapeStyle.id);
        auto* speed = processor->parameterState.getParameter (params::tapeSpeed1.id);

        for (int i = 0; i < 400; ++i)
        {
            style->setValueNotifyingHost (style->convertTo0to1 ((float) (i % 4)));
            speed->setValueNotifyingHost ((float) (i % 100) / 100.0f);
        }

        style->setValueNotifyingHost (style->convertTo0to1 (2.0f));
        speed->setValueNotifyingHost (speed->convertTo0to1 (33.0f));
        done = true;
    });

    std::thread audio ([&] { while (! done) processBlocks (1); });

    while (! done)
    {
        e.timerCallback();
        (void) snapshot();
        dispatchPendingMessages();
    }

    automation.join();
    audio.join();
    e.timerCallback();

    EXPECT_EQ (colourAttribute(), "fffcbe03");
    EXPECT_NEAR (rawValue (params::tapeSpeed0.id), 33.0f, 0.01f);
}

TEST_F (EditorOffThread, OpeningAndClosingFiftyTimesWhileAudioRunsAndTheHostAutomates)
{
    prepare();
    std::atomic<bool> done { false };

    std::thread audio ([&] { while (! done) processBlocks (1); });
    std::thread automation ([&]
    {
        auto* style = processor->parameterState.getParameter (params::tapeStyle.id);
        auto* speed = processor->parameterState.getParameter (params::tapeSpeed1.id);
        auto* link = processor->parameterState.getParameter (params::tapeSpeedLink.id);

        for (int i = 0; ! done; ++i)
        {
            style->setValueNotifyingHost (style->convertTo0to1 ((float) (i % 4)));
            speed->setValueNotifyingHost ((float) (i % 97) / 97.0f);
            link->setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.0f);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        auto& e = openEditor();
        EXPECT_TRUE (processor->display.isViewOpen());
        e.timerCallback();
        (void) snapshot();
        dispatchPendingMessages();
        closeEditor();
        EXPECT_FALSE (processor->display.isViewOpen());
        dispatchPendingMessages();   // nothing queued may point at the closed editor
    }

    done = true;
    audio.join();
    automation.join();
    dispatchPendingMessages();

    // A last editor writes the colour of the style the host left.
    openEditor();
    EXPECT_EQ (colourAttribute(),
               juce::String::toHexString ((juce::int64) VendrelAudioProcessorEditor::themeColours[(size_t) rawValue (params::tapeStyle.id)]));
}

} // namespace
