#include "support/DcBlockerReference.h"
#include "support/ReferenceTape.h"
#include "support/TapeFixture.h"

#include <cmath>
#include <tuple>

namespace
{

using namespace vendrel::test;

/** A tape stage built against the fixture's state holder, prepared for
    stereo at 48 kHz. */
class TapeTest : public TapeFixture
{
protected:
    TapeProcessor tape;

    void prepare (int numChannels = 2, int maximumBlockSize = 512)
    {
        tape.prepare (specFor (numChannels, maximumBlockSize), settings);
        blockSize = maximumBlockSize;
    }

    juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
    {
        processInBlocks (tape, settings, buffer, blockSize);
        return buffer;
    }

    void setFuzz (float decibels, bool smooth)
    {
        settings.fuzz = normalised (params::tapeFuzz, decibels);
        settings.fuzzSmooth = smooth ? 1.0f : 0.0f != 0.0f;
    }

    /** What the stage's closing DC blocker makes of `raw`, the stage's
        output before it. */
    static std::vector<double> blockDc (const std::vector<double>& raw)
    {
        return DcBlockerReference::filter (raw, sampleRate, TapeProcessor::dcBlockerHz);
    }

    int blockSize = 512;
};

/** The hiss the stage adds for one draw u: Fuzz and the envelope scale the
    level in decibels between -80 dB and the Fuzz setting. */
double expectedHiss (double u, double fuzzNormalised, double envelope)
{
    return std::pow (10.0, (u * fuzzNormalised * envelope * 68.0 - 80.0) / 20.0);
}

//==============================================================================
TEST_F (TapeTest, CleanSettingsDelayTheInputByExactlyOneSampleBeforeTheDcBlocker)
{
    setCleanTape();
    tape.noiseEnabled = false;
    prepare();

    const auto input = noise (2, 2000, 0.9f);
    const auto output = run (input);

    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<double> delayed (2000, 0.0);
        for (int i = 1; i < input.getNumSamples(); ++i)
            delayed[(size_t) i] = input.getSample (channel, i - 1);

        const auto expected = blockDc (delayed);
        EXPECT_EQ (output.getSample (channel, 0), 0.0f);

        // The blocker runs in single precision: its rounding adds up to a few
        // parts in a million along its slow pole.
        for (int i = 1; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (channel, i), expected[(size_t) i], 1.0e-5) << "channel " << channel << " sample " << i;
    }
}

TEST_F (TapeTest, TheDcBlockerRemovesAnOffsetAndPassesTheAudibleBand)
{
    setCleanTape();
    tape.noiseEnabled = false;
    prepare (1);

    // A 1 kHz tone on an offset of 0.3: half a second later the offset is
    // gone and the tone keeps its level and phase (one sample late).
    constexpr int numSamples = 24000;
    juce::AudioBuffer<float> input (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        input.setSample (0, i, 0.3f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate));

    const auto output = run (input);
    double offset = 0.0, worstToneError = 0.0;

    for (int i = numSamples - 4800; i < numSamples; ++i)
    {
        offset += output.getSample (0, i) / 4800.0;
        worstToneError = std::max (worstToneError, std::abs (output.getSample (0, i) - (input.getSample (0, i - 1) - 0.3)));
    }

    EXPECT_LT (std::abs (offset), 1.0e-5);
    // A corner of a few hertz leads 1 kHz by about 0.3 degrees (an error of
    // 0.0025 here); a corner ten times higher would be ten times that.
    EXPECT_LT (worstToneError, 0.004);
}

//==============================================================================
/** The saturation curves, written out independently of the stage. */
double referenceCurve (TapeStyle style, double x, double d)
{
    switch (style)
    {
        case TapeStyle::A: { const auto y = x * 5.0 * d; return std::tanh (std::pow (y, 4) - std::pow (y, 2) + y) / (5.0 * d); }
        case TapeStyle::B: return (1.0 - d) * x + (x > 0.0 ? d * std::tanh (std::pow (2.0 * x, 4)) : 0.0);
        case TapeStyle::C: { const auto y = x * 8.0 * d; return std::tanh (std::pow (y, 3) + 1.5 * std::pow (y, 2) + y) / (8.0 * d); }
        case TapeStyle::D: return d * std::tanh (2.5 * x) * std::tanh (4.0 * x) + (1.0 - d) * x;
    }
    return 0.0;
}

