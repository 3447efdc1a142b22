#include "support/StageFixture.h"

#include "core/processing/LambdaProcessor.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace
{

using namespace vendrel::test;

/** A delay stage with a plain one-sample delay in its feedback path (a clean
    tape stage without its DC blocker), both built against the fixture's
    state holder. */
struct EchoStages
{
    EchoStages (bk::AudioProcessorStateHolder& holder, const juce::String& suffix, bk::ProcessSpec spec)
        : feedbackStage (holder, "FeedbackTape" + suffix, "Tape"),
          delay (holder, "Delay" + suffix, "Delay"),
          previous (spec.numChannels, 0.0f)
    {
        feedbackStage.processCallback = [this] (bk::ProcessBlock<float>& block)
        {
            for (int channel = 0; channel < block.numChannels; ++channel)
            {
                auto* samples = block.block.getChannelPointer ((size_t) channel);

                for (int i = 0; i < block.numSamples; ++i)
                    std::swap (samples[i], previous[(size_t) channel]);
            }
        };

        delay.prepare (spec);
        delay.feedbackProcessor = &feedbackStage;
    }

    bk::dsp::LambdaProcessor feedbackStage;
    DelayProcessor delay;
    std::vector<float> previous;
};

class DelayTest : public StageFixture
{
protected:
    void SetUp() override
    {
        setCleanTape();
        setParameter (params::delayMixEnabled.id, 1.0f);
        setParameter (params::delayMixAmount.id, 50.0f);
        setParameter (params::delayFeedback.id, 50.0f);
        setFreeTime (20.0f);
    }

    void setFreeTime (float milliseconds)
    {
        setParameter (params::delayTimeSync.id, 0.0f);
        setParameter (params::delayTimeMs.id, milliseconds);
    }

    void setSyncedQuarter()
    {
        setParameter (params::delayTimeSync.id, 1.0f);
        setParameter (params::delayTimeBt.id, 8.0f);   // "1/4"
    }

    std::unique_ptr<EchoStages> makeStages (int numChannels = 2, int maximumBlockSize = 512, double rate = sampleRate)
    {
        blockSize = maximumBlockSize;
        return std::make_unique<EchoStages> (*processor, juce::String (++stageCount), specFor (numChannels, maximumBlockSize, rate));
    }

    juce::AudioBuffer<float> run (EchoStages& stages, juce::AudioBuffer<float> buffer)
    {
        processInBlocks (stages.delay, buffer, blockSize);
        return buffer;
    }

    /** Silence long enough for every 50 ms ramp to reach its target. */
    void settle (EchoStages& stages, int numChannels = 2) { run (stages, silence (numChannels, 4800)); }

    /** Runs an impulse of `amplitude` at sample 0 on every channel, then silence. */
    juce::AudioBuffer<float> impulseResponse (EchoStages& stages, int numSamples, float amplitude = 1.0f, int numChannels = 2)
    {
        auto buffer = silence (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, 0, amplitude);
        return run (stages, buffer);
    }

    int blockSize = 512;
    int stageCount = 0;
};

// A delay time of t ms reads the line t * 48 + 1 samples back, and the
// feedback tape adds its own sample. 20 ms is longer than a block, so the
// line behaves as a plain delay.
constexpr int echoSamples = 20 * 48 + 1 + 1;

//==============================================================================
TEST_F (DelayTest, LineStopsAtTheLongestDivisionAt20BpmPlusMargin)
{
    // Two whole notes at 10 BPM (48 s) ask for more than the line is ever made for.
    setSyncedQuarter();
    setParameter (params::delayTimeBt.id, 13.0f);   // "2/1"
    processor->hostBpm = 10.0;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto stages = makeStages (2, 512, rate);

        // Two whole notes at 20 BPM: 8 beats of 3 s, rounded up to whole segments.
        const auto longest = (int) std::lround (24.0 * rate) + 16;
        EXPECT_GE (stages->delay.getMaximumDelaySamples(), longest) << rate;
        EXPECT_LT (stages->delay.getMaximumDelaySamples(), longest + stages->delay.getSegmentLength()) << rate;
    }
}

