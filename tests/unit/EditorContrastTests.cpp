// Contrast of the editor's labels, lights and letters, measured from painted
// pixels (WCAG ratio) in every style.

#include "support/EditorFixture.h"

#include "style/Colours.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using vendrel::test::EditorFixture;
using vendrel::test::dispatchPendingMessages;
using bk::style::contrastRatio;

/** The most frequent colour of `area`: the background under text or a light. */
juce::Colour dominantColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // Counts are keyed by the packed ARGB value, so two pixels fall together only when all four
    // channels match. Blended edge pixels therefore scatter over many small entries while a flat
    // fill collects in one.
    std::map<juce::uint32, int> counts;
    // Clipping keeps the pixel reads inside the picture when a control's area reaches over its
    // edge.
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    // The clipped area must hold at least one pixel, as the search starts from the first entry.
    // The strict comparison keeps the earlier entry on a tie, which in this ordered map is the
    // lower ARGB value.
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;

    return juce::Colour (best->first);
}

/** The highest contrast of any pixel of `area` against `background`: the
    solid core of the text or light drawn there. */
float strongestContrast (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // 1.0 is the WCAG ratio of a colour against itself, the lowest there is. An area of one flat
    // colour, or an empty one, returns 1.0 and so misses each limit used below.
    auto best = 1.0f;
    area = area.getIntersection (image.getBounds());

    // The maximum is taken, not an average: anti-aliased edges mix text and background and would
    // pull an average down although the strokes themselves are clear.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, contrastRatio (image.getPixelAt (x, y), background));

    return best;
}

enum class Knob { drive, fuzz, length, ghost };
enum class Shown { name, hoveredValue };

// One row of the text table. Each row is run in every one of the four styles, so its minimum has
// to hold for all of them.
struct TextCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits or underscores.
    const char* name;
    Knob knob;
    Shown shown;
    bool fullBar;     // the level bar under the whole text, or none of it
    bool mixOn;       // off dims the delay group
    // The rows ask for 4.5 with the mix on, WCAG's level for normal text, and 3.0 for the dimmed
    // delay group.
    float minimum;
};

// Runs one text case in one style: set the parameters, force the hover fade, take a picture and
// measure the text against the most frequent colour around it.
class KnobTextContrast : public EditorFixture,
                         public ::testing::WithParamInterface<std::tuple<int, TextCase>>
{
protected:
    // Maps a row's enum to the editor's control. Length stands for the milliseconds slider, which
    // is why the test switches the time sync off before measuring.
    bk::ui::Slider& knobFor (Knob knob)
    {
        switch (knob)
        {
            case Knob::drive: return editor->drive;
            case Knob::fuzz: return editor->fuzz;
            case Knob::length: return editor->length.millisecondsSlider;
            // Ghost leaves the switch for the return below it, so the function hands back a valid
            // reference on every path.
            case Knob::ghost: break;
        }
        return editor->ghost;
    }
};

TEST_P (KnobTextContrast, TextStandsOutFromWhatIsUnderIt)
{
    const auto style = std::get<0> (GetParam());
    const auto& row = std::get<1> (GetParam());
    openEditor();

    setParameter (params::tapeStyle.id, (float) style);
    setParameter (params::delayMixEnabled.id, row.mixOn ? 1.0f : 0.0f);
    setParameter (params::delayTimeSync.id, 0.0f);

    auto& knob = knobFor (row.knob);
    auto* parameter = processor->parameterState.getParameter (knob.parameter->id);
    // The host value is normalised, so 1.0 and 0.0 mean the two ends of the range whatever the
    // knob's unit is.
    parameter->setValueNotifyingHost (row.fullBar ? 1.0f : 0.0f);
    // The parameter changes are delivered before the fade is set and the picture taken, so the
    // picture shows the new state.
    dispatchPendingMessages();
    // Writing the fade directly shows the end state at once, without a mouse or waiting for an
    // animation.
    knob.animator.value = row.shown == Shown::hoveredValue ? 1.0f : 0.0f;

    const auto image = snapshot();
    // Subtracting the editor's screen position gives coordinates inside the picture. It also works
    // for a nested knob such as the milliseconds slider, whose own bounds are relative to its
    // parent.
    const auto bounds = knob.getScreenBounds() - editor->getScreenPosition();
    // The text sits in the middle; the light of some knobs sits in the top-left corner.
    const auto textArea = bounds.withTrimmedTop (12).withTrimmedBottom (6);
    // The background is read from the picture, so the same code serves rows with and without the
    // bar and needs no table of style colours.
    const auto background = dominantColour (image, textArea);
    const auto ratio = strongestContrast (image, textArea, background);

    EXPECT_GE (ratio, row.minimum) << "background " << background.toDisplayString (false);

    if (! row.mixOn)
    {
        // Dimmed: readable, yet clearly weaker than the same text with the mix on.
        setParameter (params::delayMixEnabled.id, 1.0f);
        const auto lit = snapshot();
        const auto litBackground = dominantColour (lit, textArea);
        // The margin is a full step of ratio: text measured at 3.2 when dimmed must exceed 4.2
        // when lit. Each picture is judged against its own background, since dimming changes that
        // too.
        EXPECT_LT (ratio + 1.0f, strongestContrast (lit, textArea, litBackground));
        EXPECT_LT (bk::style::relativeLuminance (background), bk::style::relativeLuminance (litBackground));
    }
}