/** The curve as the stage inside the echo loop (its hiss off) applies it:
    never larger than the sample it came from. */
double heldCurve (TapeStyle style, double x, double d)
{
    return juce::jlimit (-std::abs (x), std::abs (x), referenceCurve (style, x, d));
}

/** Pre-emphasis, a memoryless function and de-emphasis, written out in
    double precision: two sections x + a h(x) with h a bilinear first-order
    high-pass at 2 kHz and (1 + a)^2 = 1 + 1.2 e, undone in reverse order. */
struct EmphasisAround
{
    EmphasisAround (double emphasisAmount, double rate)
        : a (std::sqrt (1.0 + 1.2 * emphasisAmount) - 1.0)
    {
        const auto k = std::tan (juce::MathConstants<double>::pi * 2000.0 / rate);
        g = 1.0 / (1.0 + k);
        p = (1.0 - k) / (1.0 + k);
    }

    template <typename Function>
    double operator() (double x, Function&& function)
    {
        for (int k = 0; k < 2; ++k)
        {
            preHigh[k] = g * (x - preIn[k]) + p * preHigh[k];
            preIn[k] = x;
            x += a * preHigh[k];
        }

        auto y = function (x);

        for (int k = 1; k >= 0; --k)
        {
            const auto input = (y - a * (p * deHigh[k] - g * deIn[k])) / (1.0 + a * g);
            deHigh[k] = g * (input - deIn[k]) + p * deHigh[k];
            deIn[k] = input;
            y = input;
        }

        return y;
    }

    double a, g = 1.0, p = 0.0;
    double preIn[2] {}, preHigh[2] {}, deIn[2] {}, deHigh[2] {};
};

class TapeStyles : public TapeTest, public ::testing::WithParamInterface<std::tuple<TapeStyle, float>> {};

TEST_P (TapeStyles, CurveMatchesReference)
{
    const auto [style, drivePercent] = GetParam();

    setCleanTape();
    setStyle (style);
    settings.drive = normalised (params::tapeDrive, drivePercent);
    tape.noiseEnabled = false;
    prepare();

    // A staircase of constant levels: the treble emphasis (a high-pass) settles
    // to nothing on each step, leaving the curve alone, whose output the DC
    // blocker then sees as a staircase of its own.
    const float levels[] = { -1.5f, -0.8f, -0.3f, -0.05f, 0.0f, 0.05f, 0.3f, 0.5f, 0.8f, 1.5f };
    constexpr int leadIn = 4800, stepLength = 2400;

    auto buffer = silence (2, leadIn + stepLength * (int) std::size (levels));

    for (int step = 0; step < (int) std::size (levels); ++step)
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel) + leadIn + step * stepLength, levels[step], stepLength);

    const auto output = run (buffer);
    const auto d = (double) std::max (1.0e-9f, drivePercent / 100.0f);

    // The emphasis transients at the step edges reach the blocker too: run
    // the pre-emphasis, the curve (held to unity gain, as the hiss is off)
    // and the de-emphasis over every sample and block the DC of the whole,
    // one sample late.
    const auto emphasisGain = style != TapeStyle::A ? (double) std::min (1.0f, 2.0f * (drivePercent / 100.0f)) : 0.0;
    EmphasisAround emphasis (emphasisGain, sampleRate);
    std::vector<double> curved (1, 0.0);

    for (int i = 0; i + 1 < buffer.getNumSamples(); ++i)
        curved.push_back (emphasis ((double) buffer.getSample (0, i), [&] (double x) { return heldCurve (style, (double) (float) x, d); }));

    const auto expected = blockDc (curved);

    for (int step = 0; step < (int) std::size (levels); ++step)
    {
        const auto last = leadIn + (step + 1) * stepLength - 1;

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (output.getSample (channel, last), expected[(size_t) last], 1.0e-5)
                << "level " << levels[step] << " channel " << channel << " curve " << heldCurve (style, (double) levels[step], d);
    }
}

