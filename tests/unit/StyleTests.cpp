/*
 * Checks colours, hover opacity, scale, typefaces, icons and menu and tooltip drawing against
 * expected values, many of them held in tables of named cases. Tests that depend on the accent or
 * the scale write an attribute on the fixture's processor and then call the style code, which
 * reads it back from there. Drawing is checked by rendering into an ARGB image and then counting
 * matching pixels or taking their bounding box, with tolerances for antialiasing and 8-bit
 * rounding. Tests that use fonts or drawables without the processor fixture hold a JUCE
 * initialiser while they run.
 */
#include "support/ProcessorFixture.h"
#include "support/UiTestHelpers.h"

#include "style/Colours.h"
#include "style/HoverFade.h"
#include "style/Icons.h"
#include "style/LookAndFeel.h"
#include "style/Typefaces.h"

#include "VendrelResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{

using vendrel::test::countPixels;
using vendrel::test::isNear;
using bk::style::ThemeColours;

float hueOf (juce::Colour c) { return c.getHue(); }

float hueDistance (float a, float b)
{
    const auto d = std::abs (a - b);
    return std::min (d, 1.0f - d);
}

//==============================================================================
// Accent colour and the colours derived from it

struct AccentCase
{
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // hold only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    juce::var attribute;        // void: attribute absent
    // Packed as 0xAARRGGBB, the layout that getARGB() returns.
    juce::uint32 expectedArgb;
};

// The fixture already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AccentColourTest : public vendrel::test::VendrelFixture,
                         public ::testing::WithParamInterface<AccentCase> {};

TEST_P (AccentColourTest, ParsesTheAttributeAndDerivesItsColours)
{
    const auto& param = GetParam();

    // A void var stands for a missing attribute, so the property is removed; setting it to void
    // would leave a property of that name in place. The nullptr means that no undo manager records
    // the change.
    if (param.attribute.isVoid())
        processor->attributes.removeProperty (bk::ids::colour, nullptr);
    else
        processor->attributes.setProperty (bk::ids::colour, param.attribute, nullptr);

    const auto accent = bk::style::getAccentColour (*processor);
    EXPECT_EQ (accent.getARGB(), param.expectedArgb);

    const ThemeColours colours (accent);
    EXPECT_EQ (colours.accent, accent);

    struct Derived { juce::Colour colour; float brightness; bool complementary; };
    // The colours differ from the accent only in brightness and, for the last three, in a hue
    // turned by half a circle. The complement keeps the accent's own brightness, while the others
    // have a fixed one whatever the accent is.
    const Derived derived[] = {
        { colours.dimAccent, 0.4f, false },
        { colours.lightAccent, 0.85f, false },
        { colours.complement, accent.getBrightness(), true },
        { colours.brightComplement, 1.0f, true },
        { colours.badgeColour, 0.8f, true },
    };

    for (const auto& d : derived)
    {
        EXPECT_EQ (d.colour.getAlpha(), accent.getAlpha());
        // One 8-bit step of tolerance, because a brightness is stored as a whole channel value:
        // 0.85 × 255 is 216.75 and can only be kept as 216 or 217.
        EXPECT_NEAR (d.colour.getBrightness(), d.brightness, 1.0f / 255.0f);

        // A grey has no meaningful hue, and an accent with alpha 0 is not visible, so for those
        // only alpha and brightness are compared. DefaultGrey drops out through its saturation,
        // Missing and Number through their alpha.
        if (accent.getSaturation() > 0.1f && accent.getAlpha() > 0)
        {
            EXPECT_NEAR (d.colour.getSaturation(), accent.getSaturation(), 0.02f);
            // The half turn wraps at 1: violet has a hue of about 0.75, so its complement is
            // expected at 1.25 - 1 = 0.25.
            const auto expectedHue = d.complementary ? std::fmod (hueOf (accent) + 0.5f, 1.0f) : hueOf (accent);
            EXPECT_LT (hueDistance (hueOf (d.colour), expectedHue), 0.01f);
        }
    }
}

