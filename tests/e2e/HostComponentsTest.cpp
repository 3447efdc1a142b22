// The host's own building blocks, without a plug-in: number parsing, ID
// resolution, generated signals, the play head, channel fitting and the PNG
// writer.

#include "ParameterIds.h"
#include "ParameterValues.h"
#include "PlayHead.h"
#include "PngWriter.h"
#include "Render.h"
#include "Signals.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::host
{
namespace
{

// These tests call the host's helpers in-process and compare the results with values worked out by
// hand or reached by a second route. The signal and play head tests count in samples at 48 kHz, so
// times, beats and sample numbers convert exactly. The signal tests build on one another: level
// and repeatability first, then the shape of the impulse and bursts, then the period of the loop.
// The PNG test is a round trip in which JUCE's own decoder judges the encoder. Checks that later
// lines depend on use ASSERT, which leaves the test at once.
TEST (ParseNumber, AcceptsANumberWithAnOptionalUnitOnly)
{
    // An empty optional keeps "not a number" apart from a real 0. Text such as "inf" and "nan",
    // which the C library's strtod would accept, has to be refused. The expected values are exact
    // in binary, so plain equality is enough.
    const struct { const char* text; std::optional<double> expected; } cases[] {
        { "40", 40.0 },        { " -12.5 dB", -12.5 }, { "50%", 50.0 },  { "1e3", 1000.0 },
        { "", std::nullopt },  { "loud", std::nullopt }, { "10 20", std::nullopt },
        { "1.5.2", std::nullopt }, { "inf", std::nullopt }, { "nan", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseNumber (c.text), c.expected) << '"' << c.text << '"';
}

TEST (ParameterIdMap, ResolvesIdAttributesAnywhereInTheState)
{
    // Any plug-in's IDs: the map knows nothing of Vendrel's.
    const auto state = juce::parseXML (R"(<State version="2"><Group><PARAM id="Gain" value="10"/></Group>
                                          <PARAM id="ModeBt" value="8"/></State>)");
    ASSERT_NE (state, nullptr);
    const ParameterIdMap ids (*state);

    EXPECT_EQ (ids.stringIdFor (vst3ParamIdFor ("Gain")), "Gain");
    EXPECT_EQ (ids.stringIdFor (vst3ParamIdFor ("ModeBt")), "ModeBt");
    // An ID that the state does not hold gives an empty string, not some other parameter's name.
    EXPECT_EQ (ids.stringIdFor (vst3ParamIdFor ("Width")), "");
}

// The largest absolute sample over all channels, so a negative peak counts as well.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

TEST (Signals, PeakAtTheirNominalLevelsOnEveryChannel)
{
    constexpr double rate = 48000.0;
    const struct { Signal signal; double peakDb; } cases[] {
        { Signal::impulse, 0.0 }, { Signal::sine, -12.0 }, { Signal::noiseBursts, -6.0 }, { Signal::loop, -6.0 }
    };

    for (const auto& c : cases)
    {
        // Four seconds at 120 BPM are 8 beats, which is one full two-bar period of the loop
        // signal, so its loudest moment is inside the buffer.
        const auto buffer = generateSignal (c.signal, rate, 2, (int) (4 * rate), 120.0);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (peakOf (buffer)), c.peakDb, 0.1) << (int) c.signal;

        // ASSERT ends the test at the first sample that differs; EXPECT could print up to 192000
        // failures here.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << (int) c.signal;

        // The second call asks for one channel and 4800 samples instead of two channels and
        // 192000. Equal values at sample 4799 mean that the signal depends neither on the
        // requested size nor on random state left over from the first call.
        EXPECT_EQ (generateSignal (c.signal, rate, 1, 4800, 120.0).getSample (0, 4799), buffer.getSample (0, 4799))
            << (int) c.signal << " is not repeatable";
    }
}

TEST (Signals, ImpulseIsOneSampleAndBurstsLeaveSilentGaps)
{
    const auto impulse = generateSignal (Signal::impulse, 48000.0, 1, 48000, 120.0);
    EXPECT_EQ (impulse.getSample (0, 0), 1.0f);
    EXPECT_EQ (impulse.getMagnitude (0, 1, 47999), 0.0f);

    const auto bursts = generateSignal (Signal::noiseBursts, 48000.0, 1, 48000, 120.0);
    EXPECT_GT (bursts.getRMSLevel (0, 0, 2400), 0.1f);
    // At 48 kHz the burst fills the first 2400 samples (50 ms). The gap runs from 2400 up to
    // 24000, where the next burst starts, half a second after the first.
    EXPECT_EQ (bursts.getMagnitude (0, 2400, 21600), 0.0f);
    EXPECT_GT (bursts.getRMSLevel (0, 24000, 2400), 0.1f);
}

TEST (Signals, LoopRepeatsEveryTwoBarsAtTheTempo)
{
    constexpr double rate = 48000.0;

    for (const auto bpm : { 120.0, 90.0 })
    {
        // Two 4/4 bars are 8 beats: 4 s or 192000 samples at 120 BPM, and 5.333 s or 256000
        // samples at 90 BPM. Both are whole sample counts, so the repeat can be compared exactly;
        // rounding keeps a tiny floating-point error from cutting off a sample.
        const auto twoBars = (int) std::lround (8.0 * 60.0 / bpm * rate);
        const auto loop = generateSignal (Signal::loop, rate, 1, 2 * twoBars + 100, bpm);

        // The step of 97 divides neither period, so the roughly 2000 or more checks do not keep
        // landing on the same places within a beat.
        for (int i = 0; i < twoBars; i += 97)
            ASSERT_EQ (loop.getSample (0, i), loop.getSample (0, i + twoBars)) << bpm << " bpm, sample " << i;

        // A silent buffer would pass the repeat check too, so the loop must also be audible.
        EXPECT_GT (loop.getRMSLevel (0, 0, twoBars), 0.02f) << bpm << " bpm";
    }
}

TEST (OfflinePlayHead, ReportsPlaying44PositionAfterEachBlock)
{
    OfflinePlayHead playHead (48000.0, 120.0);
    playHead.advance (48000 * 2 + 12000); // 2.25 s at 120 bpm: 4.5 beats

    const auto position = playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_EQ (position->getTimeInSamples(), 108000);
    EXPECT_DOUBLE_EQ (*position->getTimeInSeconds(), 2.25);
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 4.5);
    // Bars are 4 beats long, so beat 4.5 lies in the second bar, which starts at beat 4.
    EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
}

TEST (OfflinePlayHead, TempoChangesTakeEffectAtTheirTimeAndThePositionRunsOnAtEachTempo)
{
    // 120 BPM for 1 s (2 beats), 60 BPM from 1 s to 3 s (2 beats), then 240 BPM.
    OfflinePlayHead playHead (48000.0, 120.0, { { 3.0, 240.0 }, { 1.0, 60.0 } });

    struct Moment { int samples; double bpm, ppq; };

    // The moments sit on both sides of each change. Sample 47999 still counts 24000 samples per
    // beat, and 48000 is the first at 60 BPM. From 144000, which is beat 4, a beat takes 12000
    // samples at 240 BPM, so 24000 samples later the position is 6. The changes are passed in out
    // of time order, so the play head has to sort that out itself.
    for (const auto& moment : { Moment { 0, 120.0, 0.0 }, Moment { 47999, 120.0, 47999.0 / 24000.0 }, Moment { 48000, 60.0, 2.0 },
                                Moment { 96000, 60.0, 3.0 }, Moment { 144000, 240.0, 4.0 }, Moment { 168000, 240.0, 6.0 } })
    {
        // The moments count from the start, so each one advances a fresh copy that is still at
        // zero.
        OfflinePlayHead at = playHead;
        at.advance (moment.samples);
        const auto position = at.getPosition();
        ASSERT_TRUE (position.hasValue());
        EXPECT_DOUBLE_EQ (*position->getBpm(), moment.bpm) << moment.samples;
        EXPECT_NEAR (*position->getPpqPosition(), moment.ppq, 1.0e-9) << moment.samples;
    }
}

TEST (FitAudio, MixesDownRepeatsUpAndPadsWithSilence)
{
    juce::AudioBuffer<float> stereo (2, 3);
    const float left[] { 1.0f, 0.5f, 0.0f }, right[] { 0.0f, 0.5f, 1.0f };
    stereo.copyFrom (0, 0, left, 3);
    stereo.copyFrom (1, 0, right, 3);

    // The stereo pairs (1, 0), (0.5, 0.5) and (0, 1) all average to 0.5; a plain sum would give 1.
    // One frame more than the source has is requested, to show the padding.
    const auto mono = fitAudio (stereo, 1, 4);
    ASSERT_EQ (mono.getNumChannels(), 1);
    ASSERT_EQ (mono.getNumSamples(), 4);

    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (mono.getSample (0, i), 0.5f);

    EXPECT_EQ (mono.getSample (0, 3), 0.0f);

    // Going back to stereo also shortens 4 frames to 2, so this covers cutting as well as
    // repeating the channel.
    const auto backToStereo = fitAudio (mono, 2, 2);
    ASSERT_EQ (backToStereo.getNumChannels(), 2);
    EXPECT_EQ (backToStereo.getSample (1, 1), mono.getSample (0, 1));
}

TEST (EncodePng, DecodesToTheSamePixelsThroughLibpng)
{
    // Odd sizes catch row-length slips; every pixel differs from its
    // neighbours so that a shifted or swapped channel shows.
    const struct { juce::Image::PixelFormat format; int width, height; } cases[] {
        { juce::Image::RGB, 1, 1 }, { juce::Image::RGB, 37, 5 }, { juce::Image::RGB, 500, 400 },
        { juce::Image::ARGB, 3, 2 }, { juce::Image::ARGB, 64, 33 },
    };

    for (const auto& c : cases)
    {
        // The image is not cleared on creation because the loops below set each pixel.
        juce::Image image (c.format, c.width, c.height, false, juce::SoftwareImageType());
        const auto withAlpha = c.format == juce::Image::ARGB;

        // The casts wrap at 256: at x = 499, y = 399 the red value 3892 becomes 52. With alpha,
        // pixels such as (0, 0) and (1, 1) are transparent while (1, 0) is opaque.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7 + y), (juce::uint8) (y * 13 + 1), (juce::uint8) (x ^ y),
                                                      withAlpha && (x + 2 * y) % 3 == 0 ? (juce::uint8) 0 : (juce::uint8) 255));

        const auto png = encodePng (image);
        // The stream reads the encoded bytes in place without copying them, so png has to outlive
        // it.
        juce::MemoryInputStream in (png, false);
        const auto decoded = juce::PNGImageFormat().decodeImage (in);

        ASSERT_TRUE (decoded.isValid()) << c.width << " x " << c.height;
        ASSERT_EQ (decoded.getWidth(), c.width);
        ASSERT_EQ (decoded.getHeight(), c.height);
        EXPECT_EQ (decoded.hasAlphaChannel(), withAlpha);

        // Opaque and fully transparent pixels only: JUCE keeps pixels
        // premultiplied, and partial alpha would round on the way out and in.
        int mismatches = 0;

        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                // These are premultiplied values, so a fully transparent pixel compares as zero on
                // both sides whatever colour it was given.
                const auto a = image.getPixelAt (x, y).getPixelARGB();
                const auto b = decoded.getPixelAt (x, y).getPixelARGB();

                if (a.getNativeARGB() != b.getNativeARGB())
                    ++mismatches;
            }
        }

        EXPECT_EQ (mismatches, 0) << c.width << " x " << c.height << (withAlpha ? " RGBA" : " RGB");
    }
}

} // namespace
} // namespace vendrel::host