// Four styles by nine rows make 36 tests.
INSTANTIATE_TEST_SUITE_P (StylesAndStates, KnobTextContrast, ::testing::Combine (
    ::testing::Range (0, 4),
    ::testing::Values (
        TextCase { "DriveName",             Knob::drive,  Shown::name,         false, true,  4.5f },
        TextCase { "DriveNameOnTheBar",     Knob::drive,  Shown::name,         true,  true,  4.5f },
        TextCase { "DriveValueHovered",     Knob::drive,  Shown::hoveredValue, false, true,  4.5f },
        TextCase { "DriveValueHoveredOnBar",Knob::drive,  Shown::hoveredValue, true,  true,  4.5f },
        TextCase { "FuzzValueHoveredOnBar", Knob::fuzz,   Shown::hoveredValue, true,  true,  4.5f },
        TextCase { "LengthName",            Knob::length, Shown::name,         false, true,  4.5f },
        TextCase { "GhostDimmed",           Knob::ghost,  Shown::name,         false, false, 3.0f },
        TextCase { "GhostDimmedOnTheBar",   Knob::ghost,  Shown::name,         true,  false, 3.0f },
        TextCase { "LengthValueDimmed",     Knob::length, Shown::hoveredValue, false, false, 3.0f })),
    [] (const auto& testInfo)
    {
        // The style index picks the letter, so style 2 with the row GhostDimmed is named
        // StyleC_GhostDimmed.
        return std::string ("Style") + "ABCD"[std::get<0> (testInfo.param)] + "_" + std::get<1> (testInfo.param).name;
    });

//==============================================================================
struct LightCase
{
    const char* name;
    // Chooses the switch to set and, through the test, also the light and the knob beneath it:
    // Fuzz Smooth goes with the Fuzz knob, any other id with the mix light on Ghost.
    const char* id;
    // The two switches light up at opposite values: by the rows below, Fuzz Smooth is lit at 0 and
    // the mix at 1.
    float value;      // plain value of the switch
    bool fullBar;     // the knob under the light at its top
};

class LightContrast : public EditorFixture,
                      public ::testing::WithParamInterface<std::tuple<int, LightCase>> {};

TEST_P (LightContrast, LitAndUnlitLightsStandOutFromTheKnob)
{
    const auto style = std::get<0> (GetParam());
    const auto& row = std::get<1> (GetParam());
    auto& e = openEditor();

    setParameter (params::tapeStyle.id, (float) style);
    setParameter (row.id, row.value);
    // Wrapping the id in a String compares the text, not the addresses of two character arrays.
    const auto fuzzLight = juce::String (row.id) == params::tapeFuzzSmooth.id;
    auto& light = fuzzLight ? e.fuzzSmoothLight : e.mixLight;
    auto& knob = fuzzLight ? e.fuzz : e.ghost;
    processor->parameterState.getParameter (knob.parameter->id)->setValueNotifyingHost (row.fullBar ? 1.0f : 0.0f);
    dispatchPendingMessages();

    const auto image = snapshot();
    // The knob's colour beside the light, and the light itself.
    const auto beside = juce::Rectangle<int> (light.getRight() + 1, light.getY(), 4, light.getHeight());
    // Sampled next to the light because inside its bounds the light's own colour could be the most
    // frequent one. With getRight() at 20, the strip covers x from 21 to 24.
    const auto background = dominantColour (image, beside);
    // 3.0 is the WCAG minimum for graphical parts of a control, lower than the one for normal
    // text.
    EXPECT_GE (strongestContrast (image, light.getBounds(), background), 3.0f)
        << "background " << background.toDisplayString (false);
}

