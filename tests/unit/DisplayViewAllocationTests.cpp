// Proves with a counting allocator that the display view's paint, once warm,
// allocates nothing at all, the renderer's work included. In plain glibc builds this file replaces malloc, calloc
// and realloc for the test program (operator new ends up in malloc too) and
// counts the calls made on the counting thread while counting is on. Under
// RealtimeSanitizer the level update runs in a nonblocking function instead,
// so that any allocation in it is reported. Other sanitizer builds, which own
// malloc themselves, skip the count.

#include "support/DisplayTestHelpers.h"
#include "support/ProcessorFixture.h"
#include "support/UiTestHelpers.h"

#include "core/RealtimeAnnotations.h"
#include "style/Colours.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>

// VENDREL_SANITIZED_BUILD comes from the test build for every sanitizer
// configuration.
#if defined(__GLIBC__) && ! defined(VENDREL_SANITIZED_BUILD)
 #define VENDREL_COUNTS_ALLOCATIONS 1
#else
 #define VENDREL_COUNTS_ALLOCATIONS 0
#endif

namespace
{
    thread_local bool countingHere = false;
    thread_local long allocationsHere = 0;

    /** Counts the allocations of the calling thread while it lives. */
    struct AllocationCounter
    {
        AllocationCounter() { allocationsHere = 0; countingHere = true; }
        ~AllocationCounter() { countingHere = false; }
        long count() const { return allocationsHere; }
    };
}

#if VENDREL_COUNTS_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        if (countingHere)
            ++allocationsHere;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        if (countingHere)
            ++allocationsHere;
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        if (countingHere)
            ++allocationsHere;
        return __libc_realloc (pointer, size);
    }
}
#endif

namespace
{

using vendrel::test::FakeFrames;

class DisplayViewAllocationTest : public vendrel::test::VendrelFixture
{
protected:
    void SetUp() override
    {
        if (! VENDREL_COUNTS_ALLOCATIONS)
            GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";

        // Something to draw: a comb of tones across the axis.
        for (double f = 70.0; f < 9500.0; f *= 1.12)
            frames.addTone (f, 0.5f);

        view.setSize (346, 95);
        view.updateLevels();
    }

    FakeFrames frames;
    Display::Component view { *processor, frames };
};

TEST_F (DisplayViewAllocationTest, CounterSeesAllocations)
{
    long seen = 0;
    {
        AllocationCounter counter;
        auto* block = std::malloc (64);
        std::free (block);
        auto text = std::make_unique<juce::String> ("counted");
        seen = counter.count();
    }
    EXPECT_GE (seen, 2);
}

TEST_F (DisplayViewAllocationTest, LevelUpdateAllocatesNothing)
{
    AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        view.updateLevels();
    EXPECT_EQ (counter.count(), 0);
}

/** Every painter reads the accent colour at each paint, with and without
    the attribute set. */
TEST_F (DisplayViewAllocationTest, AccentColourReadAllocatesNothing)
{
    for (const auto* attribute : { "ffff8000", "" })
    {
        if (*attribute == 0)
            processor->attributes.removeProperty (bk::ids::colour, nullptr);
        else
            processor->attributes.setProperty (bk::ids::colour, attribute, nullptr);

        juce::Colour colour;
        long count = 0;
        {
            AllocationCounter counter;
            for (int i = 0; i < 10; ++i)
                colour = bk::style::getAccentColour (*processor);
            count = counter.count();
        }
        EXPECT_EQ (count, 0) << "attribute \"" << attribute << "\"";
        EXPECT_EQ (colour.getARGB(), *attribute == 0 ? 0u : 0xffff8000u);
    }
}

/** Steady-state paints into one software image: after a first paint (which
    may size the line's grid for the context's pixel scale) every paint,
    whatever the spectrum, allocates nothing. Between paints the test
    changes the frame and clears the image, outside the count. */
class DisplayViewPaintAllocationTest : public DisplayViewAllocationTest,
                                       public ::testing::WithParamInterface<float> {};

TEST_P (DisplayViewPaintAllocationTest, SteadyPaintsAllocateNothing)
{
    const auto scale = GetParam();
    juce::Image image (juce::Image::ARGB, (int) std::ceil (346 * scale), (int) std::ceil (95 * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paint (g);   // warm-up

    const std::function<void()> spectra[] = {
        [this] { for (double f = 80.0; f < 9000.0; f *= 1.07) frames.addTone (f, 0.8f); },          // dense comb
        [this] { frames.clearToNothing(); frames.addTone (1000.0, 1.0f); frames.addTone (5000.0, 0.2f); },   // two tones, gaps between
        [this] { frames.clearToSilence(); },                                                         // falling away
        [this] { frames.clearToNothing(); frames.addTone (60.5, 1.0f); frames.addTone (9990.0, 1.0f); },   // the end lines
        [this] { juce::Random random (3); for (auto& bin : frames.frame) bin = { random.nextFloat(), 0.0f, random.nextFloat(), 0.0f }; },
    };

    long allocations = 0;
    int paintsWithALine = 0;

    for (const auto& setUpSpectrum : spectra)
    {
        setUpSpectrum();

        for (int i = 0; i < 4; ++i)
        {
            image.clear (image.getBounds());
            {
                AllocationCounter counter;
                view.paint (g);
                allocations += counter.count();
            }
            paintsWithALine += vendrel::test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }) > 0 ? 1 : 0;
        }
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GE (paintsWithALine, 16);   // the paints counted did draw
}

INSTANTIATE_TEST_SUITE_P (Scales, DisplayViewPaintAllocationTest, ::testing::Values (1.0f, 1.5f, 2.0f),
                          [] (const auto& testCase) { return "Times" + std::to_string (juce::roundToInt (testCase.param * 10.0f)) + "Tenths"; });

} // namespace

#if defined(VENDREL_REALTIME_SANITIZER)
// Under RealtimeSanitizer the level update runs as a nonblocking function:
// an allocation in it stops the test run.
namespace
{
    void updateWithoutBlocking (Display::Component& view) noexcept VENDREL_NONBLOCKING
    {
        view.updateLevels();
    }

    using DisplayViewRealtimeTest = vendrel::test::VendrelFixture;

    TEST_F (DisplayViewRealtimeTest, LevelUpdateRunsAsANonblockingFunction)
    {
        FakeFrames frames;
        frames.addTone (1000.0, 1.0f);
        Display::Component view (*processor, frames);
        view.setSize (346, 95);

        // Each update moves a level halfway from where it was to the frame's,
        // so it takes a dozen or so to rise from silence.
        for (int i = 0; i < 20; ++i)
            updateWithoutBlocking (view);

        // The update did its work: the tone stands out (its position is checked elsewhere).
        const auto& levels = view.getLevels();
        EXPECT_GT (*std::max_element (levels.begin(), levels.end()), 0.5f);
    }
}
#endif
