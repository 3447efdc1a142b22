#include "support/AudioTestHelpers.h"
#include "support/DcBlockerReference.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace
{

using namespace vendrel::test;

constexpr double sampleRate = 48000.0;

using Settings = std::map<juce::String, float>;

void applySettings (VendrelAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, plainValue] : settings)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
}

/** Settings under which both tape stages are one-sample delays and the
    output stage's hiss is a constant 10^-4 (Fuzz at -80 dB). */
const Settings cleanChain {
    { params::tapeDrive.id, 0.0f }, { params::tapeWarble.id, 0.0f }, { params::tapeSmear.id, 0.0f }, { params::tapeStyle.id, 0.0f },
    { params::tapeFuzz.id, -80.0f }, { params::tapeFuzzSmooth.id, 0.0f },
    { params::delayMixEnabled.id, 1.0f }, { params::delayMixAmount.id, 50.0f }, { params::delayFeedback.id, 50.0f },
    { params::delayTimeSync.id, 0.0f }, { params::delayTimeMs.id, 100.0f },
};

class ChainTest : public VendrelFixture
{
protected:
    static constexpr int chainBlockSize = 32;

    // Processed as an offline host does, which keeps the stall timer out: no
    // idle block can slip in between the test's own blocks.
    static void prepare (VendrelAudioProcessor& target)
    {
        target.setNonRealtime (true);
        target.prepareToPlay (sampleRate, chainBlockSize);
    }

    static juce::AudioBuffer<float> run (VendrelAudioProcessor& target, juce::AudioBuffer<float> buffer)
    {
        juce::MidiBuffer midi;
        target.processBlock (buffer, midi);
        return buffer;
    }
};

//==============================================================================
TEST_F (ChainTest, QuietSignalComesOutOneSampleLateWithTheHissAtUnityGainFromTheFirstSample)
{
    auto settings = cleanChain;
    settings[params::delayMixAmount.id] = 0.0f;   // dry only
    applySettings (*processor, settings);
    prepare (*processor);

    juce::AudioBuffer<float> input (2, 4800);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, 0.1f * (float) std::sin (0.13 * i + channel));

    const auto output = run (*processor, input);

    // The limiter leaves a signal below its threshold untouched from the
    // first sample on; the output stage's DC blocker closes the stage.
    for (int channel = 0; channel < 2; ++channel)
    {
        DcBlockerReference blocker (sampleRate, TapeProcessor::dcBlockerHz);
        blocker.process (0.0);

        for (int i = 1; i < input.getNumSamples(); ++i)
        {
            const auto expected = blocker.process (input.getSample (channel, i - 1) + 1.0e-4);
            ASSERT_NEAR (output.getSample (channel, i), expected, 1.0e-5) << "channel " << channel << " sample " << i;
        }
    }
}

TEST_F (ChainTest, OnlyTheOutputTapeHisses)
{
    // With feedback at its top a hiss inside the loop would pile up towards
    // 1000 times its level; only the output stage's 10^-4 may be heard.
    auto settings = cleanChain;
    settings[params::delayFeedback.id] = 100.0f;
    settings[params::delayTimeMs.id] = 20.0f;
    applySettings (*processor, settings);
    prepare (*processor);

    const auto output = run (*processor, silence (2, 96000));

    // The output stage's constant 10^-4 from its second sample on, through its DC blocker.
    std::vector<double> hiss (96000, 1.0e-4);
    hiss[0] = 0.0;
    const auto expected = DcBlockerReference::filter (hiss, sampleRate, TapeProcessor::dcBlockerHz);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 100; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (channel, i), expected[(size_t) i], 1.0e-7) << "sample " << i;
}

TEST_F (ChainTest, RestoringAStateKeepsTheEchoesInTheLineAndAppliesTheNewSettings)
{
    applySettings (*processor, cleanChain);
    prepare (*processor);
    run (*processor, silence (2, 4800));

    // The state to restore: the same, with the feedback halved to 25 %.
    juce::MemoryBlock restored;
    applySettings (*processor, { { params::delayFeedback.id, 25.0f } });
    processor->getStateInformation (restored);
    applySettings (*processor, { { params::delayFeedback.id, 50.0f } });

    auto impulse = silence (2, 1000);
    impulse.setSample (0, 0, 0.2f);
    impulse.setSample (1, 0, 0.2f);
    run (*processor, impulse);

    processor->setStateInformation (restored.getData(), (int) restored.getSize());
    const auto output = run (*processor, silence (2, 6000));

    // 100 ms = 4800 samples, + 1 read offset, + 1 for each tape stage. The
    // echo is a step on the slow tails of the two DC blockers, each of which
    // passes a step at its gain.
    constexpr int echo = 4800 + 1 + 1 + 1 - 1000;
    const auto blockerGain = DcBlockerReference (sampleRate, TapeProcessor::dcBlockerHz).gain;

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (output.getSample (channel, echo) - output.getSample (channel, echo - 1),
                     0.2 * 0.25 * blockerGain * blockerGain, 1.0e-5);
        EXPECT_NEAR (output.getSample (channel, echo - 1) - output.getSample (channel, echo - 2), 0.0, 1.0e-6);
    }
}

