// A restored project sounds from its first sample as it will a second later:
// through the built bundle, the first 300 ms after a state restore (before or
// after the prepare) match the same audio played after a pre-roll at the
// restored settings.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "PluginState.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int comparedSamples = (int) (0.3 * sampleRate);

using Settings = std::vector<host::ParameterSetting>;

struct SettledCase
{
    const char* name;
    Settings settings;
    float tolerance;
};

enum class Order { restoreThenPrepare, prepareThenRestore };

/** The state of an instance with these settings, as a host saves it. */
juce::MemoryBlock stateWith (const Settings& settings)
{
    LoadedVendrel donor;
    host::HostedParameters::forInstance (donor.instance()).apply (settings);
    return host::saveHostState (donor.instance());
}

/** Processes the input block by block through a prepared instance. */
juce::AudioBuffer<float> process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float> audio)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        std::min (blockSize, audio.getNumSamples() - start));
        instance.processBlock (block, midi);
    }

    return audio;
}

juce::AudioBuffer<float> silenceOf (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    return buffer;
}

void prepare (juce::AudioPluginInstance& instance)
{
    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, blockSize);
}

/** Two impulses: one on the first sample and one 150 ms later. */
juce::AudioBuffer<float> twoImpulses()
{
    auto input = halfImpulse (comparedSamples);
    input.setSample (0, comparedSamples / 2, -0.5f);
    input.setSample (1, comparedSamples / 2, -0.5f);
    return input;
}

/** Expects the first comparedSamples of both channels to agree within `tolerance`. */
void expectSameStart (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& expected, float tolerance)
{
    float worst = 0.0f;
    int worstAt = 0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < comparedSamples; ++i)
            if (const auto difference = std::abs (output.getSample (channel, i) - expected.getSample (channel, i)); difference > worst)
                worst = difference, worstAt = i;

    EXPECT_LE (worst, tolerance) << "at sample " << worstAt;
}

class SettledStart : public ::testing::TestWithParam<std::tuple<SettledCase, Order>> {};

TEST_P (SettledStart, FirstThreeHundredMillisecondsMatchAPreRolledRender)
{
    const auto& [settledCase, order] = GetParam();
    const auto state = stateWith (settledCase.settings);

    // The reference: restored, prepared, then a second of silence before the input.
    LoadedVendrel preRolled;
    host::loadHostState (preRolled.instance(), state);
    prepare (preRolled.instance());
    process (preRolled.instance(), silenceOf ((int) sampleRate));
    const auto expected = process (preRolled.instance(), twoImpulses());

    // A fresh instance (at the defaults) that gets the state before or after
    // its prepare; after it, as a host loads a preset while stopped.
    LoadedVendrel fresh;

    if (order == Order::restoreThenPrepare)
    {
        host::loadHostState (fresh.instance(), state);
        prepare (fresh.instance());
    }
    else
    {
        prepare (fresh.instance());
        process (fresh.instance(), silenceOf ((int) (0.1 * sampleRate)));
        host::loadHostState (fresh.instance(), state);
    }

    const auto output = process (fresh.instance(), twoImpulses());

    expectSameStart (output, expected, settledCase.tolerance);
}

std::string caseName (const ::testing::TestParamInfo<std::tuple<SettledCase, Order>>& info)
{
    return std::string (std::get<0> (info.param).name)
         + (std::get<1> (info.param) == Order::restoreThenPrepare ? "_RestoreThenPrepare" : "_PrepareThenRestore");
}

// Style A without warble and with the hiss at its constant floor: the tape
// stages hold no glide of their own; a difference left is the DC blocker's answer to the
// hiss floor (10^-4) starting from rest.
const SettledCase steadyTape[] = {
    { "LongWetEchoes", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::delayTimeMs.id, "300" }, { params::delayFeedback.id, "60" }, { params::delayMixAmount.id, "100" } }, 1.0e-3f },
};

