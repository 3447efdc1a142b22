// The editor repaints only what changed: every pixel that differs after a
// change lies in the area the editor asked to repaint, so the window shows
// exactly what a full repaint would; and an idle editor asks for (almost)
// nothing.

#include "support/EditorFixture.h"

#include "core/VersionManager.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace vendrel::test;

/** Stands in for the editor's cached image: records the areas the editor
    asks to repaint (in editor coordinates) and paints nothing itself. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { everything = true; return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { dirty.add (area); return false; }
    void releaseResources() override {}

    void clear() { dirty.clear(); everything = false; }
    bool covers (int x, int y) const { return everything || dirty.containsPoint ({ x, y }); }

    juce::RectangleList<int> dirty;
    bool everything = false;
};

class EditorRepaint : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        editor->setVisible (true);   // as in a window: hidden components ask for no repaints
        // The display repaints itself on its own timer; the editor's own
        // repaints are what is measured here.
        editor->display.repaintTimer.stopTimer();
        recorder = new RepaintRecorder();
        editor->setCachedComponentImage (recorder);   // owned by the editor
        settle();
    }

    /** Lets queued notifications and one tick run, then forgets their repaints. */
    void settle()
    {
        dispatchPendingMessages();
        editor->timerCallback();
        recorder->clear();
    }

    /** Pixels that changed between the two pictures but were not asked to be repainted. */
    int missedPixels (const juce::Image& before, const juce::Image& after) const
    {
        int missed = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y) && ! recorder->covers (x, y))
                    ++missed;
        return missed;
    }

    RepaintRecorder* recorder = nullptr;
};

struct ChangeCase
{
    const char* name;
    std::function<void (VendrelAudioProcessor&, VendrelAudioProcessorEditor&)> change;
};

void set (VendrelAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

class RepaintAfterChange : public EditorRepaint, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P (RepaintAfterChange, EveryChangedPixelIsRepainted)
{
    const auto before = snapshot();

    GetParam().change (*processor, *editor);
    dispatchPendingMessages();
    editor->timerCallback();

    const auto after = snapshot();
    EXPECT_EQ (missedPixels (before, after), 0);
}

INSTANTIATE_TEST_SUITE_P (Changes, RepaintAfterChange, ::testing::Values (
    ChangeCase { "Tick", [] (auto&, auto&) {} },
    ChangeCase { "StyleByTheHost", [] (auto& p, auto&) { set (p, params::tapeStyle.id, 3.0f); } },
    ChangeCase { "MixOffByTheHost", [] (auto& p, auto&) { set (p, params::delayMixEnabled.id, 0.0f); } },
    ChangeCase { "FuzzSmoothByTheHost", [] (auto& p, auto&) { set (p, params::tapeFuzzSmooth.id, 0.0f); } },
    ChangeCase { "UnlinkAndSlowTheRightReel", [] (auto& p, auto&) { set (p, params::tapeSpeedLink.id, 0.0f); set (p, params::tapeSpeed1.id, 5.0f); } },
    ChangeCase { "LeftReelSpeed", [] (auto& p, auto&) { set (p, params::tapeSpeed0.id, 90.0f); } },
    ChangeCase { "SyncByTheHost", [] (auto& p, auto&) { set (p, params::delayTimeSync.id, 1.0f); } },
    ChangeCase { "DriveByTheHost", [] (auto& p, auto&) { set (p, params::tapeDrive.id, 95.0f); } },
    ChangeCase { "FuzzUnderItsLight", [] (auto& p, auto&) { set (p, params::tapeFuzz.id, -12.0f); } },
    ChangeCase { "DriveHovered", [] (auto&, auto& e) { e.drive.animator.advance (true); } },
    ChangeCase { "MixStripHovered", [] (auto&, auto& e) { e.mix.animator.advance (true); } },
    ChangeCase { "FocusOnTheStyleButton", [] (auto&, auto& e) { e.styleButton.focusGained (juce::Component::focusChangedByTabKey); } },
    ChangeCase { "NewVersionDot", [] (auto& p, auto&) { if (p.versionManager) p.versionManager->newVersionAvailable = true; } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorRepaint, AStillEditorRepaintsNothingAndTurningReelsOnlyTheirSquares)
{
    set (*processor, params::tapeSpeed0.id, 0.0f);
    set (*processor, params::tapeSpeedLink.id, 1.0f);
    settle();

    for (int tick = 0; tick < 10; ++tick)
        editor->timerCallback();

    EXPECT_TRUE (recorder->dirty.isEmpty());
    EXPECT_FALSE (recorder->everything);

    set (*processor, params::tapeSpeed0.id, 50.0f);
    settle();

    for (int tick = 0; tick < 10; ++tick)
        editor->timerCallback();

    auto reels = juce::RectangleList<int> (editor->leftReel.getBounds());
    reels.add (editor->rightReel.getBounds());
    EXPECT_FALSE (recorder->dirty.isEmpty());
    EXPECT_FALSE (recorder->everything);

    for (const auto& area : recorder->dirty)
        EXPECT_TRUE (reels.containsRectangle (area)) << area.toString();
}

} // namespace