TEST_F (DelayTest, SyncedQuarterAt120BpmEchoes500MsPlusOneSampleAfterTheFeedbackTape)
{
    setSyncedQuarter();
    processor->hostBpm = 120.0;
    auto stages = makeStages();
    settle (*stages);

    const auto output = impulseResponse (*stages, 50000);

    // 500 ms = 24000 samples, + 1 read offset, + 1 sample of the feedback tape.
    constexpr int echo = 24000 + 1 + 1;

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (samplesAbove (output, channel, 1.0e-6f), (std::vector<int> { 0, echo, 2 * echo })) << "channel " << channel;
        EXPECT_FLOAT_EQ (output.getSample (channel, 0), 1.0f);
        EXPECT_NEAR (output.getSample (channel, echo), 0.5f, 1.0e-6f);
        EXPECT_NEAR (output.getSample (channel, 2 * echo), 0.25f, 1.0e-6f);
    }
}

TEST_F (DelayTest, FirstEchoAfterAPrepareComesAtTheSetTimeWithoutAGlide)
{
    auto stages = makeStages();
    const auto output = impulseResponse (*stages, 2 * echoSamples);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (samplesAbove (output, channel, 1.0e-6f), (std::vector<int> { 0, echoSamples })) << "channel " << channel;
        EXPECT_NEAR (output.getSample (channel, echoSamples), 0.5f, 1.0e-6f);
    }
}

TEST_F (DelayTest, ATimeSetJustBeforeTheFirstBlockIsWhereItStarts)
{
    // As an LV2 host writes its ports: prepared at 20 ms, then 100 ms as the
    // first block arrives. The first echo comes at 100 ms, not on a glide.
    auto stages = makeStages();
    setFreeTime (100.0f);
    const auto output = impulseResponse (*stages, 6000);
    constexpr int echo = 100 * 48 + 1 + 1;

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (samplesAbove (output, channel, 1.0e-6f), (std::vector<int> { 0, echo })) << "channel " << channel;
        EXPECT_NEAR (output.getSample (channel, echo), 0.5f, 1.0e-6f);
    }
}

TEST_F (DelayTest, LineReadsAsAPlainLagrangeDelayLineAcrossItsWrapAndThroughTimeGlides)
{
    // At 8 kHz the line (the free range: about 1 s) wraps every 8192
    // samples: 60 s wrap it many times, at settled, gliding, fractional and
    // sub-block-short delays, across its segment boundaries.
    constexpr double rate = 8000.0;
    constexpr int chunk = 512 * 50;
    const float times[] = { 7.3f, 7.3f, 3.1f, 3.1f, 250.55f, 0.0f, 0.0f, 41.0f, 41.0f, 999.9f, 999.9f, 12.7f, 12.7f, 12.7f, 12.7f, 12.7f, 12.7f, 0.2f, 0.2f };

    setParameter (params::delayFeedback.id, 70.0f);
    setFreeTime (times[0]);
    auto stages = makeStages (2, 512, rate);

    // The same echo loop one sample at a time on JUCE's line: read, the
    // feedback stage's one-sample delay, write dry plus echo, mix at 50 %.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line;
    line.prepare ({ rate, 1, 2 });
    line.setMaximumDelayInSamples (stages->delay.getMaximumDelaySamples());
    bk::SmootherBank time { 0.05f }, feedback { 0.05f };
    time.prepare (specFor (2, 1, rate));
    feedback.prepare (specFor (2, 1, rate));

    // The read heads follow the time ramps as the stage's transport does
    // (tested on its own below); the steps here are long enough for glides
    // at the full speed, each ending within its chunk.
    TapeTransport heads[2];
    for (auto& head : heads)
        head.setLimits ({ 1.0 - 1.0 / 1.9, 0.9, (1.0 - 1.0 / 1.9) / (0.02 * rate) });
    float previous[2] = {};
    bool first = true;

    // Below two samples JUCE's line takes its newest tap from the slot about
    // to be written, a whole line old; the stage interpolates the four
    // samples before it instead, with the same Lagrange weights.
    const auto read = [&line] (int channel, float delay)
    {
        if (delay >= 2.0f)
            return line.popSample (channel, delay);

        float taps[4];
        for (int k = 0; k < 4; ++k)
            taps[k] = line.popSample (channel, (float) (k + 1), false);

        line.popSample (channel, 1.0f);   // moves the read position on

        const auto f = delay - 1.0f, d1 = f - 1.f, d2 = f - 2.f, d3 = f - 3.f;
        return taps[0] * (-d1 * d2 * d3 / 6.f) + f * (taps[1] * (d2 * d3 * 0.5f) + taps[2] * (-d1 * d3 * 0.5f) + taps[3] * (d1 * d2 / 6.f));
    };

    float worst = 0.0f;
    int mismatches = 0;

    for (size_t index = 0; index < std::size (times); ++index)
    {
        setFreeTime (times[index]);
        const auto input = noise (2, chunk, 0.5f, (juce::int64) index + 1);
        const auto output = run (*stages, input);

        // The targets the stage took for this chunk.
        time.setTarget (stages->delay.parameters.time.milliseconds.modulatedValue);
        feedback.setTarget (stages->delay.parameters.feedback.modulatedNormalisedValue);

        if (std::exchange (first, false))
        {
            time.snapToTarget();
            feedback.snapToTarget();

            for (int channel = 0; channel < 2; ++channel)
                heads[channel].jumpTo ((float) (time.values[(size_t) channel].getTargetValue() * 0.001 * rate + 1.0));
        }

        for (int i = 0; i < chunk; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto delay = (float) heads[channel].next ((float) ((double) time.next (channel) * 0.001 * rate + 1.0));
                auto wet = read (channel, delay) * feedback.next (channel);
                std::swap (wet, previous[channel]);

                const auto x = input.getSample (channel, i);
                line.pushSample (channel, x + wet);

                const auto difference = std::abs (output.getSample (channel, i) - (wet + x));
                worst = std::max (worst, difference);
                mismatches += difference > 0.0f ? 1 : 0;
            }
        }
    }

    EXPECT_EQ (mismatches, 0) << "largest difference " << worst;
}

