// The tape stage's parts on their own: the emphasis pair, the curves' hold
// to unity gain, the wow line, the hiss; and the stage's start and repeats.

#include "dsp/TapeCurves.h"
#include "dsp/TapeEmphasis.h"
#include "dsp/TapeHiss.h"
#include "dsp/TapeStyles.h"
#include "dsp/WowLine.h"
#include "support/TapeFixture.h"

#include <cmath>
#include <complex>

namespace
{

using namespace vendrel::test;

std::vector<float> randomSignal (int numSamples, int seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) numSamples);
    for (auto& x : samples)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return samples;
}

/** Amounts that hold, ramp and jump, as the glides and crossfades make them. */
std::vector<float> amountsFor (int numSamples)
{
    std::vector<float> amounts ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        amounts[(size_t) i] = TapeEmphasis::sectionAmount (i < numSamples / 3 ? 0.25f : i < 2 * numSamples / 3 ? 2.0f * i / numSamples : 1.7f);
    return amounts;
}

//==============================================================================
TEST (TapeEmphasisUnit, ThePairLoopsComputeWhatThePlainLoopComputes)
{
    constexpr int n = 3000;
    const auto coefficients = TapeEmphasis::coefficientsFor (48000.0);
    const auto amounts = amountsFor (n);

    auto left = randomSignal (n, 1), right = randomSignal (n, 2);
    auto plainLeft = left, plainRight = right;
    TapeEmphasis::ChannelState leftState, rightState, plainLeftState, plainRightState;

    // Two blocks, so that the states carry over too.
    for (const auto& [start, length] : { std::pair { 0, 1000 }, std::pair { 1000, 2000 } })
    {
        TapeEmphasis::emphasisePair (left.data() + start, right.data() + start, leftState, rightState, coefficients, amounts.data() + start, length);
        TapeEmphasis::emphasiseOne (plainLeft.data() + start, plainLeftState, coefficients, amounts.data() + start, length);
        TapeEmphasis::emphasiseOne (plainRight.data() + start, plainRightState, coefficients, amounts.data() + start, length);

        TapeEmphasis::deEmphasisePair (left.data() + start, right.data() + start, leftState, rightState, coefficients, amounts.data() + start, length);
        TapeEmphasis::deEmphasiseOne (plainLeft.data() + start, plainLeftState, coefficients, amounts.data() + start, length);
        TapeEmphasis::deEmphasiseOne (plainRight.data() + start, plainRightState, coefficients, amounts.data() + start, length);
    }

    RecordProperty ("vectorPairs", TapeEmphasis::hasVectorPairs() ? "SSE2" : "plain");
    EXPECT_EQ (left, plainLeft);
    EXPECT_EQ (right, plainRight);
}

TEST (TapeEmphasisUnit, DeEmphasisUndoesPreEmphasisWhileTheAmountMoves)
{
    constexpr int n = 4000;
    TapeEmphasis emphasis;
    emphasis.prepare (44100.0, 2);
    const auto amounts = amountsFor (n);

    auto left = randomSignal (n, 3), right = randomSignal (n, 4);
    const auto originalLeft = left, originalRight = right;
    float* channels[] = { left.data(), right.data() };

    emphasis.emphasise (channels, 2, n, amounts.data());
    EXPECT_GT (std::abs (left[2500] - originalLeft[2500]), 1.0e-3f);   // it did lift something
    emphasis.deEmphasise (channels, 2, n, amounts.data());

    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], originalLeft[(size_t) i], 2.0e-6f) << i;
        ASSERT_NEAR (right[(size_t) i], originalRight[(size_t) i], 2.0e-6f) << i;
    }
}

/** |H| of the pre-emphasis at `frequency` for a fixed amount, from its response to a long sine. */
double preEmphasisGain (double emphasisAmount, double frequency, double rate)
{
    constexpr int n = 48000;
    TapeEmphasis emphasis;
    emphasis.prepare (rate, 1);
    std::vector<float> samples ((size_t) n), amounts ((size_t) n, TapeEmphasis::sectionAmount ((float) emphasisAmount));
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);

    float* channels[] = { samples.data() };
    emphasis.emphasise (channels, 1, n, amounts.data());

    std::complex<double> sum;
    for (int i = n / 2; i < n; ++i)
        sum += (double) samples[(size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / rate);
    return 2.0 * std::abs (sum) / (n / 2);
}