TEST_F (ChainTest, SwitchingOversamplingWhilePlayingNeitherClicksNorLosesTheEchoes)
{
    // A loud tone through a driven, emphasised curve, with short echoes fed
    // back hard, so that every part of the switch is heard: the output
    // tape's and the feedback tape's.
    Settings settings = cleanChain;
    settings[params::tapeStyle.id] = 1.0f;
    settings[params::tapeDrive.id] = 40.0f;
    settings[params::delayTimeMs.id] = 7.0f;
    settings[params::delayFeedback.id] = 70.0f;

    const auto input = [] (int numSamples)
    {
        juce::AudioBuffer<float> tone (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
            for (int channel = 0; channel < 2; ++channel)
                tone.setSample (channel, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 700.0 * i / sampleRate));
        return tone;
    };

    /** The largest step between two samples after the first 0.1 s. */
    const auto largestStep = [] (const juce::AudioBuffer<float>& buffer)
    {
        auto largest = 0.0f;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 4800; i < buffer.getNumSamples(); ++i)
            {
                EXPECT_TRUE (std::isfinite (buffer.getSample (channel, i)));
                largest = std::max (largest, std::abs (buffer.getSample (channel, i) - buffer.getSample (channel, i - 1)));
            }
        return largest;
    };

    constexpr int piece = 2400, numPieces = 14;
    const auto playInPieces = [&] (VendrelAudioProcessor& target, const std::function<void (int)>& beforePiece)
    {
        const auto tone = input (piece * numPieces);
        juce::AudioBuffer<float> output (2, tone.getNumSamples());

        for (int start = 0; start < tone.getNumSamples(); start += chainBlockSize)
        {
            if (start % piece == 0)
                beforePiece (start / piece);

            juce::AudioBuffer<float> block (2, chainBlockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, tone, channel, start, chainBlockSize);

            block = run (target, block);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, start, block, channel, 0, chainBlockSize);
        }

        return output;
    };

    // The steepest the music itself gets, at each setting held.
    auto steadyStep = 0.0f;

    for (const auto setting : { 0.0f, 1.0f, 2.0f })
    {
        VendrelAudioProcessor steady;
        applySettings (steady, settings);
        applySettings (steady, { { params::tapeOversampling.id, setting } });
        prepare (steady);
        steadyStep = std::max (steadyStep, largestStep (playInPieces (steady, [] (int) {})));
    }

    // Every 50 ms a new setting, each switch going the other way.
    applySettings (*processor, settings);
    prepare (*processor);

    const float sequence[] = { 0.0f, 0.0f, 2.0f, 0.0f, 1.0f, 2.0f, 1.0f, 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, 0.0f, 2.0f };
    const auto switched = playInPieces (*processor, [&] (int index)
    {
        applySettings (*processor, { { params::tapeOversampling.id, sequence[index] } });

        // Set on the message thread, the new latency is reported at once.
        EXPECT_EQ (processor->getLatencySamples(), TapeProcessor::latencyFor ((TapeOversampling) (int) sequence[index], processor->getCurrentSpec().sampleRate));
    });

    EXPECT_GT (steadyStep, 0.01f);
    EXPECT_LE (largestStep (switched), 1.1f * steadyStep);

    // The echoes go on: the last piece is as loud as it is at that setting held.
    VendrelAudioProcessor held;
    applySettings (held, settings);
    applySettings (held, { { params::tapeOversampling.id, 2.0f } });
    prepare (held);
    const auto reference = playInPieces (held, [] (int) {});
    const auto last = (numPieces - 1) * piece + 1200;
    EXPECT_NEAR (switched.getRMSLevel (0, last, piece - 1200), reference.getRMSLevel (0, last, piece - 1200),
                 0.02f * reference.getRMSLevel (0, last, piece - 1200));
}

TEST_F (ChainTest, NonFiniteSamplesCountAsSilenceAndHugeOnesAreClamped)
{
    // Two plug-ins with the same settings: one gets the damaged input, the
    // other what the chain should make of it. Their outputs must agree.
    auto settings = cleanChain;
    settings[params::tapeDrive.id] = 60.0f;
    settings[params::tapeStyle.id] = 1.0f;   // B: runs the emphasis filter too
    settings[params::delayFeedback.id] = 90.0f;
    VendrelAudioProcessor expected;

    for (auto* target : { processor.get(), &expected })
    {
        applySettings (*target, settings);
        prepare (*target);
    }

    auto damaged = noise (2, 9600, 0.5f, 11);
    auto repaired = damaged;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct { int position; float damagedValue, repairedValue; } injected[] = {
        { 100, nan, 0.0f }, { 101, -nan, 0.0f }, { 2000, inf, 0.0f }, { 2001, -inf, 0.0f },
        { 3000, 1.0e30f, VendrelAudioProcessor::maximumInputLevel }, { 3001, -3.0e38f, -VendrelAudioProcessor::maximumInputLevel },
    };

    for (const auto& sample : injected)
    {
        damaged.setSample (0, sample.position, sample.damagedValue);
        repaired.setSample (0, sample.position, sample.repairedValue);
    }

    const auto output = run (*processor, damaged);
    const auto reference = run (expected, repaired);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), reference.getSample (channel, i)) << "channel " << channel << " sample " << i;

    EXPECT_GT (output.getMagnitude (0, 9000, 600), 0.01f);   // still sounding
}