struct FeedbackRow
{
    float feedbackPercent;
    double loopGain;
};

class DelayFeedback : public DelayTest, public ::testing::WithParamInterface<FeedbackRow> {};

TEST_P (DelayFeedback, EachEchoIsTheLastTimesTheFeedbackGainCappedBelowOne)
{
    setParameter (params::delayFeedback.id, GetParam().feedbackPercent);
    auto stages = makeStages();
    settle (*stages);

    const auto output = impulseResponse (*stages, 10 * echoSamples + 1);
    const auto gain = GetParam().loopGain;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int k = 1; k <= 10; ++k)
            EXPECT_NEAR (output.getSample (channel, k * echoSamples), std::pow (gain, k), 1.0e-5) << "echo " << k;

        // Nothing but the echoes.
        for (int i = 1; i < output.getNumSamples(); ++i)
        {
            if (i % echoSamples != 0)
            {
                ASSERT_NEAR (output.getSample (channel, i), 0.0f, 1.0e-6f) << "sample " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Delay, DelayFeedback, ::testing::Values (
    FeedbackRow { 0.0f, 0.0 },
    FeedbackRow { 50.0f, 0.5 },
    FeedbackRow { 100.0f, 0.999 }));

class DelayMix : public DelayTest, public ::testing::WithParamInterface<float> {};

TEST_P (DelayMix, CrossfadeGivesDryAndEchoEqualGainUpToTheMiddle)
{
    const auto mix = GetParam() / 100.0;
    setParameter (params::delayMixAmount.id, GetParam());
    auto stages = makeStages();
    settle (*stages);

    const auto output = impulseResponse (*stages, 2 * echoSamples);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (output.getSample (channel, 0), std::min (1.0, 2.0 * (1.0 - mix)), 1.0e-6);
        EXPECT_NEAR (output.getSample (channel, echoSamples), 0.5 * std::min (1.0, 2.0 * mix), 1.0e-6);
    }
}

INSTANTIATE_TEST_SUITE_P (Delay, DelayMix, ::testing::Values (0.0f, 25.0f, 50.0f, 75.0f, 100.0f));