INSTANTIATE_TEST_SUITE_P (Tape, TapeStyles,
    ::testing::Combine (::testing::Values (TapeStyle::A, TapeStyle::B, TapeStyle::C, TapeStyle::D),
                        ::testing::Values (0.0f, 25.0f, 50.0f, 100.0f)),
    [] (const ::testing::TestParamInfo<TapeStyles::ParamType>& row)
    {
        return std::string ("Style") + "ABCD"[(int) std::get<0> (row.param)] + "Drive" + std::to_string ((int) std::get<1> (row.param));
    });

TEST_F (TapeTest, StyleBAtFullDriveSilencesNegativeSamplesAndShapesPositiveOnesNeverAboveUnityGain)
{
    setCleanTape();
    setStyle (TapeStyle::B);
    settings.drive = normalised (params::tapeDrive, 100.0f);
    tape.noiseEnabled = false;
    prepare (1);

    // A slow sine: the 2 kHz emphasis passes almost none of it, and what it
    // passes the de-emphasis takes back.
    constexpr int numSamples = 48000;
    juce::AudioBuffer<float> input (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        input.setSample (0, i, 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5.0 * i / sampleRate));

    const auto output = run (input);
    int negatives = 0, positives = 0;

    // Before the DC blocker: zero for negative samples, tanh((2x)^4) for
    // positive ones, but never more than x (the stage runs without hiss, as
    // inside the echo loop).
    EmphasisAround emphasis (1.0, sampleRate);
    std::vector<double> curved (1, 0.0);
    for (int i = 0; i + 1 < numSamples; ++i)
        curved.push_back (emphasis ((double) input.getSample (0, i), [] (double x)
        {
            x = (double) (float) x;
            return x > 0.0 ? std::min (x, std::tanh (std::pow (2.0 * x, 4))) : 0.0;
        }));

    const auto expected = blockDc (curved);

    for (int i = 4800; i < numSamples; ++i)
    {
        const auto x = (double) input.getSample (0, i - 1);
        const auto y = output.getSample (0, i);

        if (x < -1.0e-3)
            ++negatives;
        else if (x > 1.0e-3)
            ++positives;

        ASSERT_NEAR (y, expected[(size_t) i], 1.0e-4) << "sample " << i;
    }

    EXPECT_GT (negatives, 10000);
    EXPECT_GT (positives, 10000);
}

TEST_F (TapeTest, TheDeEmphasisUndoesThePreEmphasisAroundAStraightCurve)
{
    // At Drive 0 every curve is a straight line, so the treble that the
    // pre-emphasis adds (Smear 30 %: an emphasis of 0.3) must come off again
    // exactly: the output is the input smeared, one sample late.
    constexpr float smear = 0.3f;

    for (const auto style : { TapeStyle::B, TapeStyle::C, TapeStyle::D })
    {
        SCOPED_TRACE ((int) style);
        setCleanTape();
        setStyle (style);
        settings.smear = normalised (params::tapeSmear, smear * 100.0f);
        tape.noiseEnabled = false;
        prepare (2, 256);

        const auto input = noise (2, 4096, 0.4f, 3);
        const auto output = run (input);
        const auto pole = (double) TapeProcessor::smearPoleFor (smear, sampleRate);

        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<double> smeared (1, 0.0);
            double state = 0.0;
            for (int i = 0; i + 1 < input.getNumSamples(); ++i)
                smeared.push_back (state = pole * state + (1.0 - pole) * input.getSample (channel, i));

            const auto expected = blockDc (smeared);
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (channel, i), expected[(size_t) i], 2.0e-6) << "channel " << channel << " sample " << i;
        }
    }
}

