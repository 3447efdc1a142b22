// Painting the editor only reads: the reels turn at the timer's ticks, and a
// second paint of the same state gives the same pixels and leaves the reels,
// the hover fades and the parameters where they were.
//
// With VENDREL_EDITOR_PICTURES set to a folder, each state's picture is also
// written there as <state>.png, to compare two builds pixel by pixel.

#include "dsp/ParameterDefinitions.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using namespace vendrel::test;

// Takes a plain value and converts it to the normalised one the host interface expects. An unknown
// id fails the test and returns from this function only, so the null pointer is not used.
void set (VendrelAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameterState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// One picture to take. The test applies the parts in a fixed order: parameters before the editor
// opens, then the ticks, then the hover fades.
struct PaintedState
{
    // Used for the test's name and for the picture's file name, so two states with the same name
    // would overwrite each other's file.
    const char* name;
    std::function<void (VendrelAudioProcessor&)> parameters;
    std::function<void (VendrelAudioProcessorEditor&)> hover;
    int ticks;   // timer ticks before the picture: the reels' phase
};

/** Everything a paint could move: the reels, every hover fade and every parameter. */
std::vector<float> observable (VendrelAudioProcessor& p, VendrelAudioProcessorEditor& e)
{
    // The values are gathered in a fixed order, so two lists can be compared element by element. A
    // new control with a hover fade has to be added to the lists below to be watched.
    std::vector<float> values { e.reelPhase[0], e.reelPhase[1] };

    for (bk::ui::Slider* knob : { &e.drive, &e.warble, &e.smear, &e.fuzz, &e.length.millisecondsSlider,
                                  &e.length.beatSlider, &e.ghost, &e.mix, &e.leftReel, &e.rightReel })
        values.push_back (knob->animator.value);

    for (bk::ui::Button* button : { &e.fuzzSmoothLight, &e.length.syncButton, &e.mixLight, &e.linkButton,
                                    &e.styleButton, &e.topBar.logoButton, &e.topBar.presetsMenu.menuButton })
        values.push_back (button->animator.value);

    // Parameters are read through the processor's own list, so new ones are included without a
    // change here.
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

// Returns an empty text when the variable is not set, and the test then writes no files.
juce::String picturesFolder()
{
    return juce::SystemStats::getEnvironmentVariable ("VENDREL_EDITOR_PICTURES", {});
}

class EditorPainting : public EditorFixture, public ::testing::WithParamInterface<PaintedState> {};

TEST_P (EditorPainting, PaintingTwiceGivesTheSamePixelsAndMovesNothing)
{
    const auto& state = GetParam();
    // Set before the editor exists, so the editor opens on this state instead of changing over to
    // it.
    state.parameters (*processor);
    auto& e = openEditor();
    dispatchPendingMessages();

    // The timer function is called directly, so the reels' phase follows from the number of ticks
    // and not from the clock. Pictures from two runs can thus be compared.
    for (int tick = 0; tick < state.ticks; ++tick)
        e.timerCallback();

    // Done after the last tick, so nothing runs between setting the fades and taking the picture
    // that could move them.
    state.hover (e);

    // Read before the first paint and compared after the second, so a change made by either one is
    // found. The comparison is exact: a paint that only reads leaves the floats identical.
    const auto before = observable (*processor, e);
    const auto first = snapshot();
    const auto second = snapshot();
    EXPECT_EQ (observable (*processor, e), before);

    int differing = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                ++differing;

    // Not a single pixel may differ, as the state was the same for both paints.
    EXPECT_EQ (differing, 0);

    // The reels have turned by their speeds: the pictures show a phase other than 0.
    if (state.ticks > 0)
    {
        // The sum is tested because it is enough that one of the two reels has moved. States with
        // no ticks skip this.
        EXPECT_GT (e.reelPhase[0] + e.reelPhase[1], 0.0f);
    }

    if (const auto folder = picturesFolder(); folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile (juce::String (state.name) + ".png");
        // A file stream opened on an existing file writes after its old content, so an earlier
        // picture has to go first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
        // The first picture is the one written. By the check above, the second shows the same.
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (first, stream));
    }
}

// The first state is the plain default without ticks. The others use different styles, tick counts
// and fades, several of them partway, where a colour is blended rather than at one end.
INSTANTIATE_TEST_SUITE_P (States, EditorPainting, ::testing::Values (
    PaintedState { "Defaults", [] (auto&) {}, [] (auto&) {}, 0 },
    PaintedState { "StyleBHoveredAndTurning",
                   [] (auto& p)
                   {
                       set (p, params::tapeStyle.id, 1.0f);
                       // With the link off the reels can have different speeds, here 70 and 23, so
                       // their phases drift apart.
                       set (p, params::tapeSpeedLink.id, 0.0f);
                       set (p, params::tapeSpeed0.id, 70.0f);
                       set (p, params::tapeSpeed1.id, 23.0f);
                       set (p, params::tapeDrive.id, 64.0f);
                       set (p, params::tapeFuzz.id, -30.0f);
                   },
                   [] (auto& e)
                   {
                       e.drive.animator.value = 1.0f;
                       e.smear.animator.value = 0.35f;
                       e.fuzzSmoothLight.animator.value = 0.7f;
                       e.mix.animator.value = 1.0f;   // the Ghost knob shows the Mix value
                       e.ghost.animator.value = 0.2f;
                       e.linkButton.animator.value = 0.4f;
                       e.styleButton.animator.value = 1.0f;
                       e.leftReel.animator.value = 0.6f;
                       e.topBar.logoButton.animator.value = 0.5f;
                       e.topBar.presetsMenu.menuButton.animator.value = 0.8f;
                   },
                   37 },
    PaintedState { "StyleDDimmedSyncedAndLinked",
                   [] (auto& p)
                   {
                       set (p, params::tapeStyle.id, 3.0f);
                       set (p, params::delayMixEnabled.id, 0.0f);
                       // Sync is on, so the beat slider takes the hover fade below; the state for
                       // style C fades the milliseconds slider instead.
                       set (p, params::delayTimeSync.id, 1.0f);
                       set (p, params::tapeFuzzSmooth.id, 0.0f);
                       // With the link on, just the first speed is given a value here.
                       set (p, params::tapeSpeedLink.id, 1.0f);
                       set (p, params::tapeSpeed0.id, 88.0f);
                       set (p, params::tapeWarble.id, 100.0f);
                   },
                   [] (auto& e)
                   {
                       e.length.beatSlider.animator.value = 0.5f;
                       e.length.syncButton.animator.value = 0.3f;
                       e.mixLight.animator.value = 1.0f;
                       e.warble.animator.value = 0.9f;
                       e.rightReel.animator.value = 1.0f;
                       e.fuzzSmoothLight.animator.value = 0.25f;
                   },
                   81 },
    PaintedState { "StyleCHalfHovered",
                   [] (auto& p)
                   {
                       set (p, params::tapeStyle.id, 2.0f);
                       set (p, params::tapeSpeedLink.id, 0.0f);
                       // The second reel runs at full speed and the first keeps its default.
                       set (p, params::tapeSpeed1.id, 100.0f);
                   },
                   [] (auto& e)
                   {
                       e.fuzz.animator.value = 0.5f;
                       e.length.millisecondsSlider.animator.value = 0.65f;
                       e.mixLight.animator.value = 0.5f;
                       e.linkButton.animator.value = 1.0f;
                       e.styleButton.animator.value = 0.15f;
                       e.leftReel.animator.value = 1.0f;
                       e.rightReel.animator.value = 0.45f;
                   },
                   13 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
