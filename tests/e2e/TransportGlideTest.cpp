// Changes of the echo time and of the Warble depth through the built bundle,
// as a host makes them between two blocks: the echo glides like a tape
// transport (pitch within an octave either way, for as long as the jump
// needs), a step of Warble glides without a burst, and with the speed link
// on both channels wobble as one.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "Render.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace vendrel::e2e
{
namespace
{

using Settings = std::vector<host::ParameterSetting>;

/** A playing 4/4 transport whose tempo the test changes between blocks. */
struct SteppedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds ((double) timeInSamples / rate);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }

    void advance (int numSamples)
    {
        timeInSamples += numSamples;
        ppq += numSamples / rate * bpm / 60.0;
    }

    double rate = 48000.0, bpm = 120.0, ppq = 0.0;
    juce::int64 timeInSamples = 0;
};

/** What the host changes at the start of block `atBlock`. */
struct Step
{
    int atBlock = 0;
    Settings settings;
    double bpm = 0.0;   // 0: the tempo stays
};

/** The plug-in's output for `input`, in blocks of `blockSize`, with `settings`
    before the first block and the steps' changes between blocks. */
juce::AudioBuffer<float> renderWithSteps (const Settings& settings, const std::vector<Step>& steps, const juce::AudioBuffer<float>& input,
                                          double rate, int blockSize, double bpm = 120.0)
{
    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();
    const auto parameters = host::HostedParameters::forInstance (instance);
    parameters.apply (settings);

    SteppedPlayHead playHead;
    playHead.rate = rate;
    playHead.bpm = bpm;
    instance.setPlayHead (&playHead);
    host::configureMainLayout (instance, 2);
    instance.setNonRealtime (true);
    instance.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> output (2, input.getNumSamples()), block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < input.getNumSamples(); start += blockSize, ++index)
    {
        for (const auto& step : steps)
        {
            if (step.atBlock == index)
            {
                parameters.apply (step.settings);
                playHead.bpm = step.bpm > 0.0 ? step.bpm : playHead.bpm;
            }
        }

        const auto size = std::min (blockSize, input.getNumSamples() - start);
        block.setSize (2, size, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, start, size);

        instance.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, size);

        playHead.advance (size);
    }

    instance.releaseResources();
    instance.setPlayHead (nullptr);
    return output;
}

struct PitchTrack
{
    double lowestCents = 0.0, highestCents = 0.0;
    int periods = 0;            // periods measured
    double lastSecondCents = 0.0;   // the largest deviation in the last 0.3 s
};

/** The pitch of a tone on one channel against `frequency`, period by period
    (between upward zero crossings, found to a fraction of a sample), from
    sample `from` on, wherever the period's peak is at least a third of the
    signal's peak over the last 0.3 s (so that the silence before a first
    echo does not count). */
PitchTrack trackPitch (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double rate, int from)
{
    const auto* x = buffer.getReadPointer (channel);
    const auto n = buffer.getNumSamples();
    const auto tail = n - (int) (0.3 * rate);

    float settled = 0.0f;
    for (int i = tail; i < n; ++i)
        settled = std::max (settled, std::abs (x[i]));

    PitchTrack track;
    double previousCrossing = -1.0;
    float peak = 0.0f;

    for (int i = std::max (1, from); i < n; ++i)
    {
        peak = std::max (peak, std::abs (x[i]));

        if (! (x[i - 1] <= 0.0f && x[i] > 0.0f))
            continue;

        const auto crossing = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);

        if (previousCrossing >= 0.0 && peak >= settled / 3.0f)
        {
            const auto cents = 1200.0 * std::log2 (rate / (crossing - previousCrossing) / frequency);
            track.lowestCents = std::min (track.lowestCents, cents);
            track.highestCents = std::max (track.highestCents, cents);
            ++track.periods;

            if (i >= tail)
                track.lastSecondCents = std::max (track.lastSecondCents, std::abs (cents));
        }

        previousCrossing = crossing;
        peak = 0.0f;
    }

    return track;
}

/** Only the echo (Mix 100 %), at a Feedback so low that its own repeats
    leave the measured pitch alone, through a clean tape. */
Settings echoOnly()
{
    return { { params::tapeDrive.id, "0" }, { params::tapeSmear.id, "0" }, { params::tapeWarble.id, "0" },
             { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "A" }, { params::delayMixEnabled.id, "on" },
             { params::delayMixAmount.id, "100" }, { params::delayFeedback.id, "2" } };
}

Settings with (Settings settings, const Settings& more)
{
    settings.insert (settings.end(), more.begin(), more.end());
    return settings;
}