TEST_F (TapeTest, TheEmphasisDrivesTheCurveHarderInTheTrebleButLeavesQuietTonesFlat)
{
    // Style C at Drive 50 without Smear: an emphasis of 1, the treble lifted
    // by 1 + 1.2 before the curve. A loud 6 kHz tone is compressed more than
    // a loud 200 Hz one; quiet ones, on the straight part of the curve, come
    // out at the same level.
    setCleanTape();
    setStyle (TapeStyle::C);
    settings.drive = normalised (params::tapeDrive, 50.0f);
    setFuzz (-80.0f, false);
    tape.noiseEnabled = true;

    const auto gainDb = [this] (double frequency, float amplitude)
    {
        prepare (1, 512);
        constexpr int numSamples = 48000;
        juce::AudioBuffer<float> input (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            input.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        const auto output = run (input);
        double re = 0.0, im = 0.0;
        for (int i = 24000; i < numSamples; ++i)
        {
            const auto angle = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
            re += output.getSample (0, i) * std::cos (angle);
            im += output.getSample (0, i) * std::sin (angle);
        }

        return 20.0 * std::log10 (2.0 * std::hypot (re, im) / 24000.0 / amplitude);
    };

    EXPECT_NEAR (gainDb (6000.0, 0.002f), gainDb (200.0, 0.002f), 0.1);
    EXPECT_LT (gainDb (6000.0, 0.5f), gainDb (200.0, 0.5f) - 1.0);
}

TEST_F (TapeTest, SmearIsAOnePoleLowPassWhosePoleFollowsTheSetting)
{
    for (const auto smearPercent : { 0.0f, 30.0f, 100.0f })
    {
        SCOPED_TRACE (smearPercent);
        setCleanTape();
        settings.smear = normalised (params::tapeSmear, smearPercent);
        tape.noiseEnabled = false;
        prepare (1);

        auto step = silence (1, 4000);
        juce::FloatVectorOperations::fill (step.getWritePointer (0) + 100, 0.5f, 3900);
        const auto output = run (step);

        // Step response of y[n] = a y[n-1] + (1 - a) x[n] with a = sqrt(0.999 Smear),
        // one sample late, then through the DC blocker.
        const auto pole = std::sqrt (0.999 * (double) (smearPercent / 100.0f));
        EXPECT_NEAR (TapeProcessor::smearPoleFor (smearPercent / 100.0f, sampleRate), pole, 1.0e-6);
        std::vector<double> smeared (101, 0.0);
        for (int k = 0; k < 3899; ++k)
            smeared.push_back (0.5 * (1.0 - std::pow (pole, k + 1)));

        const auto expected = blockDc (smeared);

        for (const auto k : { 0, 1, 10, 100, 1000, 3000 })
            EXPECT_NEAR (output.getSample (0, 101 + k), expected[(size_t) (101 + k)], 1.0e-5) << "k = " << k;
    }
}

//==============================================================================
// Silence in, Fuzz at its top (-12 dB), FuzzSmooth off: the output is the
// hiss alone, and each draw of the generator can be predicted.
class HissPlacement : public TapeTest, public ::testing::WithParamInterface<std::tuple<TapeStyle, int>> {};

TEST_P (HissPlacement, HissFollowsEachChannelsDrawsAndPassesTheLineUnlessStyleC)
{
    const auto [style, lineDelay] = GetParam();

    setCleanTape();
    setStyle (style);
    setFuzz (-12.0f, false);
    tape.noiseEnabled = true;
    prepare (2, 64);
    tape.setRandomState (0x1234ABCDull);

    const auto output = run (silence (2, 3 * 64));

    for (int channel = 0; channel < 2; ++channel)
    {
        // Each channel draws from its own generator, sample after sample.
        Drand48 generator { TapeHiss::channelStateFor (0x1234ABCDull, channel) };
        std::vector<double> hissed (3 * 64, 0.0);

        for (int i = 0; i + lineDelay < 3 * 64; ++i)
            hissed[(size_t) (i + lineDelay)] = expectedHiss (generator.next(), 1.0, 1.0);

        const auto expected = blockDc (hissed);

        for (int position = 0; position < output.getNumSamples(); ++position)
            ASSERT_NEAR (output.getSample (channel, position), expected[(size_t) position], 1.0e-6)
                << "channel " << channel << " sample " << position;
    }
}

INSTANTIATE_TEST_SUITE_P (Tape, HissPlacement,
    ::testing::Values (std::make_tuple (TapeStyle::A, 1),
                       std::make_tuple (TapeStyle::B, 1),
                       std::make_tuple (TapeStyle::C, 0),
                       std::make_tuple (TapeStyle::D, 1)),
    [] (const ::testing::TestParamInfo<HissPlacement::ParamType>& row) { return std::string ("Style") + "ABCD"[(int) std::get<0> (row.param)]; });

TEST_F (TapeTest, WithNoiseOffThereIsNoHissAndTheHissDrawsWaitForIt)
{
    setCleanTape();
    settings.warble = normalised (params::tapeWarble, 50.0f);   // the oscillator draws from a generator of its own
    tape.noiseEnabled = false;
    prepare (2, 64);
    tape.setRandomState (42);

    for (const auto fuzz : { -80.0f, -40.0f, -12.0f })
    {
        setFuzz (fuzz, false);
        const auto output = run (silence (2, 64));
        EXPECT_EQ (output.getMagnitude (0, 64), 0.0f) << "Fuzz " << fuzz << " dB";
    }

    // Three blocks without hiss drew nothing: the hiss of the next block
    // starts from the first draw. Without Warble the line delays by one sample.
    settings.warble = normalised (params::tapeWarble, 0.0f);
    setFuzz (-12.0f, false);
    tape.settle (settings);
    tape.noiseEnabled = true;
    const auto output = run (silence (2, 64));

    for (int channel = 0; channel < 2; ++channel)
    {
        Drand48 generator { TapeHiss::channelStateFor (42, channel) };
        std::vector<double> hissed (64, 0.0);

        for (int i = 0; i < 64; ++i)
        {
            const auto hiss = expectedHiss (generator.next(), 1.0, 1.0);

            if (i + 1 < 64)
                hissed[(size_t) i + 1] = hiss;
        }

        const auto expected = blockDc (hissed);

        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR (output.getSample (channel, i), expected[(size_t) i], 1.0e-6) << "channel " << channel << " sample " << i;
    }
}

TEST_F (TapeTest, SmoothedFuzzOnSilenceSitsAtMinus80DecibelsWhateverTheSetting)
{
    setCleanTape();
    tape.noiseEnabled = true;

    for (const auto style : { TapeStyle::A, TapeStyle::C })
    {
        for (const auto fuzz : { -80.0f, -46.0f, -12.0f })
        {
            SCOPED_TRACE (juce::String ("Style ") + "ABCD"[(int) style] + ", Fuzz " + juce::String (fuzz));
            setStyle (style);
            setFuzz (fuzz, true);
            prepare();

            const auto output = run (silence (2, 1024));

            // A constant 10^-4 from the first sample (Style C adds it after
            // the line) or the second, which the DC blocker then removes.
            std::vector<double> hissed (1024, 1.0e-4);
            if (style != TapeStyle::C)
                hissed[0] = 0.0;

            const auto expected = blockDc (hissed);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 1024; ++i)
                    ASSERT_NEAR (output.getSample (channel, i), expected[(size_t) i], 1.0e-9) << "sample " << i;
        }
    }
}