INSTANTIATE_TEST_SUITE_P (SteadyTape, SettledStart,
                          ::testing::Combine (::testing::ValuesIn (steadyTape),
                                              ::testing::Values (Order::restoreThenPrepare, Order::prepareThenRestore)),
                          caseName);

// With the tape stages' own states at work: the emphasis of styles B-D and
// the smoothed settings.
const SettledCase movingTape[] = {
    { "DrivenStyleC", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "C" }, { params::tapeDrive.id, "60" }, { params::delayTimeMs.id, "120" }, { params::delayFeedback.id, "40" }, { params::delayMixAmount.id, "70" } }, 1.0e-3f },
    { "SmearedStyleB", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "B" }, { params::tapeSmear.id, "60" }, { params::delayTimeMs.id, "20" }, { params::delayFeedback.id, "80" }, { params::delayMixAmount.id, "30" } }, 1.0e-3f },
    { "SyncedStyleD", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::tapeStyle.id, "D" }, { params::tapeDrive.id, "30" }, { params::delayTimeSync.id, "On" }, { params::delayFeedback.id, "50" } }, 1.0e-3f },
    { "EchoOff", { { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::delayMixEnabled.id, "Off" }, { params::tapeStyle.id, "B" }, { params::tapeDrive.id, "80" } }, 1.0e-3f },
};

INSTANTIATE_TEST_SUITE_P (MovingTape, SettledStart,
                          ::testing::Combine (::testing::ValuesIn (movingTape),
                                              ::testing::Values (Order::restoreThenPrepare, Order::prepareThenRestore)),
                          caseName);

//==============================================================================
// Warble and hiss come from random sources that restart at every prepare, so
// a render after a pre-roll has drawn other numbers and cannot match sample
// for sample. What must hold: a state restored right after the prepare (a
// host opening a project) sounds exactly as the same state restored before
// it, where the prepare itself settles the stages. An instance that glided
// from the defaults to the restored Warble depth, Drive, Smear or Fuzz would
// differ by far more than the tolerance.
class SettledRandomStart : public ::testing::TestWithParam<SettledCase> {};

TEST_P (SettledRandomStart, ARestoreAfterThePrepareSoundsAsARestoreBeforeIt)
{
    const auto& settledCase = GetParam();
    const auto state = stateWith (settledCase.settings);

    LoadedVendrel restoredFirst;
    host::loadHostState (restoredFirst.instance(), state);
    prepare (restoredFirst.instance());
    const auto expected = process (restoredFirst.instance(), twoImpulses());

    LoadedVendrel preparedFirst;
    prepare (preparedFirst.instance());
    host::loadHostState (preparedFirst.instance(), state);
    const auto output = process (preparedFirst.instance(), twoImpulses());

    ASSERT_GT (expected.getMagnitude (0, comparedSamples), 0.01f);

    expectSameStart (output, expected, settledCase.tolerance);
}

const SettledCase randomTape[] = {
    { "DeepWarbleStyleB", { { params::tapeWarble.id, "60" }, { params::tapeStyle.id, "B" }, { params::tapeDrive.id, "50" }, { params::delayTimeMs.id, "250" }, { params::delayFeedback.id, "50" } }, 1.0e-6f },
    { "HissFollowingStyleD", { { params::tapeFuzz.id, "-50" }, { params::tapeFuzzSmooth.id, "On" }, { params::tapeStyle.id, "D" }, { params::tapeSmear.id, "70" }, { params::delayFeedback.id, "70" } }, 1.0e-6f },
    { "SlowTapeStyleC", { { params::tapeWarble.id, "30" }, { params::tapeSpeed0.id, "90" }, { params::tapeStyle.id, "C" }, { params::tapeDrive.id, "70" }, { params::delayMixAmount.id, "100" } }, 1.0e-6f },
};

INSTANTIATE_TEST_SUITE_P (WarbleAndHiss, SettledRandomStart, ::testing::ValuesIn (randomTape),
                          [] (const ::testing::TestParamInfo<SettledCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace vendrel::e2e
