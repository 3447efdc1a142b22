#include "support/StageHost.h"
#include "support/DisplayTestHelpers.h"
#include "support/ProcessorFixture.h"
#include "support/UiTestHelpers.h"

#include "core/AudioProcessor.h"
#include "display/DisplayProcessor.h"
#include "style/Colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace
{

using vendrel::test::FakeFrames;
using vendrel::test::VendrelFixture;
using vendrel::test::axisPosition;
using vendrel::test::countPixels;
using vendrel::test::magnitudeForLevel;

constexpr int width = 346, height = 95;

class DisplayViewTest : public VendrelFixture
{
protected:
    void SetUp() override
    {
        processor->attributes.setProperty (bk::ids::colour, "ffff8000", nullptr);
        view.setSize (width, height);
    }

    void paintTimes (int count)
    {
        for (int i = 0; i < count; ++i)
            view.updateLevels();
    }

    int peakIndex() const
    {
        const auto& levels = view.getLevels();
        return (int) (std::max_element (levels.begin(), levels.end()) - levels.begin());
    }

    float maxLevel() const
    {
        const auto& levels = view.getLevels();
        return *std::max_element (levels.begin(), levels.end());
    }

    juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds()); }

    static bool isDrawn (juce::Colour c) { return c.getAlpha() > 0; }

    FakeFrames frames;
    Display::Component view { *processor, frames };
};

TEST_F (DisplayViewTest, SteadyOneKilohertzSinePeaksAtItsPlaceAndSettlesJustBelowItsLevel)
{
    frames.addTone (1000.0, 1.0f);
    paintTimes (40);

    const auto peakX = (double) peakIndex() * 0.5;
    EXPECT_NEAR (peakX, width * axisPosition (1000.0), 1.0);   // entries are half pixels
    EXPECT_NEAR (peakX / width, 0.55, 0.01);
    EXPECT_NEAR (maxLevel(), 0.9f, 1.0e-4f);

    // Arched shoulders: falling on both sides for about three pixels, then
    // back to the silent floor.
    const auto& levels = view.getLevels();
    const auto peak = peakIndex();
    for (int side : { -1, 1 })
    {
        for (int d = 1; d <= 6; ++d)
        {
            EXPECT_LT (levels[(size_t) (peak + side * d)], levels[(size_t) (peak + side * (d - 1))]) << side * d;
            EXPECT_GT (levels[(size_t) (peak + side * d)], 0.85f) << side * d;
        }
        EXPECT_LT (levels[(size_t) (peak + side * 8)], -1.0f);
    }

    // Drawn: a line in the bright complement reaching up to 0.1 of the height
    // at the peak; silent stretches are gaps.
    const auto image = snapshot();
    const auto column = juce::roundToInt (peakX);
    int top = height;
    for (int y = 0; y < height; ++y)
        if (image.getPixelAt (column, y).getAlpha() > 100) { top = y; break; }
    EXPECT_NEAR (top, height * 0.1, 1.5);

    const auto lineColour = bk::style::ThemeColours (juce::Colour (0xffff8000)).brightComplement;
    EXPECT_TRUE (vendrel::test::isNear (image.getPixelAt (column, top + 1).withAlpha ((juce::uint8) 255), lineColour, 8));
    EXPECT_EQ (countPixels (image, { 0, 0, column - 10, height }, isDrawn), 0);
    EXPECT_EQ (countPixels (image, { column + 10, 0, width - column - 10, height }, isDrawn), 0);
}

struct RangeCase { const char* name; double frequency; int expectedIndex; };   // -1: not shown

class DisplayAxisTest : public DisplayViewTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P (DisplayAxisTest, OnlySixtyHertzToTenKilohertzReachTheLevels)
{
    const auto& param = GetParam();
    frames.addTone (param.frequency, 1.0f);
    paintTimes (20);