TEST_F (DelayTest, MixSwitchedOffRampsToDryWithin50MsWhileTheLineKeepsRinging)
{
    // Two identical stages on the same noise; only the first has its mix
    // switched off for a while. The line does not depend on the mix, so once
    // the mix is back the two outputs agree again.
    setParameter (params::delayFeedback.id, 90.0f);
    auto toggled = makeStages();
    auto reference = makeStages();

    const auto input = noise (2, 48000, 0.25f, 3);
    const auto block = [&] (int start, int length)
    {
        juce::AudioBuffer<float> part (2, length);
        for (int channel = 0; channel < 2; ++channel)
            part.copyFrom (channel, 0, input, channel, start, length);
        return part;
    };

    run (*toggled, block (0, 9600));
    run (*reference, block (0, 9600));

    setParameter (params::delayMixEnabled.id, 0.0f);
    const auto off = run (*toggled, block (9600, 9600));
    setParameter (params::delayMixEnabled.id, 1.0f);
    run (*reference, block (9600, 9600));

    const auto dry = block (9600, 9600);
    float largestDifferenceInRamp = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < 2400; ++i)
            largestDifferenceInRamp = std::max (largestDifferenceInRamp, std::abs (off.getSample (channel, i) - dry.getSample (channel, i)));

        for (int i = 2400; i < 9600; ++i)
            ASSERT_EQ (off.getSample (channel, i), dry.getSample (channel, i)) << "sample " << i;
    }

    EXPECT_GT (largestDifferenceInRamp, 0.01f);   // a ramp, not a jump

    const auto on = run (*toggled, block (19200, 9600));
    const auto onReference = run (*reference, block (19200, 9600));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 2400; i < 9600; ++i)
            ASSERT_EQ (on.getSample (channel, i), onReference.getSample (channel, i)) << "sample " << i;
}

TEST_F (DelayTest, StereoChannelsKeepTheirOwnEchoes)
{
    auto stages = makeStages();
    settle (*stages);

    auto input = silence (2, 4 * echoSamples);
    input.setSample (0, 0, 0.8f);
    input.setSample (1, 100, -0.6f);
    const auto output = run (*stages, input);

    EXPECT_EQ (samplesAbove (output, 0, 1.0e-6f), (std::vector<int> { 0, echoSamples, 2 * echoSamples, 3 * echoSamples }));
    EXPECT_EQ (samplesAbove (output, 1, 1.0e-6f), (std::vector<int> { 100, 100 + echoSamples, 100 + 2 * echoSamples, 100 + 3 * echoSamples }));
    EXPECT_NEAR (output.getSample (0, echoSamples), 0.4f, 1.0e-6f);
    EXPECT_NEAR (output.getSample (1, 100 + echoSamples), -0.3f, 1.0e-6f);
}

class DelayShorterThanTheBlock : public DelayTest, public ::testing::WithParamInterface<float> {};

TEST_P (DelayShorterThanTheBlock, EchoesAsIfProcessedSampleBySample)
{
    // One-sample blocks cannot read a position before it is written; a stage
    // given whole blocks must hear the same echoes, feedback included.
    setFreeTime (GetParam());
    auto whole = makeStages (2, 512);
    settle (*whole);
    auto single = makeStages (2, 1);
    settle (*single);
    blockSize = 512;

    const auto input = noise (2, 512 * 8, 0.5f, 5);
    const auto output = run (*whole, input);
    blockSize = 1;
    const auto reference = run (*single, input);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), reference.getSample (channel, i)) << "channel " << channel << " sample " << i;

    // And there are echoes: the output is not the dry signal.
    auto echoes = output;
    for (int channel = 0; channel < 2; ++channel)
        echoes.addFrom (channel, 0, input, channel, 0, input.getNumSamples(), -1.0f);
    EXPECT_GT (echoes.getRMSLevel (0, 0, echoes.getNumSamples()), 0.1f);
}

// 0 ms is a one-sample delay; 0.03 ms a fractional one that interpolates
// across the newest samples; 1 ms and 10.6 ms cut a 512-sample block into
// pieces of 48 and 508 samples.
INSTANTIATE_TEST_SUITE_P (Delay, DelayShorterThanTheBlock, ::testing::Values (0.0f, 0.03f, 1.0f, 10.6f));

//==============================================================================
class DelayTempo : public DelayTest, public ::testing::WithParamInterface<double> {};

TEST_P (DelayTempo, UnusableTempoKeepsThePreviousTime)
{
    setSyncedQuarter();
    processor->hostBpm = 120.0;
    auto stages = makeStages();
    settle (*stages);

    processor->hostBpm = GetParam();
    settle (*stages);

    const auto output = impulseResponse (*stages, 24100);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (channel, i))) << "sample " << i;

        EXPECT_EQ (samplesAbove (output, channel, 1.0e-6f), (std::vector<int> { 0, 24002 }));
    }
}

TEST_P (DelayTempo, ValidTempoAfterAnUnusableOneGlidesToItsTime)
{
    setSyncedQuarter();
    processor->hostBpm = 120.0;
    auto stages = makeStages();
    settle (*stages);

    processor->hostBpm = GetParam();
    settle (*stages);

    processor->hostBpm = 60.0;   // "1/4" = 1000 ms
    settle (*stages);

    const auto output = impulseResponse (*stages, 48100);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (samplesAbove (output, channel, 1.0e-6f), (std::vector<int> { 0, 48000 + 1 + 1 }));
}