TEST (TapeEmphasisUnit, LiftsTheTrebleByOnePlus1Point2TimesTheAmountAndCutsNothing)
{
    for (const auto amount : { 0.25, 1.0, 2.0 })
    {
        SCOPED_TRACE (amount);
        // Flat in the bass, 1 + 1.2 e near Nyquist, never below 1 between.
        EXPECT_NEAR (preEmphasisGain (amount, 50.0, 48000.0), 1.0, 0.01);
        EXPECT_NEAR (preEmphasisGain (amount, 23000.0, 48000.0), 1.0 + 1.2 * amount, 0.03 * (1.0 + 1.2 * amount));

        auto previous = 0.0;
        for (const auto frequency : { 100.0, 300.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 })
        {
            const auto gain = preEmphasisGain (amount, frequency, 48000.0);
            EXPECT_GE (gain, 0.999) << frequency;
            EXPECT_GE (gain, previous) << frequency;
            previous = gain;
        }
    }
}

//==============================================================================
class HeldCurves : public ::testing::TestWithParam<TapeStyle> {};

TEST_P (HeldCurves, NeverLeaveASampleLargerAndKeepTheCurveWhereItCompresses)
{
    const auto style = GetParam();
    int held = 0, kept = 0;

    for (const auto drive : { 1.0e-9f, 0.1f, 0.5f, 1.0f })
    {
        std::vector<float> in, curved, drives;
        for (int k = -400; k <= 400; ++k)
        {
            in.push_back (k / 200.0f);
            drives.push_back (drive);
        }

        curved.resize (in.size());
        tapeStyleOf (style).curve (in.data(), curved.data(), drives.data(), (int) in.size());
        auto out = curved;
        tape_curves::holdToUnityGain (in.data(), out.data(), (int) in.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_LE (std::abs (out[i]), std::abs (in[i])) << "drive " << drive << " x " << in[i];

            if (std::abs (curved[i]) <= std::abs (in[i]))
            {
                ASSERT_EQ (out[i], curved[i]);
                ++kept;
            }
            else
            {
                ASSERT_EQ (std::abs (out[i]), std::abs (in[i]));
                ++held;
            }
        }
    }

    // Every style compresses somewhere; only the ones that expand are held.
    EXPECT_GT (kept, 100);
    RecordProperty ("heldSamples", held);
}

INSTANTIATE_TEST_SUITE_P (Tape, HeldCurves, ::testing::Values (TapeStyle::A, TapeStyle::B, TapeStyle::C, TapeStyle::D),
    [] (const ::testing::TestParamInfo<TapeStyle>& row) { return std::string ("Style") + "ABCD"[(int) row.param]; });

//==============================================================================
/** A wow line's output for a noise input processed in blocks of `blockSize`. */
std::vector<float> wowOutput (double rate, int blockSize, int numSamples, float warble, float speed)
{
    WowLine line;
    line.prepare (rate, 2, blockSize);
    line.reset (99);
    line.settle (warble);

    auto samples = randomSignal (numSamples, 5);
    auto right = samples;
    const float speeds[] = { speed, speed };

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - start);
        line.modulate (length, warble, speeds, false);
        line.process (0, samples.data() + start, length);
        line.process (1, right.data() + start, length);
        line.advance (length);
    }

    return samples;
}

TEST (WowLineUnit, TheWobbleIsTheSameWhateverTheBlockSize)
{
    constexpr int n = 48000;
    const auto reference = wowOutput (48000.0, 512, n, 0.6f, 1.0f);

    for (const auto blockSize : { 1, 7, 64, 500, 2048, 8192 })
        EXPECT_EQ (wowOutput (48000.0, blockSize, n, 0.6f, 1.0f), reference) << blockSize << "-sample blocks";
}