//==============================================================================
struct Extreme
{
    const char* name;
    Settings settings;
};

const Extreme extremes[] = {
    { "Defaults", {} },
    { "FullA", { { params::tapeStyle.id, 0.0f }, { params::tapeDrive.id, 100.0f }, { params::tapeWarble.id, 100.0f }, { params::tapeSmear.id, 100.0f }, { params::tapeFuzz.id, -12.0f }, { params::tapeFuzzSmooth.id, 0.0f },
                 { params::tapeSpeed0.id, 100.0f }, { params::delayFeedback.id, 100.0f }, { params::delayMixAmount.id, 100.0f }, { params::delayTimeMs.id, 0.0f } } },
    { "FullB", { { params::tapeStyle.id, 1.0f }, { params::tapeDrive.id, 100.0f }, { params::tapeWarble.id, 100.0f }, { params::tapeSmear.id, 100.0f }, { params::tapeFuzz.id, -12.0f },
                 { params::delayFeedback.id, 100.0f }, { params::delayMixAmount.id, 50.0f }, { params::delayTimeSync.id, 1.0f }, { params::delayTimeBt.id, 0.0f } } },
    { "FullC", { { params::tapeStyle.id, 2.0f }, { params::tapeDrive.id, 100.0f }, { params::tapeWarble.id, 100.0f }, { params::tapeSmear.id, 0.0f }, { params::tapeFuzz.id, -12.0f }, { params::tapeFuzzSmooth.id, 0.0f },
                 { params::tapeSpeedLink.id, 0.0f }, { params::tapeSpeed1.id, 100.0f }, { params::delayFeedback.id, 100.0f }, { params::delayTimeMs.id, 7.0f } } },
    { "FullD", { { params::tapeStyle.id, 3.0f }, { params::tapeDrive.id, 100.0f }, { params::tapeWarble.id, 100.0f }, { params::tapeSmear.id, 100.0f }, { params::tapeFuzz.id, -12.0f },
                 { params::delayFeedback.id, 100.0f }, { params::delayMixAmount.id, 0.0f }, { params::delayTimeMs.id, 1000.0f } } },
    { "LinearLoopB", { { params::tapeStyle.id, 1.0f }, { params::tapeDrive.id, 0.0f }, { params::tapeSmear.id, 100.0f }, { params::delayFeedback.id, 100.0f }, { params::delayMixAmount.id, 100.0f }, { params::delayTimeMs.id, 11.0f } } },
    { "LinearLoopD", { { params::tapeStyle.id, 3.0f }, { params::tapeDrive.id, 0.0f }, { params::tapeSmear.id, 0.0f }, { params::delayFeedback.id, 100.0f }, { params::delayMixAmount.id, 100.0f }, { params::delayTimeMs.id, 11.0f } } },
};

struct LoudInput
{
    const char* name;
    float (*sample) (int channel, int index, juce::Random& random);
};

const LoudInput loudInputs[] = {
    { "FullScaleNoise", [] (int, int, juce::Random& random) { return 2.0f * random.nextFloat() - 1.0f; } },
    { "Plus60dBNoise", [] (int, int, juce::Random& random) { return 1000.0f * (2.0f * random.nextFloat() - 1.0f); } },
    { "HugeSquareWave", [] (int, int index, juce::Random&) { return (index / 24) % 2 == 0 ? 3.0e38f : -3.0e38f; } },
    { "NonFiniteBursts", [] (int channel, int index, juce::Random& random)
        {
            const auto phase = index % 480;
            if (phase < 3) return channel == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            return 4.0f * (2.0f * random.nextFloat() - 1.0f);
        } },
};

class ChainBounds : public ChainTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P (ChainBounds, OutputStaysFiniteWithinPlusMinusOne)
{
    const auto& extreme = extremes[std::get<0> (GetParam())];
    const auto& input = loudInputs[std::get<1> (GetParam())];

    applySettings (*processor, extreme.settings);
    prepare (*processor);

    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 48; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, input.sample (channel, block * 512 + i, random));

        const auto output = run (*processor, buffer);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto y = output.getSample (channel, i);
                ASSERT_TRUE (std::isfinite (y) && y >= -1.0f && y <= 1.0f) << y << " at block " << block << " sample " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Chain, ChainBounds,
    ::testing::Combine (::testing::Range (0, (int) std::size (extremes)), ::testing::Range (0, (int) std::size (loudInputs))),
    [] (const ::testing::TestParamInfo<ChainBounds::ParamType>& row)
    {
        return std::string (extremes[std::get<0> (row.param)].name) + "_" + loudInputs[std::get<1> (row.param)].name;
    });

} // namespace