INSTANTIATE_TEST_SUITE_P (Delay, DelayTempo, ::testing::Values (
    0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1.0e-300));

TEST_F (DelayTest, DivisionBeyondTheLineIsClampedToItsLength)
{
    setSyncedQuarter();
    setParameter (params::delayTimeBt.id, 13.0f);   // "2/1"
    processor->hostBpm = 10.0;             // 48 s, twice the line
    auto stages = makeStages (1, 4096);
    const auto maximumDelay = stages->delay.getMaximumDelaySamples();
    settle (*stages, 1);

    const auto output = impulseResponse (*stages, maximumDelay + 100, 1.0f, 1);
    EXPECT_EQ (samplesAbove (output, 0, 1.0e-6f), (std::vector<int> { 0, maximumDelay + 1 }));
}


// The stage driven by a settings struct alone: the host parameters stay at
// the fixture's 20 ms free time, 50 % feedback and 50 % mix, so every echo
// below comes from the struct (the first block starts at its time, the
// feedback and mix glide to it within the 50 ms of silence first).
struct SettingsRow
{
    const char* name;
    DelaySettings settings;
    int echoAt;   // the first echo of an impulse at sample 0, in samples
};

class DelayDrivenBySettings : public DelayTest, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P (DelayDrivenBySettings, EchoesAtTheTimeFeedbackAndMixOfTheStruct)
{
    const auto& row = GetParam();
    const auto& settings = row.settings;
    auto stages = makeStages();
    auto lead = silence (2, 4800);
    processInBlocks (stages->delay, settings, lead, 512);

    auto buffer = silence (2, 2 * row.echoAt + 8);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    processInBlocks (stages->delay, settings, buffer, 512);

    const auto wetGain = std::min (1.0f, 2.0f * settings.mix), dryGain = std::min (1.0f, 2.0f * (1.0f - settings.mix));
    const auto gain = std::min (settings.feedback, 0.999f);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (buffer.getSample (channel, 0), dryGain, 1.0e-6f) << row.name;
        EXPECT_NEAR (buffer.getSample (channel, row.echoAt), wetGain * gain, 1.0e-5f) << row.name;
        EXPECT_NEAR (buffer.getSample (channel, 2 * row.echoAt), wetGain * gain * gain, 1.0e-5f) << row.name;

        for (int i = 1; i < buffer.getNumSamples(); ++i)
        {
            if (i != row.echoAt && i != 2 * row.echoAt)
            {
                ASSERT_NEAR (buffer.getSample (channel, i), 0.0f, 1.0e-6f) << row.name << " sample " << i;
            }
        }
    }
}

DelaySettings freeTime (float milliseconds, float feedback, float mix)
{
    DelaySettings settings;
    settings.sync = false;
    settings.milliseconds = milliseconds;
    settings.feedback = feedback;
    settings.mix = mix;
    return settings;
}

DelaySettings synced (int beatIndex, float bpm, float feedback)
{
    auto settings = freeTime (20.0f, feedback, 0.5f);
    settings.sync = true;
    settings.beatIndex = beatIndex;
    settings.bpm = bpm;
    return settings;
}

// t ms reads t * 48 + 1 samples back, and the feedback stage adds one.
INSTANTIATE_TEST_SUITE_P (Delay, DelayDrivenBySettings, ::testing::Values (
    SettingsRow { "free 100 ms", freeTime (100.0f, 0.5f, 0.5f), 100 * 48 + 2 },
    SettingsRow { "free 35 ms, all wet", freeTime (35.0f, 0.8f, 1.0f), 35 * 48 + 2 },
    SettingsRow { "free 60 ms, mostly dry", freeTime (60.0f, 0.3f, 0.2f), 60 * 48 + 2 },
    SettingsRow { "feedback past the cap", freeTime (25.0f, 1.0f, 0.5f), 25 * 48 + 2 },
    SettingsRow { "1/4 at 120 BPM", synced (8, 120.0f, 0.5f), 500 * 48 + 2 },
    SettingsRow { "1/8 at 150 BPM", synced (5, 150.0f, 0.6f), 200 * 48 + 2 },
    SettingsRow { "1/16 at 100 BPM", synced (2, 100.0f, 0.4f), 150 * 48 + 2 }),
    [] (const auto& row) { return juce::String (row.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString(); });

} // namespace