    if (param.expectedIndex < 0)
    {
        EXPECT_LE (maxLevel(), Display::Component::silentLevel);
        EXPECT_EQ (countPixels (snapshot(), view.getLocalBounds(), isDrawn), 0);
    }
    else
    {
        EXPECT_EQ (peakIndex(), param.expectedIndex);
        EXPECT_GT (maxLevel(), 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P (Frequencies, DisplayAxisTest, ::testing::Values (
    RangeCase { "Below60Hz", 50.0, -1 },
    RangeCase { "JustBelow60Hz", 59.9, -1 },
    RangeCase { "At60Hz", 60.0, 0 },
    RangeCase { "At10kHz", 10000.0, 2 * width - 1 },
    RangeCase { "JustAbove10kHz", 10000.5, -1 },
    RangeCase { "At20kHz", 20000.0, -1 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (DisplayViewTest, RecordsWithoutAFrequencyAreSkipped)
{
    frames.frame[85] = { 1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f };
    frames.frame[86] = { 1.0f, 0.0f, std::numeric_limits<float>::infinity(), 0.0f };
    frames.frame[87] = { 1.0f, 0.0f, -std::numeric_limits<float>::infinity(), 0.0f };
    paintTimes (3);
    EXPECT_LE (maxLevel(), Display::Component::silentLevel);
}

struct MagnitudeCase { const char* name; float magnitude; float settledLevel; };

class DisplayMagnitudeTest : public DisplayViewTest, public ::testing::WithParamInterface<MagnitudeCase> {};

TEST_P (DisplayMagnitudeTest, SettlesOneTenthBelowTheLevelOfItsMagnitude)
{
    const auto& param = GetParam();
    frames.addTone (1000.0, param.magnitude);
    paintTimes (60);
    EXPECT_NEAR (view.getLevels()[(size_t) peakIndex()], param.settledLevel, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Magnitudes, DisplayMagnitudeTest, ::testing::Values (
    MagnitudeCase { "FullScale", 1.0f, 0.9f },
    MagnitudeCase { "Minus40dB", 0.01f, 0.5f },
    MagnitudeCase { "AboveFullScaleClamps", 10.0f, 0.9f },
    MagnitudeCase { "InfiniteCountsAsFullScale", std::numeric_limits<float>::infinity(), 0.9f },
    MagnitudeCase { "BelowTheFloorCountsAsMinus100dB", 1.0e-7f, -0.1f },
    MagnitudeCase { "NotANumberCountsAsMinus100dB", std::numeric_limits<float>::quiet_NaN(), -0.1f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (DisplayViewTest, TwoBinsOnOneEntryRaiseItStepByStep)
{
    // Two records with the same frequency land on the same entry, p first.
    const float p = 0.6f, q = 0.9f;
    frames.frame[100] = { magnitudeForLevel (p), 0.0f, 0.0f, 0.0f };
    frames.frame[101] = { magnitudeForLevel (q), 0.0f, -1.0f, 0.0f };
    paintTimes (1);

    const auto start = Display::Component::silentLevel - Display::Component::fallBackPerPaint;
    const auto m = std::max (start, (start + p) * 0.5f);
    const auto expected = std::max (m, (m + q) * 0.5f);
    EXPECT_NEAR (maxLevel(), expected, 1.0e-3f);
}

TEST_F (DisplayViewTest, AStoppedSignalFallsAwayAndLeavesGaps)
{
    frames.addTone (1000.0, 1.0f);
    paintTimes (40);
    const auto peak = peakIndex();
    ASSERT_NEAR (maxLevel(), 0.9f, 1.0e-4f);

    // Silence: every record at -100 dB, level 0. The peak falls by 0.1 a
    // paint until it reaches the bottom edge.
    frames.clearToSilence();
    auto previous = view.getLevels()[(size_t) peak];
    for (int paint = 1; paint <= 9; ++paint)
    {
        view.updateLevels();
        const auto now = view.getLevels()[(size_t) peak];
        EXPECT_NEAR (previous - now, 0.1f, 1.0e-4f) << paint;
        previous = now;
    }

    // Silent bins hold every level a little below the floor: nothing is drawn.
    paintTimes (30);
    EXPECT_LE (maxLevel(), 0.0f);
    EXPECT_GT (maxLevel(), -0.11f);
    EXPECT_EQ (countPixels (snapshot(), view.getLocalBounds(), isDrawn), 0);
}

TEST_F (DisplayViewTest, AnOpaqueBackgroundCoversItsAreaAndGivesThePixelsOfTheLineOverThatColour)
{
    // Two views with the same history: their levels, and so their lines, are the same.
    Display::Component opaqueView { *processor, frames };
    opaqueView.setSize (width, height);
    opaqueView.setBackground (juce::Colours::black);
    EXPECT_TRUE (opaqueView.isOpaque());

    frames.addTone (300.0, 0.5f);
    frames.addTone (2000.0, 1.0f);

    for (int i = 0; i < 20; ++i)
    {
        view.updateLevels();
        opaqueView.updateLevels();
    }

    const auto paintOver = [] (Display::Component& v, juce::Colour underneath)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (underneath);
        v.paintEntireComponent (g, true);
        return image;
    };

    const auto transparentOverBlack = paintOver (view, juce::Colours::black);
    const auto opaqueOverRed = paintOver (opaqueView, juce::Colours::red);
    ASSERT_EQ (view.getLevels(), opaqueView.getLevels());

    int differing = 0, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            differing += opaqueOverRed.getPixelAt (x, y) != transparentOverBlack.getPixelAt (x, y) ? 1 : 0;
            lit += transparentOverBlack.getPixelAt (x, y) != juce::Colours::black ? 1 : 0;
        }

    EXPECT_EQ (differing, 0);
    EXPECT_GT (lit, width);   // the line is there to compare

    // A colour that is not opaque paints no background again.
    opaqueView.setBackground (juce::Colours::black.withAlpha (0.5f));
    EXPECT_FALSE (opaqueView.isOpaque());
    EXPECT_EQ (paintOver (opaqueView, juce::Colours::red).getPixelAt (0, 0), juce::Colours::red);
}

TEST_F (DisplayViewTest, SizeSetsTheLevelsAndAZeroWidthDrawsNothing)
{
    EXPECT_EQ (view.getLevels().size(), (size_t) (2 * width));
    EXPECT_TRUE (std::all_of (view.getLevels().begin(), view.getLevels().end(),
                              [] (float level) { return level == Display::Component::silentLevel; }));

    frames.addTone (1000.0, 1.0f);
    view.setSize (0, height);
    EXPECT_TRUE (view.getLevels().empty());

    const auto before = frames.exchanges;
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    view.paint (g);
    EXPECT_EQ (frames.exchanges, before + 1);   // still takes the frame
    EXPECT_EQ (countPixels (image, image.getBounds(), isDrawn), 0);
}

struct SizeCase { const char* name; int width, height; };

class DisplayOddSizeTest : public DisplayViewTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P (DisplayOddSizeTest, PaintsWithinItsBoundsAtAnySize)
{
    // A height of 0 makes the peak shaping's arc infinite and the levels not
    // a number; tiny sizes leave the end lines on top of each other.
    const auto& param = GetParam();
    frames.addTone (60.5, 1.0f);
    frames.addTone (1000.0, 1.0f);
    frames.addTone (9990.0, 1.0f);
    view.setSize (param.width, param.height);

    juce::Image image (juce::Image::ARGB, param.width + 8, param.height + 8, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setOrigin (4, 4);   // a margin around the view, where nothing may land

        for (int i = 0; i < 30; ++i)
            view.paint (g);
    }

    const juce::Rectangle<int> bounds { 4, 4, param.width, param.height };
    const auto drawnOutside = countPixels (image, image.getBounds(), isDrawn) - countPixels (image, bounds, isDrawn);
    EXPECT_EQ (drawnOutside, 0);

    if (param.width > 0 && param.height > 0)
    {
        EXPECT_GT (countPixels (image, bounds, isDrawn), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, DisplayOddSizeTest, ::testing::Values (
    SizeCase { "OnePixel", 1, 1 },
    SizeCase { "ZeroHeight", width, 0 },
    SizeCase { "OneRow", width, 1 },
    SizeCase { "OneColumn", 1, height },
    SizeCase { "TwoColumns", 2, height }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (DisplayViewTest, RepaintsEverySixteenMillisecondsAndIgnoresTheMouse)
{
    EXPECT_TRUE (view.repaintTimer.isTimerRunning());
    EXPECT_EQ (view.repaintTimer.getTimerInterval(), 16);
    EXPECT_EQ (view.getName(), "Display");

    bool allowsClick = true, allowsChildren = true;
    view.getInterceptsMouseClicks (allowsClick, allowsChildren);
    EXPECT_FALSE (allowsClick);
}

//==============================================================================
// The drawn line: the view rasterises it itself, so it is compared with the
// same segments filled as one path by the renderer (thickness 1, square ends,
// overlaps counted once), at whole and fractional pixel scales.

/** The curve of `levels` as line segments of thickness 1 in one path. */
juce::Path curveAsPath (const std::vector<float>& levels, float w, float h)
{
    const auto yOf = [h] (float level) { return h - h * level; };
    juce::Path path;
    path.addLineSegment ({ 0.0f, h, 0.0f, yOf (levels.front()) }, 1.0f);

    for (size_t j = 1; j < levels.size(); ++j)
        if (levels[j - 1] > 0.0f || levels[j] > 0.0f)
            path.addLineSegment ({ (float) (j - 1) * 0.5f, yOf (levels[j - 1]), (float) j * 0.5f, yOf (levels[j]) }, 1.0f);

    path.addLineSegment ({ w - 1.0f, h, w - 1.0f, yOf (levels.back()) }, 1.0f);
    return path;
}

juce::Image scaledImage (float scale)
{
    return { juce::Image::ARGB, (int) std::ceil (width * scale), (int) std::ceil (height * scale), true, juce::SoftwareImageType() };
}

class DisplayLineLookTest : public DisplayViewTest, public ::testing::WithParamInterface<float> {};

TEST_P (DisplayLineLookTest, CoversThePixelsOfItsLineSegments)
{
    const auto scale = GetParam();

    // Both end lines, a lone tone, a comb, a busy stretch and silent gaps.
    frames.addTone (60.5, 0.3f);
    frames.addTone (1000.0, 1.0f);
    for (double f = 200.0; f < 400.0; f *= 1.15)
        frames.addTone (f, 0.05f);
    juce::Random random (7);
    for (double f = 3000.0; f < 5000.0; f += 11.0)
        frames.addTone (f, 0.001f + 0.2f * random.nextFloat());
    frames.addTone (9990.0, 0.5f);
    paintTimes (30);

    auto drawn = scaledImage (scale);
    {
        juce::Graphics g (drawn);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
    }

    auto reference = scaledImage (scale);
    {
        juce::Graphics g (reference);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::white);
        g.fillPath (curveAsPath (view.getLevels(), (float) width, (float) height));
    }

    // Alpha is the coverage. The view adds the coverage of segments that
    // overlap within one pixel (at sharp peaks, where the right end line
    // meets the last segment) where the renderer resolves overlaps along the
    // scan line, so a few such pixels come out more opaque; everything else
    // agrees to the rounding of the two rasterisers.
    long drawnInk = 0, referenceInk = 0;
    int referencePixels = 0, differentPixels = 0, largestDifference = 0;

    for (int y = 0; y < drawn.getHeight(); ++y)
    {
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const auto a = (int) drawn.getPixelAt (x, y).getAlpha();
            const auto b = (int) reference.getPixelAt (x, y).getAlpha();
            drawnInk += a;
            referenceInk += b;
            referencePixels += b > 0 ? 1 : 0;
            differentPixels += std::abs (a - b) > 16 ? 1 : 0;
            largestDifference = std::max (largestDifference, std::abs (a - b));
        }
    }

    ASSERT_GT (referencePixels, 1000 * scale * scale);   // the fixture draws a busy line
    EXPECT_NEAR ((double) drawnInk / (double) referenceInk, 1.0, 0.02);
    EXPECT_LE (differentPixels, referencePixels / 50);
    EXPECT_LE (largestDifference, 96);

    // Fully covered pixels carry the line colour itself.
    const auto lineColour = bk::style::ThemeColours (juce::Colour (0xffff8000)).brightComplement;
    const auto opaque = countPixels (drawn, drawn.getBounds(), [] (juce::Colour c) { return c.getAlpha() == 255; });
    const auto opaqueInLineColour = countPixels (drawn, drawn.getBounds(), [lineColour] (juce::Colour c)
                                                 { return c.getAlpha() == 255 && vendrel::test::isNear (c, lineColour, 1); });
    EXPECT_GT (opaque, 100);
    EXPECT_EQ (opaqueInLineColour, opaque);
}

INSTANTIATE_TEST_SUITE_P (Scales, DisplayLineLookTest, ::testing::Values (1.0f, 1.5f, 2.0f),
                          [] (const auto& testCase) { return "Times" + std::to_string (juce::roundToInt (testCase.param * 10.0f)) + "Tenths"; });

//==============================================================================
// With the real analysis stage: a re-prepared stage hands out an all-zero
// frame, and the curve falls away.

using vendrel::test::StageHost;

/** Forwards to the stage and remembers whether the last exchange brought a new frame. */
struct WatchedFrames final : Display::FrameSource
{
    explicit WatchedFrames (Display::Processor& p) : stage (p) {}
    bool exchangeFrame() noexcept override { return changed = stage.exchangeFrame(); }
    const Display::SpectrumFrame& getReadFrame() const noexcept override { return stage.getReadFrame(); }
    double getSampleRate() const noexcept override { return stage.getSampleRate(); }

    Display::Processor& stage;
    bool changed = false;
};

TEST (DisplayViewWithStage, ReprepareMakesTheCurveFallAway)
{
    using namespace std::chrono_literals;
    juce::ScopedJuceInitialiser_GUI juce;
    StageHost host;
    Display::Processor stage (host, "Display", "Display");
    WatchedFrames frames (stage);
    Display::Component view (host, frames);
    view.setSize (width, height);

    constexpr double sampleRate = 48000.0;
    constexpr int hop = 512;
    stage.setViewOpen (true);   // the worker analyses only while a view is open
    stage.prepare ({ sampleRate, hop, 2 });

    juce::AudioBuffer<float> buffer (2, hop);
    int sample = 0;

    for (int block = 0; block < 16; ++block)
    {
        for (int i = 0; i < hop; ++i, ++sample)
        {
            buffer.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * sample / sampleRate));
            buffer.setSample (1, i, 0.0f);
        }

        bk::ProcessBlock<float> processBlock { juce::dsp::AudioBlock<float> (buffer) };
        stage.process (processBlock);

        if (block == 0)
            continue;

        // Waits (bounded) for the worker's frame; the view then paints it.
        const auto end = std::chrono::steady_clock::now() + 5s;
        bool arrived = false;
        while (! (arrived = frames.exchangeFrame()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (100us);
        ASSERT_TRUE (arrived) << block;

        view.updateLevels();
    }

    const auto& levels = view.getLevels();
    const auto peak = (int) (std::max_element (levels.begin(), levels.end()) - levels.begin());
    const auto peakLevel = levels[(size_t) peak];
    EXPECT_NEAR (peak * 0.5, width * axisPosition (1000.0), 1.5);
    ASSERT_GT (peakLevel, 0.5f);

    stage.prepare ({ sampleRate, hop, 2 });

    for (int paint = 1; paint <= 5; ++paint)
    {
        view.updateLevels();
        EXPECT_NEAR (levels[(size_t) peak], peakLevel - 0.1f * (float) paint, 1.0e-4f) << paint;
    }

    const auto& frame = stage.getReadFrame();
    EXPECT_TRUE (std::all_of (frame.begin(), frame.end(), [] (const Display::SpectrumBin& bin) { return bin.re == 0.0f && bin.im == 0.0f; }));
}

} // namespace