// Text with fewer than eight hex digits fills only the low bits, which leaves the alpha at 0. The
// number 255 gives 0x00000255, that is red 0, green 0x02 and blue 0x55.
INSTANTIATE_TEST_SUITE_P (Accents, AccentColourTest, ::testing::Values (
    AccentCase { "Orange", "ffff8000", 0xffff8000 },
    AccentCase { "PinkRed", "ffff2050", 0xffff2050 },
    AccentCase { "Yellow", "ffffff00", 0xffffff00 },
    AccentCase { "Violet", "ff8000ff", 0xff8000ff },
    AccentCase { "DefaultGrey", "ff808080", 0xff808080 },
    AccentCase { "HalfTransparentBlue", "800000ff", 0x800000ff },
    AccentCase { "NoHexDigits", "xyz", 0x00000000 },
    AccentCase { "StrayHexDigitsOnly", "red", 0x000000ed },   // reads the digits e and d
    AccentCase { "Number", juce::var (255), 0x00000255 },     // the number's text, read as hex
    AccentCase { "Missing", juce::var(), 0x00000000 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// With a saturation of 0 the hue turn has no effect and only brightness is left: 0.4 × 255 = 102 =
// 0x66 in each channel, and full brightness gives white. The hover tint then runs from white to
// white, so the hover amount makes no difference.
TEST (ThemeColours, GreyAccentGivesDarkGreySeparatorsAndAWhiteHoverTint)
{
    const ThemeColours grey (juce::Colour (0xff808080));
    EXPECT_EQ (grey.dimAccent, juce::Colour (0xff666666));
    EXPECT_EQ (grey.brightComplement, juce::Colours::white);

    for (const auto hover : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (bk::style::getHoverTint (juce::Colour (0xff808080), hover), juce::Colours::white) << hover;
}

TEST (ThemeColours, HoverTintRunsFromWhiteToTheBrightComplement)
{
    const juce::Colour orange (0xffff8000);
    const auto target = ThemeColours (orange).brightComplement;
    // If the target were white too, the loop below would pass for any mix, so the test stops here
    // in that case.
    ASSERT_NE (target, juce::Colours::white);

    struct Case { float hover; float expectedMix; };
    // Amounts outside 0 to 1 are expected to clamp, and not-a-number to count as 0. Half is
    // written as 128 / 255 because the opacity is a whole 8-bit step: 0.5 × 255 = 127.5, rounded
    // up to 128.
    const Case cases[] = { { -1.0f, 0.0f }, { 0.0f, 0.0f }, { std::nanf (""), 0.0f },
                           { 0.5f, 128.0f / 255.0f }, { 1.0f, 1.0f }, { 7.0f, 1.0f } };

    for (const auto& c : cases)
    {
        const auto tint = bk::style::getHoverTint (orange, c.hover);
        const auto expected = juce::Colours::white.interpolatedWith (target, c.expectedMix);
        EXPECT_TRUE (isNear (tint, expected, 2)) << c.hover << ": " << tint.toString() << " vs " << expected.toString();
        // The tint must stay opaque at every amount; hovering changes the colour of an icon, not
        // its transparency.
        EXPECT_EQ (tint.getAlpha(), 255);
    }
}

//==============================================================================
// The hover fade every painter draws through

struct FadeCase
{
    const char* name;
    float hover;
    juce::uint8 alpha;
};

class HoverFadeTest : public ::testing::TestWithParam<FadeCase> {};

// Converting not-a-number to an integer is undefined in C++, so it needs a defined result of its
// own, here 0. The two colour helpers are compared with colours built from the expected alpha,
// which ties them to the same rounding as hoverAlpha().
TEST_P (HoverFadeTest, OpacityIsClampedAndNotANumberCountsAsRest)
{
    const auto& c = GetParam();
    EXPECT_EQ (bk::style::hoverAlpha (c.hover), c.alpha);

    // Text fading in, and white laid over a dark colour, follow the same opacity.
    const juce::Colour dark (0xff203040);
    // The alpha is replaced, not multiplied. With 0.5 the dark colour keeps its red, green and
    // blue and gets alpha 128.
    EXPECT_EQ (bk::style::fadedIn (dark, c.hover), dark.withAlpha (c.alpha));
    EXPECT_EQ (bk::style::hoverBlend (dark, juce::Colours::white, c.hover),
               dark.overlaidWith (juce::Colours::white.withAlpha (c.alpha)));
}

INSTANTIATE_TEST_SUITE_P (Amounts, HoverFadeTest, ::testing::Values (
    FadeCase { "Rest", 0.0f, 0 },
    FadeCase { "Half", 0.5f, 128 },
    FadeCase { "Full", 1.0f, 255 },
    FadeCase { "Negative", -0.3f, 0 },
    FadeCase { "AboveOne", 1.7f, 255 },
    FadeCase { "NotANumber", std::nanf (""), 0 },
    FadeCase { "Infinite", std::numeric_limits<float>::infinity(), 255 },
    FadeCase { "MinusInfinite", -std::numeric_limits<float>::infinity(), 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The two ends must be exact, so that a resting or fully hovered control shows precisely its base
// or overlay colour. Halfway the overlay opacity is 128 / 255, slightly more than a half, so a
// small difference from plain interpolation is allowed.
TEST (HoverFade, BlendRunsFromTheBaseToTheOverlay)
{
    const juce::Colour base (0xff102030), overlay (0xffe0d0c0);
    EXPECT_EQ (bk::style::hoverBlend (base, overlay, 0.0f), base);
    EXPECT_EQ (bk::style::hoverBlend (base, overlay, 1.0f), overlay);

    const auto half = bk::style::hoverBlend (base, overlay, 0.5f);
    EXPECT_TRUE (isNear (half, base.interpolatedWith (overlay, 0.5f), 2)) << half.toString();
}

using ScaleTest = vendrel::test::VendrelFixture;

TEST_F (ScaleTest, IsOneUnlessTheAttributeSaysOtherwise)
{
    // Has to run before the first write, since it covers the scale that applies while the test has
    // set nothing.
    EXPECT_FLOAT_EQ (bk::style::getScale (*processor), 1.0f);
    processor->attributes.setProperty (bk::ids::scale, 0.5, nullptr);
    EXPECT_FLOAT_EQ (bk::style::getScale (*processor), 0.5f);
    // The attribute may also hold text, which has to be read as a number.
    processor->attributes.setProperty (bk::ids::scale, "1.25", nullptr);
    EXPECT_FLOAT_EQ (bk::style::getScale (*processor), 1.25f);
}

//==============================================================================
// Typefaces

struct TypefaceCase { int number; const char* family; const char* style; };

class TypefaceTableTest : public ::testing::TestWithParam<TypefaceCase>
{
protected:
    // Lives as long as the test object, so JUCE is set up before the body touches a font and is
    // shut down only after the body's local fonts and typefaces are gone.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (TypefaceTableTest, EntryHoldsItsEmbeddedFace)
{
    const auto& param = GetParam();
    // An unused number yields the default font instead of failing, so the entry's existence is
    // established before its face is looked at.
    ASSERT_TRUE (bk::style::typefaces::exists (param.number));

    const auto& font = bk::style::typefaces::get (param.number);
    const auto typeface = font.getTypefacePtr();
    // Fatal, because the pointer is dereferenced in the next checks.
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), juce::String (param.family));
    EXPECT_EQ (typeface->getStyle(), juce::String (param.style));

    // The face has real outlines.
    juce::GlyphArrangement glyphs;
    // A face could report the right name and still hold no glyphs. Laying out one letter and
    // turning it into a path shows that the font data was really loaded; withHeight() works on a
    // copy, so the entry keeps its height.
    glyphs.addLineOfText (font.withHeight (20.0f), "A", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_FALSE (outline.isEmpty());
}

// Shared by both suites below. The name is built from the entry number alone, so a number may
// appear only once in each suite.
const auto testName = [] (const auto& testCase) { return "Number" + std::to_string (testCase.param.number); };

// The faces the painters ask for (popup menus 3 and 4, top bar and presets
// menu 7, knobs and value editor 11, style letter and reels 19): embedded as
// they are named.
const TypefaceCase editorFaces[] {
    { 3, "Montserrat", "SemiBold" },
    { 4, "Montserrat", "Regular" },
    { 7, "Montserrat", "Light" },
    { 11, "Montserrat", "Bold" },
    { 19, "Montserrat", "ExtraBold" },
};

// The same array serves EveryEntryHoldsAnEmbeddedFace as the full list of embedded fonts. A row
// added here therefore needs its own font resource, and two rows must not name the same face.
INSTANTIATE_TEST_SUITE_P (EditorFaces, TypefaceTableTest, ::testing::ValuesIn (editorFaces), testName);

// Every other entry holds the nearest embedded face: upright for italic, the
// nearest weight, Montserrat for Roboto Mono.
INSTANTIATE_TEST_SUITE_P (NearestFaces, TypefaceTableTest, ::testing::Values (
    TypefaceCase { 1, "Montserrat", "ExtraBold" },        // Black
    TypefaceCase { 2, "Montserrat", "Light" },            // ExtraLight Italic
    TypefaceCase { 5, "Montserrat", "Light" },            // ExtraLight
    TypefaceCase { 6, "Montserrat", "Regular" },          // Medium: the tie goes to the lighter
    TypefaceCase { 8, "Montserrat", "Light" },            // Thin Italic
    TypefaceCase { 9, "Montserrat", "Regular" },          // Medium Italic
    TypefaceCase { 10, "Montserrat", "Light" },           // Roboto Mono ExtraLight
    TypefaceCase { 12, "Montserrat", "Light" },           // Roboto Mono Thin
    TypefaceCase { 13, "Montserrat", "SemiBold" },        // Roboto Mono SemiBold
    TypefaceCase { 15, "Montserrat", "Regular" },         // Italic
    TypefaceCase { 16, "Montserrat", "Light" },           // Light Italic
    TypefaceCase { 17, "Montserrat", "Bold" },            // Bold Italic
    TypefaceCase { 18, "Montserrat", "ExtraBold" },       // ExtraBold Italic
    TypefaceCase { 20, "Montserrat", "SemiBold" },        // SemiBold Italic
    TypefaceCase { 21, "Montserrat", "Light" },           // Thin
    TypefaceCase { 23, "Montserrat", "ExtraBold" },       // Black Italic
    TypefaceCase { 25, "Montserrat", "ExtraBold" }),      // Black
    testName);

// Works in two steps: it first loads the font resources directly, without the table under test,
// and collects their family and style pairs. It then checks that the table's entries resolve to
// one of those pairs, so that no entry silently ends up with a system font.
TEST (TypefaceTable, EveryEntryHoldsAnEmbeddedFace)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // The faces compiled into the binary, read from its resources.
    std::vector<std::pair<juce::String, juce::String>> faces;

    for (int i = 0; i < VendrelResources::namedResourceListSize; ++i)
    {
        const auto* name = VendrelResources::namedResourceList[i];

        // The resource names are identifiers in which the dot of the file name has become an
        // underscore, so font files end in _ttf. Other resources, such as images, are skipped.
        if (! juce::String (name).endsWith ("_ttf"))
            continue;

        int size = 0;
        // Fills in the size as well, which the typeface loader needs because the data is a bare
        // pointer without a length.
        const auto* data = VendrelResources::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (typeface, nullptr) << name;
        faces.emplace_back (typeface->getName(), typeface->getStyle());
    }

    // Exactly the faces the editor draws with, nothing else.
    ASSERT_EQ (faces.size(), std::size (editorFaces));

    // The counts are equal and the expected faces are all different, so finding each one also
    // proves that no further font is embedded.
    for (const auto& face : editorFaces)
        EXPECT_NE (std::find (faces.begin(), faces.end(), std::make_pair (juce::String (face.family), juce::String (face.style))),
                   faces.end()) << face.family << " " << face.style;

    for (int number = bk::style::typefaces::firstNumber; number <= bk::style::typefaces::lastNumber; ++number)
    {
        // The numbering has gaps, for example 14, 22 and 24. There get() returns the default font,
        // which is not among the embedded faces.
        if (! bk::style::typefaces::exists (number))
            continue;

        const auto typeface = bk::style::typefaces::get (number).getTypefacePtr();
        ASSERT_NE (typeface, nullptr) << number;
        EXPECT_NE (std::find (faces.begin(), faces.end(), std::make_pair (typeface->getName(), typeface->getStyle())),
                   faces.end()) << number << ": " << typeface->getName() << " " << typeface->getStyle();
    }
}

TEST (TypefaceTable, UnusedNumbersFallBackToTheDefaultFont)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Covers numbers below the range, the gaps inside it and numbers above it, where an unchecked
    // table lookup would read out of bounds.
    for (const auto number : { -1, 0, 14, 22, 24, 26, 1000 })
    {
        EXPECT_FALSE (bk::style::typefaces::exists (number)) << number;
        EXPECT_EQ (bk::style::typefaces::get (number), juce::Font()) << number;
    }
}

TEST (TypefaceTable, OneAndTwentyFiveAreSeparateEntriesOfOneFace)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto first = bk::style::typefaces::get (1).getTypefacePtr();
    const auto last = bk::style::typefaces::get (25).getTypefacePtr();
    // Both pointers are held here, so both typefaces are alive and different addresses mean two
    // separate objects, although name and style agree.
    EXPECT_NE (first.get(), last.get());
    EXPECT_EQ (first->getName(), last->getName());
    EXPECT_EQ (first->getStyle(), last->getStyle());
}

// The entries are shared by whoever asks for a number, so changing the height for one caller must
// not alter what the next one gets. The entry's height is therefore read before and after the copy
// is made.
TEST (TypefaceTable, HeightCopiesLeaveTheEntryAsItIs)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto before = bk::style::typefaces::get (7).getHeight();
    const auto copy = bk::style::typefaces::withHeight (7, 31.0f);

    EXPECT_FLOAT_EQ (copy.getHeight(), 31.0f);
    // The copy must point to the very same typeface object, so asking for another height does not
    // load the font again.
    EXPECT_EQ (copy.getTypefacePtr(), bk::style::typefaces::get (7).getTypefacePtr());
    EXPECT_FLOAT_EQ (bk::style::typefaces::get (7).getHeight(), before);
    EXPECT_EQ (bk::style::typefaces::withHeight (7, before), bk::style::typefaces::get (7));
}

//==============================================================================
// Icons, drawn ten times their size

juce::Image renderIcon (const juce::Drawable& icon, float width, float height, float scale = 10.0f)
{
    // The last argument clears the image to transparent, which lets callers tell drawn pixels from
    // untouched ones by alpha. The size is in view box units times the scale, so 21.5 units at
    // scale 10 give 215 pixels, and drawing beyond it is cut off.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale), juce::roundToInt (height * scale), true);
    juce::Graphics g (image);
    icon.draw (g, 1.0f, juce::AffineTransform::scale (scale));   // view box units × scale
    return image;
}

// The limits leave out half-covered edge pixels and tinted ones, so the count holds only pixels
// that are nearly solid white.
bool isWhite (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; }
// The alpha test matters here, since an untouched transparent pixel also has a brightness of 0 and
// would otherwise count as black.
bool isBlack (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() < 0.1f; }

/** The bounds of the pixels that satisfy `predicate`. */
juce::Rectangle<int> boundsOf (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
{
    // The first match starts the rectangle and each later one widens it. The right and bottom
    // edges are exclusive: matches in columns 3 to 5 give x 3, width 3 and right 6. Without a
    // match the result is an empty rectangle at the origin.
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate (image.getPixelAt (x, y)))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }

    return bounds;
}

struct IconCase
{
    const char* name;
    bk::style::Icon icon;
    juce::Rectangle<float> geometry;   // the points' extent, in view box units
    float strokeOverhang;              // how far the stroke may reach beyond them
};

class IconTest : public ::testing::TestWithParam<IconCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (IconTest, DrawingCoversItsGeometryInViewBoxUnits)
{
    const auto& param = GetParam();
    const auto& g = param.geometry;
    // The logo is 432 units wide and is large enough at one pixel per unit; the small icons are
    // enlarged tenfold so that their edges can be measured to a fraction of a unit.
    const auto scale = g.getWidth() > 100.0f ? 1.0f : 10.0f;
    // The 8 extra units on the right and at the bottom keep the stroke from being cut off at the
    // image edge, which would hide an overhang that is too large.
    const auto image = renderIcon (bk::style::getIcon (param.icon), g.getRight() + 8.0f, g.getBottom() + 8.0f, scale);
    // An alpha above 128 keeps the pixels that are more than half covered, which puts the edge
    // within about half a pixel of the true one. Dividing by the scale leads back to view box
    // units.
    const auto bounds = boundsOf (image, [] (juce::Colour c) { return c.getAlpha() > 128; }).toFloat() / scale;

    // The left and top edges are negated so that a larger value means further out on all four
    // sides, and one pair of checks serves them all. For the dice's left edge, geometry at 0.75
    // gives an inner value of -0.75, and a drawn edge at 0 gives an outer value of 0, within the
    // allowed -0.9 to 0.15.
    for (const auto& [outer, inner] : { std::pair { -bounds.getX(), -g.getX() }, std::pair { -bounds.getY(), -g.getY() },
                                        std::pair { bounds.getRight(), g.getRight() }, std::pair { bounds.getBottom(), g.getBottom() } })
    {
        EXPECT_GE (outer, inner - 0.15f);
        EXPECT_LE (outer, inner + param.strokeOverhang + 0.15f);
    }
}

// Stroke width 1.5 with square caps and mitre joins reaches at most
// 0.75 × sqrt 2 beyond the points.
INSTANTIATE_TEST_SUITE_P (Icons, IconTest, ::testing::Values (
    IconCase { "Previous", bk::style::Icon::previous, { 8.56f, 8.56f, 10.83f, 21.67f }, 1.07f },
    IconCase { "Next", bk::style::Icon::next, { 8.56f, 8.56f, 10.83f, 21.67f }, 1.07f },
    IconCase { "Dice", bk::style::Icon::dice, { 0.75f, 0.75f, 20.0f, 20.0f }, 0.75f },
    IconCase { "Logo", bk::style::Icon::logo, { 144.0f, 144.0f, 432.0f, 432.0f }, 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Icons, ChevronsPointLeftAndRight)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Finds the row of the outermost white pixels: it takes the first or last white column, cuts
    // out that one-pixel strip and returns the vertical centre of the white in it. The strip
    // starts at row 0, so its rows equal those of the whole image.
    const auto tipRow = [] (bk::style::Icon icon, bool leftmost)
    {
        const auto image = renderIcon (bk::style::getIcon (icon), 27.95f, 38.79f);
        const auto white = boundsOf (image, isWhite);
        // getRight() lies one past the last white column, hence the 1 taken off.
        const auto column = leftmost ? white.getX() : white.getRight() - 1;
        return boundsOf (image.getClippedImage ({ column, 0, 1, image.getHeight() }), isWhite).getCentreY();
    };

    // The tip (the middle point, y 19.39) is the leftmost point of "previous"
    // and the rightmost of "next".
    EXPECT_NEAR (tipRow (bk::style::Icon::previous, true) / 10.0f, 19.39f, 0.5f);
    EXPECT_NEAR (tipRow (bk::style::Icon::next, false) / 10.0f, 19.39f, 0.5f);
}

TEST (Icons, DiceHoldsThreeDiagonalSquaresAndALogoIsBlackAndWhite)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto dice = renderIcon (bk::style::getIcon (bk::style::Icon::dice), 21.5f, 21.5f);
    for (const auto corner : { 3.75f, 8.75f, 13.75f })
    {
        // Tests a point on the left edge of a small square, which must be white, and then one 2
        // units further right inside the outline, which must not be. For corner 3.75 these are the
        // pixels (38, 58) and (58, 58).
        EXPECT_TRUE (isWhite (dice.getPixelAt (juce::roundToInt (corner * 10.0f), juce::roundToInt ((corner + 2.0f) * 10.0f)))) << corner;
        EXPECT_FALSE (isWhite (dice.getPixelAt (juce::roundToInt ((corner + 2.0f) * 10.0f), juce::roundToInt ((corner + 2.0f) * 10.0f)))) << corner;
    }

    const auto logo = renderIcon (bk::style::getIcon (bk::style::Icon::logo), 720.0f, 720.0f, 0.5f);
    const auto coloured = countPixels (logo, logo.getBounds(), [] (juce::Colour c)
    {
        // Greys are let through by the saturation limit, because antialiasing between black and
        // white produces them.
        return c.getAlpha() > 200 && ! isWhite (c) && ! isBlack (c) && c.getSaturation() > 0.1f;
    });
    EXPECT_EQ (coloured, 0);
    // Guards the count above, which an empty image would also satisfy.
    EXPECT_GT (countPixels (logo, logo.getBounds(), isBlack), 0);
}

TEST (Icons, HoverTintRecoloursACopyOnly)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& dice = bk::style::getIcon (bk::style::Icon::dice);
    const juce::Colour orange (0xffff8000);
    // At full hover the tint is the bright complement of orange, a blue, and so cannot be mistaken
    // for the icon's own white.
    const auto tint = bk::style::getHoverTint (orange, 1.0f);

    juce::Image image (juce::Image::ARGB, 215, 215, true);
    {
        // The inner block ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        bk::style::drawTintedIcon (g, dice, image.getBounds().toFloat(), orange, 1.0f);
    }

    EXPECT_GT (countPixels (image, image.getBounds(), [tint] (juce::Colour c) { return isNear (c, tint, 3); }), 500);
    // Nothing of the original white may remain, so every part of the icon has to take the tint,
    // not just some of its strokes.
    EXPECT_EQ (countPixels (image, image.getBounds(), isWhite), 0);

    // The shared drawable is still white.
    EXPECT_GT (countPixels (renderIcon (dice, 21.5f, 21.5f), { 0, 0, 215, 215 }, isWhite), 500);
}

//==============================================================================
// Look and feel

class LookAndFeelTest : public vendrel::test::VendrelFixture
{
protected:
    void SetUp() override
    {
        // Needs a processor that already exists when SetUp runs. The look and feel gets only its
        // address; the fixture's smart pointer keeps the ownership.
        lookAndFeel.stateHolder = processor.get();
        processor->attributes.setProperty (bk::ids::colour, "ffff8000", nullptr);
    }

    // Worked out anew on each call, so it follows the attribute if a test changes the accent.
    ThemeColours colours() const { return ThemeColours (bk::style::getAccentColour (*processor)); }

    // Draws one menu item and returns the picture. The flags are ordered differently from
    // drawPopupMenuItem(), with isSeparator moved to the end, so take care when passing them by
    // position.
    juce::Image drawItem (const juce::String& text, bool isActive = true, bool isHighlighted = false,
                          bool isTicked = false, bool isSeparator = false)
    {
        juce::Image image (juce::Image::ARGB, itemArea.getWidth(), itemArea.getHeight(), true);
        juce::Graphics g (image);
        // Gives the item the opaque black it has in a real menu, so text edges blend with black
        // and any other colour in the result was drawn by the item.
        g.fillAll (juce::Colours::black);
        lookAndFeel.drawPopupMenuItem (g, itemArea, isSeparator, isActive, isHighlighted, isTicked, false,
                                       text, {}, nullptr, nullptr);
        return image;
    }

    // The wide tolerance of 40 also accepts antialiased glyph edges, while white, black and the
    // other colours used in these tests stay well outside it.
    bool isLightAccent (juce::Colour c) const { return isNear (c, colours().lightAccent, 40); }

    const juce::Rectangle<int> itemArea { 0, 0, 300, 30 };
    bk::style::LookAndFeel lookAndFeel;
};

struct MenuTextCase { const char* name; const char* text; bool hasMain; bool hasSide; };

class MenuItemTextTest : public LookAndFeelTest, public ::testing::WithParamInterface<MenuTextCase> {};

TEST_P (MenuItemTextTest, SplitsAtTheFirstAt)
{
    const auto& param = GetParam();
    const auto image = drawItem (param.text);
    // Looks at the outer thirds of the 300 pixel item only, since the main text starts at the left
    // and the side text ends at the right.
    const juce::Rectangle<int> left (0, 0, 100, 30), right (200, 0, 100, 30);

    const auto whiteLeft = countPixels (image, left, isWhite);
    const auto accentRight = countPixels (image, right, [this] (juce::Colour c) { return isLightAccent (c); });

    // Compares two truth values, so a text that appears where none is expected fails just like one
    // that is missing.
    EXPECT_EQ (whiteLeft > 0, param.hasMain) << whiteLeft;
    EXPECT_EQ (accentRight > 0, param.hasSide) << accentRight;
    EXPECT_EQ (countPixels (image, right, isWhite), 0);   // side text is never white

    if (param.hasSide)
    {
        // Right-aligned: the side text ends near the item's right edge
        // (1 pixel border, 5 pixels margin, 3 pixels gap).
        const auto sideBounds = boundsOf (image, [this] (juce::Colour c) { return isLightAccent (c); });
        // The three distances add up to 9 pixels, which puts the expected edge at 300 - 9 = 291.
        // The tolerance covers the blank space beside the last glyph.
        EXPECT_NEAR (sideBounds.getRight(), itemArea.getRight() - 9, 3);
    }
}

INSTANTIATE_TEST_SUITE_P (Texts, MenuItemTextTest, ::testing::Values (
    MenuTextCase { "MainAndSide", "Left@Right", true, true },
    MenuTextCase { "OnlySide", "@Right", false, true },
    MenuTextCase { "EndsInAt", "Left@", true, false },
    MenuTextCase { "NoAt", "Left", true, false },
    MenuTextCase { "SecondAtStaysInSide", "Left@Ri@ght", true, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (LookAndFeelTest, DisabledItemIsDrawnInGreyNotInTheAccent)
{
    const auto image = drawItem ("Version 1.0", false);
    // The colour constant is a packed ARGB value, so it is turned into a juce::Colour before
    // comparing.
    const juce::Colour grey (bk::style::LookAndFeel::disabledItemColour);
    EXPECT_EQ (countPixels (image, image.getBounds(), isWhite), 0);
    EXPECT_EQ (countPixels (image, image.getBounds(), [this] (juce::Colour c) { return isLightAccent (c); }), 0);
    EXPECT_GT (countPixels (image, image.getBounds(), [grey] (juce::Colour c) { return isNear (c, grey, 2); }), 20);
    EXPECT_NEAR (grey.getRed(), grey.getBlue(), 0);   // a neutral grey, apart from black and white
    EXPECT_GT (bk::style::contrastRatio (grey, juce::Colours::black), 4.5f);
    EXPECT_GT (bk::style::contrastRatio (grey, juce::Colours::white), 2.5f);
}

TEST_F (LookAndFeelTest, HighlightedItemIsBlackOnALightRoundedBox)
{
    const auto image = drawItem ("Item", true, true);
    // White at alpha 0xcc (204 of 255) over black comes out as 204 in each channel. The pixel
    // tested for it, at (150, 15), lies to the right of the short text.
    const auto box = juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));

    EXPECT_TRUE (isNear (image.getPixelAt (150, 15), box, 2));
    EXPECT_TRUE (isNear (image.getPixelAt (0, 0), juce::Colours::black, 2));   // outside the 1 pixel border
    EXPECT_GT (countPixels (image, { 0, 0, 100, 30 }, isBlack), 10);             // the text
}

TEST_F (LookAndFeelTest, TickedItemShowsARoundDotInTheIconArea)
{
    const auto image = drawItem ("Ticked", true, false, true);
    // Icon area: 1 pixel border, 5 pixels margin, then 28 / 1.3 pixels wide.
    const auto iconArea = juce::Rectangle<int> (6, 1, juce::roundToInt (28.0f / 1.3f), 28);
    // The bounds are relative to the clipped image, so the area's origin is added back before the
    // centres are compared.
    const auto dot = boundsOf (image.getClippedImage (iconArea), [this] (juce::Colour c) { return isLightAccent (c); });

    EXPECT_NEAR (dot.getCentreX() + iconArea.getX(), iconArea.getCentreX(), 1);
    EXPECT_NEAR (dot.getCentreY() + iconArea.getY(), iconArea.getCentreY(), 1);
    // The area is 28 / 1.3 = 21.54, rounded to 22 pixels wide, so the dot should measure about 8.8
    // pixels. Nearly equal width and height are what tell a round dot from a stretched one.
    EXPECT_NEAR (dot.getWidth(), 0.4f * (float) iconArea.getWidth(), 2.0f);
    EXPECT_NEAR (dot.getWidth(), dot.getHeight(), 1);
}

TEST_F (LookAndFeelTest, SeparatorIsOneDimAccentRowAcrossTheMiddle)
{
    const auto image = drawItem ({}, true, false, false, true);
    // 30 × 0.5 - 0.5 = 14.5 lies between two rows, and roundToInt takes a half to the even number,
    // 14. Computing the row with another kind of rounding would look one row too low.
    const auto row = juce::roundToInt (30.0f * 0.5f - 0.5f);
    const auto dim = colours().dimAccent;

    EXPECT_EQ (countPixels (image, { 5, row, 290, 1 }, [dim] (juce::Colour c) { return isNear (c, dim, 2); }), 290);
    // The line is 300 - 2 × 5 = 290 pixels long. Finding the same count over the whole image shows
    // that it is one row high and that nothing else is drawn.
    EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return ! isNear (c, juce::Colours::black, 2); }), 290);
}