//==============================================================================
// A step of the echo time half a second into a 1 kHz tone: the echo's pitch
// stays within an octave either way (a read head outrunning the tape would
// show as more than an octave: at -3 times its speed a 1 kHz echo reads
// 3 kHz), and once the head is there the pitch is back on 1 kHz.
struct TimeStepCase
{
    const char* name;
    Settings before, after;
    double bpmBefore, bpmAfter;
    double seconds;   // long enough for the glide, the echo of the glide (at 2 %) and 0.3 s
};

void PrintTo (const TimeStepCase& row, std::ostream* os) { *os << row.name; }

struct TimeStepRow
{
    TimeStepCase change;
    double rate;
    int blockSize;
};

void PrintTo (const TimeStepRow& row, std::ostream* os) { *os << row.change.name << " at " << row.rate << " Hz in blocks of " << row.blockSize; }

class TimeStep : public ::testing::TestWithParam<TimeStepRow> {};

TEST_P (TimeStep, EchoGlidesWithinAnOctaveAndSettlesOnItsPitch)
{
    const auto& [change, rate, blockSize] = GetParam();
    const auto input = sine (1000.0, 0.5f, (int) (change.seconds * rate), rate);
    const auto stepBlock = (int) (0.5 * rate) / blockSize + 1;

    const auto output = renderWithSteps (with (echoOnly(), change.before), { { stepBlock, change.after, change.bpmAfter } },
                                         input, rate, blockSize, change.bpmBefore);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto track = trackPitch (output, channel, 1000.0, rate, (int) (0.2 * rate));
        EXPECT_GT (track.periods, (int) (change.seconds * 500.0)) << "channel " << channel;
        EXPECT_GE (track.lowestCents, -1200.0) << "channel " << channel;
        EXPECT_LE (track.highestCents, 1200.0) << "channel " << channel;
        EXPECT_LT (track.lastSecondCents, 2.0) << "channel " << channel;

        // A jump is a glide, not a click: the head needs at least this long.
        EXPECT_TRUE (track.lowestCents < -900.0 || track.highestCents > 900.0) << "channel " << channel;
    }
}

const TimeStepCase timeSteps[] = {
    { "200 to 400 ms", { { params::delayTimeMs.id, "200" } }, { { params::delayTimeMs.id, "400" } }, 120.0, 0.0, 2.0 },
    { "400 to 200 ms", { { params::delayTimeMs.id, "400" } }, { { params::delayTimeMs.id, "200" } }, 120.0, 0.0, 1.6 },
    { "0 to 1000 ms", { { params::delayTimeMs.id, "0" } }, { { params::delayTimeMs.id, "1000" } }, 120.0, 0.0, 4.3 },
};

std::vector<TimeStepRow> timeStepRows()
{
    std::vector<TimeStepRow> rows;

    for (const auto& change : timeSteps)
        for (const auto rate : { 22050.0, 48000.0, 384000.0 })
            for (const auto blockSize : { 512, 8192 })
                rows.push_back ({ change, rate, blockSize });

    // Synced: a division change, a tempo change and sync switched on.
    const Settings quarter { { params::delayTimeSync.id, "on" }, { params::delayTimeBt.id, "1/4" } };
    rows.push_back ({ { "division 1/4 to 1/8", quarter, { { params::delayTimeBt.id, "1/8" } }, 120.0, 0.0, 1.6 }, 48000.0, 512 });
    rows.push_back ({ { "tempo 120 to 80 BPM", quarter, {}, 120.0, 80.0, 2.6 }, 48000.0, 512 });
    rows.push_back ({ { "sync on, 100 ms to 1/4", { { params::delayTimeMs.id, "100" } }, quarter, 120.0, 0.0, 2.5 }, 48000.0, 8192 });
    return rows;
}

INSTANTIATE_TEST_SUITE_P (Transport, TimeStep, ::testing::ValuesIn (timeStepRows()));

//==============================================================================
// A step of Warble from 0 to 100 % and back glides: the pitch of the dry
// tone (one tape stage) and of the echo (through both) stays within an
// octave, and there is no burst above the tone: above 8 kHz no 10 ms window
// of the render holds more than the loudest of a steady render at 100 %.

/** The loudest 10 ms of channel 0 above 8 kHz (an eighth-order Butterworth
    high-pass: a tone of 1.4 kHz is 120 dB down), in dB, from sample `from` on. */
double loudestHighBand (const juce::AudioBuffer<float>& buffer, double rate, int from)
{
    juce::IIRFilter sections[4];
    const double qualities[] = { 0.5098, 0.6013, 0.9000, 2.5629 };

    for (int k = 0; k < 4; ++k)
        sections[k].setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 8000.0, qualities[k]));

    const auto window = (int) (0.01 * rate);
    double loudest = 0.0, energy = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        auto high = buffer.getSample (0, i);
        for (auto& section : sections)
            high = section.processSingleSampleRaw (high);


        if (i < from)
            continue;

        energy += (double) high * high;

        if ((i - from) % window == window - 1)
        {
            loudest = std::max (loudest, energy / window);
            energy = 0.0;
        }
    }

    return 10.0 * std::log10 (std::max (loudest, 1.0e-30));
}