INSTANTIATE_TEST_SUITE_P (StylesAndSwitches, LightContrast, ::testing::Combine (
    ::testing::Range (0, 4),
    ::testing::Values (
        LightCase { "FuzzSmoothUnlit", params::tapeFuzzSmooth.id, 1.0f, false },
        LightCase { "FuzzSmoothLit", params::tapeFuzzSmooth.id, 0.0f, false },
        LightCase { "FuzzSmoothLitOnTheBar", params::tapeFuzzSmooth.id, 0.0f, true },
        LightCase { "FuzzSmoothUnlitOnTheBar", params::tapeFuzzSmooth.id, 1.0f, true },
        LightCase { "MixLit", params::delayMixEnabled.id, 1.0f, false },
        LightCase { "MixUnlit", params::delayMixEnabled.id, 0.0f, false },
        LightCase { "MixUnlitOnTheBar", params::delayMixEnabled.id, 0.0f, true })),
    [] (const auto& testInfo)
    {
        return std::string ("Style") + "ABCD"[std::get<0> (testInfo.param)] + "_" + std::get<1> (testInfo.param).name;
    });

//==============================================================================
class LetterContrast : public EditorFixture, public ::testing::WithParamInterface<int> {};

TEST_P (LetterContrast, LinkLetterAndStyleLetterReadInEitherState)
{
    auto& e = openEditor();
    setParameter (params::tapeStyle.id, (float) GetParam());

    // The link letter is measured in both states, with 4.5 required when linked and 3.0 when not,
    // so the off state may look weaker but must stay legible.
    for (const auto linked : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (linked);
        setParameter (params::tapeSpeedLink.id, linked);
        const auto image = snapshot();
        const auto background = dominantColour (image, e.linkButton.getBounds());
        EXPECT_GE (strongestContrast (image, e.linkButton.getBounds(), background), linked > 0.0f ? 4.5f : 3.0f);
    }

    // A fresh picture for the style letter, taken with the link left on by the last pass of the
    // loop.
    const auto image = snapshot();
    const auto background = dominantColour (image, e.styleButton.getBounds());
    EXPECT_GE (strongestContrast (image, e.styleButton.getBounds(), background), 4.5f);
}

INSTANTIATE_TEST_SUITE_P (Styles, LetterContrast, ::testing::Range (0, 4),
                          [] (const auto& testInfo) { return std::string ("Style") + "ABCD"[testInfo.param]; });

//==============================================================================
class TopBarContrast : public EditorFixture, public ::testing::WithParamInterface<int> {};

TEST_P (TopBarContrast, HoveredPresetNameAndLogoTextRead)
{
    auto& e = openEditor();
    setParameter (params::tapeStyle.id, (float) GetParam());
    auto& presets = e.topBar.presetsMenu;

    // The middle value checks the fade as well as its ends: text and background may both change on
    // hover and come close to each other halfway.
    for (const auto hover : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (hover);
        presets.menuButton.animator.value = hover;
        e.topBar.logoButton.animator.value = hover;
        presets.repaint();
        e.topBar.logoButton.repaint();

        const auto image = snapshot();
        const auto origin = e.getScreenPosition();

        // The logo button's text starts right of its badge.
        const auto logo = e.topBar.logoButton.getScreenBounds() - origin;
        // Skips a square badge as wide as the button is high, plus a tenth for the gap and one
        // pixel. A 30 pixel high button loses 30 + 3 + 1 = 34 pixels on the left.
        const auto logoText = logo.withTrimmedLeft (logo.getHeight() + logo.getHeight() / 10 + 1);

        // Each area gets its own background, as the preset name and the logo need not sit on the
        // same colour.
        for (const auto area : { presets.nameLabel.getScreenBounds() - origin, logoText })
        {
            const auto background = dominantColour (image, area);
            EXPECT_GE (strongestContrast (image, area, background), 4.5f)
                << area.toString() << " on " << background.toDisplayString (false);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Styles, TopBarContrast, ::testing::Range (0, 4),
                          [] (const auto& testInfo) { return std::string ("Style") + "ABCD"[testInfo.param]; });

} // namespace