TEST_F (LookAndFeelTest, MenusAreOpaqueBlackInsideAVisibleEdgeWithoutShadow)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 40, 40, juce::PopupMenu::Options());
    const juce::Colour edge (bk::style::LookAndFeel::menuEdgeColour);

    // The image starts out transparent and the comparison includes alpha, so this also proves that
    // the inside is fully opaque.
    EXPECT_EQ (countPixels (image, image.getBounds().reduced (1), [] (juce::Colour c) { return c != juce::Colours::black; }), 0);
    // A one-pixel frame around 40 × 40 pixels has 40 + 40 + 38 + 38 = 156 pixels, which is 4 × 39
    // because each corner counts once.
    EXPECT_EQ (countPixels (image, image.getBounds(), [edge] (juce::Colour c) { return c == edge; }), 4 * 39);
    EXPECT_GE (bk::style::contrastRatio (edge, juce::Colours::black), 3.0f);
    EXPECT_EQ (lookAndFeel.getMenuWindowFlags() & juce::ComponentPeer::windowHasDropShadow, 0);
}

TEST_F (LookAndFeelTest, FrameworkSlidersDrawNothing)
{
    // JUCE sends rotary and linear sliders to different look and feel methods, so one style of
    // each kind is drawn.
    for (const auto style : { juce::Slider::RotaryVerticalDrag, juce::Slider::LinearHorizontal })
    {
        // Without a text box, since that would be a child component with drawing of its own in the
        // snapshot.
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 60, 60);
        slider.setValue (0.5);

        const auto image = slider.createComponentSnapshot (slider.getLocalBounds());
        EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0) << style;
        // Detaches the slider from the fixture's look and feel, as JUCE asserts if a look and feel
        // is destroyed while a component still refers to it.
        slider.setLookAndFeel (nullptr);
    }
}