TEST (WowLineUnit, TicksAtAFixedRateAndAdvancesByTheJitteredSpeed)
{
    for (const auto& [rate, tick] : { std::pair { 44100.0, 470 }, std::pair { 48000.0, 512 }, std::pair { 96000.0, 1024 }, std::pair { 192000.0, 2048 } })
    {
        WowLine line;
        line.prepare (rate, 2, 10 * 2048);
        line.reset (1234);
        EXPECT_EQ (line.getTickSamples(), tick);

        // Ten ticks' worth of samples: ten draws per channel, channel 1's the second of each.
        const float speeds[] = { 0.5f, 0.8f };
        line.modulate (10 * tick, 0.5f, speeds, false);

        TapeRandom draws;
        draws.seed (1234);
        double phase0 = 0.0, phase1 = 0.0;
        for (int k = 0; k < 10; ++k)
        {
            phase0 += std::pow ((float) draws.next(), 8.0f) * (tick / rate) * 0.5f * 8.0;
            phase1 += std::pow ((float) draws.next(), 8.0f) * (tick / rate) * 0.8f * 8.0;
        }

        EXPECT_NEAR (line.getPhase (0), std::fmod (phase0, 1.0), 1.0e-12) << rate;
        EXPECT_NEAR (line.getPhase (1), std::fmod (phase1, 1.0), 1.0e-12) << rate;
        EXPECT_GT (line.getPhase (1), 0.0);
    }
}

TEST (WowLineUnit, LinkedChannelsWobbleAsOneTapeAndAMonoTapeKeepsMoving)
{
    // Linked, every channel follows the second phase, moved once a tick by
    // the last channel's draw; channel 0's draw is still taken, so that the
    // draws never depend on the link; a mono tape accumulates its own draws.
    // Identical noise in gives identical wobbled noise out.
    for (const auto numChannels : { 1, 2 })
    {
        constexpr double rate = 48000.0;
        constexpr int tick = 512, numTicks = 400;
        WowLine line;
        line.prepare (rate, numChannels, tick);
        line.reset (77);
        line.settle (0.8f);

        const float speeds[] = { 0.7f, 0.7f };
        std::vector<std::vector<float>> outputs ((size_t) numChannels);
        TapeRandom draws;
        draws.seed (77);
        double phase = 0.0;

        for (int k = 0; k < numTicks; ++k)
        {
            const auto input = randomSignal (tick, 100 + k);
            line.modulate (tick, 0.8f, speeds, true);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto samples = input;
                line.process (channel, samples.data(), tick);
                outputs[(size_t) channel].insert (outputs[(size_t) channel].end(), samples.begin(), samples.end());
                const auto jitter = std::pow ((float) draws.next(), 8.0f);

                if (channel == numChannels - 1)
                    phase = std::fmod (phase + jitter * (tick / rate) * 0.7f * 8.0, 1.0);
            }

            line.advance (tick);
        }

        EXPECT_NEAR (line.getPhase (0), phase, 1.0e-9) << numChannels << " channels";
        EXPECT_EQ (line.getPhase (0), line.getPhase (1)) << numChannels << " channels";

        if (numChannels == 2)
            EXPECT_EQ (outputs[0], outputs[1]);
    }
}

TEST (WowLineUnit, WithoutWarbleTheLineDelaysByOneSample)
{
    const auto output = wowOutput (48000.0, 256, 2048, 0.0f, 1.0f);
    const auto input = randomSignal (2048, 5);

    EXPECT_EQ (output[0], 0.0f);
    for (size_t i = 1; i < input.size(); ++i)
        ASSERT_EQ (output[i], input[i - 1]) << i;
}

//==============================================================================
TEST (TapeHissUnit, TheSameSeedGivesTheSameHissWithinItsLevels)
{
    const auto hissFor = [] (std::uint64_t seed, float fuzz)
    {
        TapeHiss hiss;
        hiss.prepare (48000.0, 1, 1024);
        hiss.reset (seed);
        std::vector<float> fuzzValues (1024, fuzz);
        std::vector<double> out (1024);
        hiss.make (0, fuzzValues.data(), false, out.data(), 1024);
        return out;
    };

    EXPECT_EQ (hissFor (7, 1.0f), hissFor (7, 1.0f));
    EXPECT_NE (hissFor (7, 1.0f), hissFor (8, 1.0f));

    // Fuzz at its minimum: -80 dB on every draw; at its top between -80 and -12 dB.
    for (const auto value : hissFor (7, 0.0f))
        ASSERT_NEAR (value, 1.0e-4, 1.0e-12);

    for (const auto value : hissFor (7, 1.0f))
    {
        ASSERT_GE (value, 1.0e-4 * (1.0 - 1.0e-12));
        ASSERT_LE (value, std::pow (10.0, -12.0 / 20.0));
    }
}