//==============================================================================
TEST_F (TapeTest, FullWarbleWithTheOscillatorAtRestDelaysByHalfTheLine)
{
    // Speed 0 holds the oscillator at phase 0, where the sine sits half way:
    // full Warble delays by 1 + 1918 / 2 = 960 samples at 48 kHz, from the
    // first sample after a prepare.
    setCleanTape();
    settings.warble = normalised (params::tapeWarble, 100.0f);
    settings.speeds[0] = normalised (params::tapeSpeed0, 0.0f);
    settings.speedLink = 1.0f != 0.0f;
    tape.noiseEnabled = false;
    prepare (2, 4800);
    ASSERT_EQ (tape.getMaximumWobbleSamples(), 1920);   // 40 ms

    auto impulse = silence (2, 4800);
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto output = run (impulse);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (samplesAbove (output, channel, 0.5f), std::vector<int> { 960 }) << "channel " << channel;
        EXPECT_NEAR (output.getSample (channel, 960), 1.0f, 1.0e-3f);
    }
}

TEST_F (TapeTest, WithTheLinkOnBothChannelsFollowSpeedZero)
{
    // TapeSpeed0 at 0 freezes the oscillator. Linked, channel 1 follows it
    // too, so identical input comes out identical on both channels; unlinked,
    // channel 1 wobbles at TapeSpeed1 and drifts away from channel 0.
    setCleanTape();
    settings.warble = normalised (params::tapeWarble, 100.0f);
    settings.speeds[0] = normalised (params::tapeSpeed0, 0.0f);
    settings.speeds[1] = normalised (params::tapeSpeed1, 100.0f);
    tape.noiseEnabled = false;

    const auto largestChannelDifference = [this] (bool link)
    {
        settings.speedLink = link ? 1.0f : 0.0f != 0.0f;
        prepare (2, 256);

        const auto mono = noise (1, 24000, 0.5f);
        juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
        stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
        stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());

        const auto output = run (stereo);
        float difference = 0.0f;

        for (int i = 0; i < output.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (output.getSample (0, i) - output.getSample (1, i)));

        return difference;
    };

    EXPECT_EQ (largestChannelDifference (true), 0.0f);
    EXPECT_GT (largestChannelDifference (false), 0.05f);
}