// The flags say on which side of the mouse the tooltip is expected: left or right of it, above or
// below it.
struct TooltipCase { const char* name; juce::Point<int> mouse; bool left; bool above; };

class TooltipBoundsTest : public LookAndFeelTest, public ::testing::WithParamInterface<TooltipCase> {};

TEST_P (TooltipBoundsTest, OpensAwayFromTheNearestCorner)
{
    const auto& param = GetParam();
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto bounds = lookAndFeel.getTooltipBounds ("Delay time", param.mouse, parent);

    EXPECT_TRUE (parent.contains (bounds));
    // The gap is 12 pixels to the left, 24 to the right and 6 above or below. For the mouse at
    // (950, 760) the tooltip ends at x 938 and y 754; for (40, 30) it starts at x 64 and y 36.
    // Comparing with the flag also rules out the opposite side.
    EXPECT_EQ (bounds.getRight() == param.mouse.x - 12, param.left);
    EXPECT_EQ (bounds.getX() == param.mouse.x + 24, ! param.left);
    EXPECT_EQ (bounds.getBottom() == param.mouse.y - 6, param.above);
    EXPECT_EQ (bounds.getY() == param.mouse.y + 6, ! param.above);
}

INSTANTIATE_TEST_SUITE_P (Corners, TooltipBoundsTest, ::testing::Values (
    TooltipCase { "BottomRight", { 950, 760 }, true, true },
    TooltipCase { "TopLeft", { 40, 30 }, false, false },
    TooltipCase { "TopRight", { 950, 30 }, true, false },
    TooltipCase { "BottomLeft", { 40, 760 }, false, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (LookAndFeelTest, TooltipStaysInsideItsParentAndScalesItsLines)
{
    const juce::Rectangle<int> parent (0, 0, 2000, 1000);
    const auto text = juce::String::repeatedString ("The time between the echoes, free in milliseconds or in note divisions ", 4);

    const auto atFullScale = lookAndFeel.getTooltipBounds (text, { 1000, 500 }, parent);
    // Must come after the first measurement, which relies on the scale of 1 that applies without
    // the attribute. The half scale stays in force for the rest of the test.
    processor->attributes.setProperty (bk::ids::scale, 0.5, nullptr);
    const auto atHalfScale = lookAndFeel.getTooltipBounds (text, { 1000, 500 }, parent);

    // The text is long enough to fill its lines, so the width shows the line limit: 800 pixels
    // plus 28 at full scale, half of both at scale 0.5. More than 428 proves that the full scale
    // uses longer lines than the half scale allows.
    EXPECT_GT (atFullScale.getWidth(), 400 + 28);
    EXPECT_LE (atFullScale.getWidth(), 800 + 28);
    EXPECT_LE (atHalfScale.getWidth(), 400 + 14);
    EXPECT_LT (atHalfScale.getHeight(), atFullScale.getHeight());

    // Near the edge it is pushed back inside.
    const auto corner = lookAndFeel.getTooltipBounds (text, { 5, 5 }, parent);
    EXPECT_TRUE (parent.contains (corner));
}

TEST_F (LookAndFeelTest, TooltipIsABlackBoxWithAnOutline)
{
    juce::Image image (juce::Image::ARGB, 200, 50, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawTooltip (g, "Hi", 200, 50);
    }

    const auto outline = lookAndFeel.findColour (juce::TooltipWindow::outlineColourId);
    // Blending the outline over black gives the right expectation for a translucent outline colour
    // as well as an opaque one. The tested pixel is halfway down the left edge; the next one, 5
    // pixels in, must be pure black.
    EXPECT_TRUE (isNear (image.getPixelAt (0, 25), juce::Colours::black.overlaidWith (outline), 2));
    EXPECT_TRUE (isNear (image.getPixelAt (5, 25), juce::Colours::black, 0));
    // Looks for bright text pixels only around the middle, well away from the outline, which could
    // otherwise be counted as text.
    EXPECT_GT (countPixels (image, { 60, 5, 80, 40 }, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 20);
}

} // namespace

#include "ui/HoverIcon.h"

namespace
{

using HoverIconTest = vendrel::test::VendrelFixture;

TEST_F (HoverIconTest, ButtonIconFollowsItsHoverAmount)
{
    processor->attributes.setProperty (bk::ids::colour, "ffff8000", nullptr);
    const auto accent = juce::Colour (0xffff8000);

    bk::ui::Button button;
    // 43 pixels are twice the dice's 21.5 units, so the icon is drawn at a scale of exactly 2.
    button.setBounds (0, 0, 43, 43);
    button.onPaint = [this] (juce::Graphics& g, bk::ui::Button& b)
    {
        bk::ui::drawHoverIcon (*processor, g, b, bk::style::getIcon (bk::style::Icon::dice));
    };

    for (const auto hover : { 0.0f, 0.5f, 1.0f })
    {
        // Sets the hover amount directly, so the test needs neither a mouse nor a running
        // animation. The snapshot then calls onPaint with this amount.
        button.animator.value = hover;
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        const auto tint = bk::style::getHoverTint (accent, hover);

        // The outer square's left edge, at the icon's scale of 2.
        const auto edge = image.getPixelAt (1, 21).withAlpha ((juce::uint8) 255);
        // The outline runs at 0.75 units, so at scale 2 its centre is at x 1.5, in pixel column 1,
        // and row 21 is halfway down. The alpha was forced to 255 because only the colour matters,
        // not how much of the pixel the stroke covers.
        EXPECT_TRUE (isNear (edge, tint, 6)) << hover << ": " << edge.toString() << " vs " << tint.toString();
    }
}

} // namespace