//==============================================================================
class TapeStart : public TapeFixture
{
protected:
    juce::AudioBuffer<float> render (TapeProcessor& tape, juce::AudioBuffer<float> buffer, int blockSize = 256)
    {
        processInBlocks (tape, settings, buffer, blockSize);
        return buffer;
    }
};

TEST_F (TapeStart, TwoRendersAfterAPrepareAreBitIdentical)
{
    setCleanTape();
    setStyle (TapeStyle::C);
    settings.drive = normalised (params::tapeDrive, 40.0f);
    settings.warble = normalised (params::tapeWarble, 60.0f);
    settings.fuzz = normalised (params::tapeFuzz, -20.0f);

    TapeProcessor tape;
    const auto input = noise (2, 48000, 0.5f);

    tape.prepare (specFor (2, 256), settings);
    const auto first = render (tape, input);
    tape.prepare (specFor (2, 256), settings);
    const auto second = render (tape, input);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (channel, i), second.getSample (channel, i)) << channel << " " << i;
}

TEST_F (TapeStart, APrepareStartsEveryGlideAtItsSetting)
{
    // A stage prepared with these settings sounds from its first sample as
    // one that glided to them from the defaults and then had silence.
    const auto applySettings = [this]
    {
        setCleanTape();
        setStyle (TapeStyle::D);
        settings.drive = normalised (params::tapeDrive, 80.0f);
        settings.smear = normalised (params::tapeSmear, 50.0f);
        settings.warble = normalised (params::tapeWarble, 30.0f);
        settings.speeds[0] = normalised (params::tapeSpeed0, 0.0f);
        settings.speedLink = 1.0f != 0.0f;
    };

    TapeProcessor fresh, glided;
    fresh.noiseEnabled = glided.noiseEnabled = false;

    setCleanTape();
    glided.prepare (specFor (2, 256), settings);
    applySettings();
    render (glided, silence (2, 48000));

    fresh.prepare (specFor (2, 256), settings);

    const auto input = noise (2, 4800, 0.5f);
    const auto expected = render (glided, input);
    const auto output = render (fresh, input);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (channel, i), expected.getSample (channel, i), 1.0e-6f) << channel << " " << i;
}

TEST_F (TapeStart, AStyleChangeCrossfadesInsteadOfJumping)
{
    // A 100 Hz sine at 0.6, Drive 100, switched from style A to style D at
    // its peak, where the two curves differ by 0.4 (style A's is down at
    // 0.2): the change spreads over 5 ms, so no sample steps further than
    // the curves' own steepest steps before and after.
    setCleanTape();
    settings.drive = normalised (params::tapeDrive, 100.0f);
    TapeProcessor tape;
    tape.noiseEnabled = false;
    tape.prepare (specFor (1, 120), settings);

    constexpr int switchAt = 2520, numSamples = 4800;   // 2520 is a peak: 5.25 cycles
    juce::AudioBuffer<float> output (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        output.setSample (0, i, 0.6f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / sampleRate));

    for (int start = 0; start < numSamples; start += 120)
    {
        if (start == switchAt)
            setStyle (TapeStyle::D);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 1, start, 120);
        processInBlocks (tape, settings, block, 120);
    }

    const auto largestStep = [&output] (int from, int to)
    {
        float step = 0.0f;
        for (int i = from; i < to; ++i)
            step = std::max (step, std::abs (output.getSample (0, i) - output.getSample (0, i - 1)));
        return step;
    };

    const auto steady = std::max (largestStep (1200, switchAt), largestStep (switchAt + 480, numSamples));
    EXPECT_LE (largestStep (switchAt, switchAt + 480), 1.2f * steady);
    EXPECT_LT (steady, 0.1f);

    // The curve did change: a stage left at style A comes out elsewhere.
    setStyle (TapeStyle::A);
    TapeProcessor unchanged;
    unchanged.noiseEnabled = false;
    unchanged.prepare (specFor (1, 120), settings);
    juce::AudioBuffer<float> styleA (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        styleA.setSample (0, i, 0.6f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / sampleRate));
    processInBlocks (unchanged, settings, styleA, 120);

    float difference = 0.0f;
    for (int i = switchAt + 480; i < numSamples; ++i)
        difference = std::max (difference, std::abs (output.getSample (0, i) - styleA.getSample (0, i)));
    EXPECT_GT (difference, 0.1f);
}

} // namespace