//==============================================================================
/** A stereo arrangement at 120 beats per minute: a kick on every beat, a
    plucked bass line in eighths, chord stabs and off-beat noise hats, peaking
    around 0.7 (hot enough to drive the curves). */
juce::AudioBuffer<float> musicalLoop (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::Random random (7);
    const double bassNotes[] = { 55.0, 55.0, 82.41, 73.42, 65.41, 65.41, 98.0, 73.42 };
    const double chord[] = { 220.0, 261.63, 329.63 };
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / 48000.0;
        const auto beatTime = std::fmod (t, 0.5), eighthTime = std::fmod (t, 0.25), barTime = std::fmod (t, 2.0);
        const auto eighth = (int) (t / 0.25) % 8;

        const auto kick = 0.5 * std::exp (-beatTime * 18.0) * std::sin (twoPi * (45.0 * beatTime + 6.0 * (1.0 - std::exp (-beatTime * 30.0))));
        const auto bassPhase = bassNotes[eighth] * eighthTime;
        const auto bass = 0.25 * std::exp (-eighthTime * 9.0) * (2.0 * (bassPhase - std::floor (bassPhase)) - 1.0);
        double stab = 0.0;
        if (barTime > 0.75 && barTime < 1.25)
            for (const auto f : chord)
                stab += 0.06 * std::exp (-(barTime - 0.75) * 6.0) * std::sin (twoPi * f * t);
        const auto hat = beatTime > 0.25 && beatTime < 0.28 ? 0.08 * (2.0 * random.nextDouble() - 1.0) : 0.0;

        buffer.setSample (0, i, (float) (kick + bass + stab + hat));
        buffer.setSample (1, i, (float) (kick + 0.8 * bass + 1.2 * stab - hat));
    }

    return buffer;
}

struct EquivalenceCase
{
    const char* name;
    TapeStyle style;
    bool heavy;      // Drive 60, Smear 40, full Warble, Fuzz at its top following the input; else Warble 0 and Fuzz at its minimum
    bool noise;
    int seconds;
};