struct WarbleStepRow
{
    const char* name;
    Settings path;      // dry only, or the echo alone
    const char* from;
    const char* to;
    int blockSize;
};

void PrintTo (const WarbleStepRow& row, std::ostream* os) { *os << row.name << " " << row.from << " to " << row.to << " % in blocks of " << row.blockSize; }

class WarbleStep : public ::testing::TestWithParam<WarbleStepRow> {};

TEST_P (WarbleStep, GlidesWithinAnOctaveWithoutABurst)
{
    const auto& row = GetParam();
    constexpr double rate = 48000.0;
    const auto input = sine (1000.0, 0.5f, (int) (3.0 * rate), rate);
    const auto base = with (echoOnly(), row.path);
    const auto stepBlock = (int) (1.0 * rate) / row.blockSize + 1;

    const auto stepped = renderWithSteps (with (base, { { params::tapeWarble.id, row.from } }), { { stepBlock, { { params::tapeWarble.id, row.to } } } },
                                          input, rate, row.blockSize);
    const auto steady = renderWithSteps (with (base, { { params::tapeWarble.id, "100" } }), {}, input, rate, row.blockSize);

    const auto track = trackPitch (stepped, 0, 1000.0, rate, (int) (0.3 * rate));
    EXPECT_GT (track.periods, 2000);
    EXPECT_GE (track.lowestCents, -1200.0);
    EXPECT_LE (track.highestCents, 1200.0);

    const auto from = (int) (0.3 * rate);
    EXPECT_LE (loudestHighBand (stepped, rate, from), loudestHighBand (steady, rate, from) + 1.0);
}

const Settings dryOnly { { params::delayMixEnabled.id, "off" } };
const Settings echoAlone {};

INSTANTIATE_TEST_SUITE_P (Transport, WarbleStep, ::testing::Values (
    WarbleStepRow { "dry", dryOnly, "0", "100", 512 }, WarbleStepRow { "dry", dryOnly, "100", "0", 512 },
    WarbleStepRow { "dry", dryOnly, "0", "100", 8192 }, WarbleStepRow { "dry", dryOnly, "100", "0", 8192 },
    WarbleStepRow { "echo", echoAlone, "0", "100", 512 }, WarbleStepRow { "echo", echoAlone, "100", "0", 512 }));

//==============================================================================
// Identical left and right input: with the speed link on, the mono fold-down
// of a 3150 Hz tone never dips (one tape moves both channels); with the link
// off the channels wobble apart as before.

/** The deepest dip of (L + R) / 2 against the channels' own level, over 20 ms windows after 0.5 s, in dB. */
double deepestMonoDip (const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto window = (int) (0.02 * rate);
    auto deepest = 0.0;

    for (int start = (int) (0.5 * rate); start + window <= buffer.getNumSamples(); start += window)
    {
        double mono = 0.0, channels = 0.0;

        for (int i = start; i < start + window; ++i)
        {
            const auto left = (double) buffer.getSample (0, i), right = (double) buffer.getSample (1, i);
            mono += 0.25 * (left + right) * (left + right);
            channels += 0.5 * (left * left + right * right);
        }

        deepest = std::min (deepest, 10.0 * std::log10 (std::max (mono, 1.0e-30) / std::max (channels, 1.0e-30)));
    }

    return deepest;
}

struct FoldDownRow
{
    const char* warble;
    bool link;
};

void PrintTo (const FoldDownRow& row, std::ostream* os) { *os << "Warble " << row.warble << " %, link " << (row.link ? "on" : "off"); }

class MonoFoldDown : public ::testing::TestWithParam<FoldDownRow> {};

TEST_P (MonoFoldDown, LinkedChannelsNeverDipAndFreeOnesRunApart)
{
    const auto& row = GetParam();
    constexpr double rate = 48000.0;
    const auto input = sine (3150.0, 0.25f, (int) (4.0 * rate), rate);

    // The defaults (echoes, tape hiss at its lowest) with this Warble and link.
    const auto output = renderWithSteps ({ { params::tapeWarble.id, row.warble }, { params::tapeFuzz.id, "-80" },
                                           { params::tapeSpeedLink.id, row.link ? "on" : "off" } },
                                         {}, input, rate, 512);
    const auto dip = deepestMonoDip (output, rate);

    if (row.link)
        EXPECT_GE (dip, -0.1);
    else
        EXPECT_LT (dip, -3.0);
}

INSTANTIATE_TEST_SUITE_P (Transport, MonoFoldDown, ::testing::Values (
    FoldDownRow { "1", true }, FoldDownRow { "10", true }, FoldDownRow { "100", true }, FoldDownRow { "100", false }));

} // namespace
} // namespace vendrel::e2e