void PrintTo (const EquivalenceCase& row, std::ostream* os) { *os << row.name; }

class TapeEquivalence : public TapeTest, public ::testing::WithParamInterface<EquivalenceCase>
{
protected:
    ReferenceTape reference;
};

TEST_P (TapeEquivalence, MatchesThePlainSampleBySampleStageWithinMinus100Decibels)
{
    const auto& row = GetParam();

    setCleanTape();
    setStyle (row.style);
    settings.drive = normalised (params::tapeDrive, row.heavy ? 60.0f : 10.0f);
    settings.smear = normalised (params::tapeSmear, row.heavy ? 40.0f : 5.0f);
    settings.warble = normalised (params::tapeWarble, row.heavy ? 100.0f : 0.0f);
    settings.speeds[0] = normalised (params::tapeSpeed0, 70.0f);
    setFuzz (row.heavy ? -12.0f : -80.0f, true);

    tape.noiseEnabled = reference.noiseEnabled = row.noise;
    prepare (2, 512);
    reference.prepare (specFor (2, 512), settings);
    tape.setRandomState (0x5EED);
    reference.setRandomState (0x5EED);

    const auto input = musicalLoop (row.seconds * 48000);
    auto expected = input;
    processInBlocks (reference, settings, expected, 512);
    const auto output = run (input);

    float peakDifference = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            peakDifference = std::max (peakDifference, std::abs (output.getSample (channel, i) - expected.getSample (channel, i)));

    RecordProperty ("peakDifferenceDb", juce::String (juce::Decibels::gainToDecibels (peakDifference, -300.0f), 1).toStdString());
    EXPECT_LT (peakDifference, 1.0e-5f);
    EXPECT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Tape, TapeEquivalence, ::testing::Values (
    EquivalenceCase { "StyleA", TapeStyle::A, false, true, 60 },
    EquivalenceCase { "StyleB", TapeStyle::B, false, true, 60 },
    EquivalenceCase { "StyleC", TapeStyle::C, false, true, 60 },
    EquivalenceCase { "StyleD", TapeStyle::D, false, true, 60 },
    EquivalenceCase { "HeavyA", TapeStyle::A, true, true, 20 },
    EquivalenceCase { "HeavyB", TapeStyle::B, true, true, 20 },
    EquivalenceCase { "HeavyC", TapeStyle::C, true, true, 20 },
    EquivalenceCase { "HeavyDWithoutHiss", TapeStyle::D, true, false, 20 }),
    [] (const ::testing::TestParamInfo<EquivalenceCase>& row) { return std::string (row.param.name); });

//==============================================================================
// Settings that arrive after the prepare start every glide, the Style
// crossfade, the Warble oscillator and the hiss at once: the host's block
// size must change none of it (a hiss shared by the channels once drew its
// numbers in an order that followed the block size).
TEST_F (TapeTest, TheStageSoundsTheSameInEveryBlockSize)
{
    const auto input = musicalLoop (48000 / 4);

    const auto render = [&] (int size)
    {
        setCleanTape();
        setFuzz (-80.0f, false);
        prepare (2, size);
        setStyle (TapeStyle::C);
        settings.drive = normalised (params::tapeDrive, 70.0f);
        settings.smear = normalised (params::tapeSmear, 40.0f);
        settings.warble = normalised (params::tapeWarble, 80.0f);
        setFuzz (-20.0f, true);
        return run (input);
    };

    const auto expected = render (512);
    ASSERT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.1f);

    for (const auto size : { 1, 17, 64, 4096 })
    {
        const auto output = render (size);
        float largest = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (output.getSample (channel, i) - expected.getSample (channel, i)));

        // Vector loops and their scalar remainders may round a sample apart
        // at a block's edge; anything a block size changes is far larger.
        EXPECT_LT (largest, 1.0e-6f) << "blocks of " << size;
    }
}

} // namespace
