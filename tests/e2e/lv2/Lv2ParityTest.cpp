// The LV2 bundle through a real LV2 host library (lilv): the same parameters,
// the same audio as the VST3 bundle, and a state that restores exactly.

#include "../E2ESupport.h"
#include "HostedParameters.h"
#include "Lv2Host.h"
#include "Lv2StateText.h"
#include "Render.h"
#include "Signals.h"
#include "dsp/ParameterDefinitions.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;

/** The largest LV2 block of these tests (see ParityCase). */
constexpr int lv2MaxBlock = 32;

/** A parameter value as each format takes it: the VST3 host sets parameters
    from their text, an LV2 host sends the plain value. */
struct Setting
{
    const char* id;
    const char* text;
    float plain;
};

std::string lv2Bundle() { return VENDREL_LV2_BUNDLE_PATH; }

using Channels = std::vector<std::vector<float>>;

Channels toChannels (const juce::AudioBuffer<float>& buffer)
{
    Channels channels;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        channels.emplace_back (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples());
    return channels;
}

/** Renders through the VST3 bundle with the settings arriving with the first
    block, as they do in the LV2 renders: JUCE's LV2 wrapper prepares the
    plug-in when it is created, so LV2 settings always come after that, and
    the plug-in glides to a setting that changes after it was prepared. */
Channels renderVst3 (const std::vector<Setting>& settings, const juce::AudioBuffer<float>& input, const std::vector<int>& blocks)
{
    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();
    host::configureMainLayout (instance, 2);
    const auto maxBlock = *std::max_element (blocks.begin(), blocks.end());
    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, maxBlock);

    std::vector<host::ParameterSetting> texts;
    for (const auto& setting : settings)
        texts.push_back ({ setting.id, setting.text });
    host::HostedParameters::forInstance (instance).apply (texts);

    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> output (2, length);
    juce::AudioBuffer<float> block (std::max (2, std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels())), maxBlock);
    juce::MidiBuffer midi;

    for (int position = 0, index = 0; position < length; ++index)
    {
        const auto size = std::min (blocks[(size_t) index % blocks.size()], length - position);
        block.setSize (block.getNumChannels(), size, false, false, true);
        block.clear();
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, position, size);
        instance.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, position, block, channel, 0, size);
        position += size;
    }

    instance.releaseResources();
    return toChannels (output);
}

/** Renders through a fresh LV2 instance; the settings go out as patch:Set
    messages with the first block. */
Channels renderLv2 (lv2::World& world, const std::vector<Setting>& settings, const Channels& input, const std::vector<int>& blocks)
{
    lv2::Instance instance (world, sampleRate, *std::max_element (blocks.begin(), blocks.end()));
    for (const auto& setting : settings)
        instance.setParameter (setting.id, setting.plain);
    return instance.process (input, blocks);
}

float largestDifference (const Channels& a, const Channels& b)
{
    EXPECT_EQ (a.size(), b.size());
    float largest = 0.0f;
    for (size_t channel = 0; channel < std::min (a.size(), b.size()); ++channel)
    {
        EXPECT_EQ (a[channel].size(), b[channel].size());
        for (size_t i = 0; i < std::min (a[channel].size(), b[channel].size()); ++i)
            largest = std::max (largest, std::abs (a[channel][i] - b[channel][i]));
    }
    return largest;
}

float peak (const Channels& channels)
{
    float result = 0.0f;
    for (const auto& channel : channels)
        for (auto sample : channel)
            result = std::max (result, std::abs (sample));
    return result;
}

juce::AudioBuffer<float> loop (double seconds)
{
    return host::generateSignal (host::Signal::loop, sampleRate, 2, (int) (sampleRate * seconds), 120.0);
}

std::string literal (LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    auto* predicateNode = lilv_new_uri (world, predicate);
    auto* value = lilv_world_get (world, subject, predicateNode, nullptr);
    std::string result = value != nullptr ? lilv_node_as_string (value) : "";
    lilv_node_free (value);
    lilv_node_free (predicateNode);
    return result;
}

//==============================================================================
TEST (Lv2Bundle, DescribesEveryParameterOfTheVst3WithItsIdNameAndRange)
{
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    const auto writable = world.writableParameters();

    LoadedVendrel vendrel;
    const auto vst3Parameters = host::HostedParameters::forInstance (vendrel.instance()).describe();

    size_t compared = 0;
    for (const auto& parameter : vst3Parameters)
    {
        if (parameter.isBypass)
            continue;

        ++compared;
        const auto uri = std::string (VENDREL_LV2_URI) + ":" + parameter.stringId.toStdString();
        SCOPED_TRACE (uri);
        ASSERT_NE (std::find (writable.begin(), writable.end(), uri), writable.end());

        auto* subject = lilv_new_uri (world.lilvWorld(), uri.c_str());
        EXPECT_EQ (literal (world.lilvWorld(), subject, "http://www.w3.org/2000/01/rdf-schema#label"), parameter.name.toStdString());

        if (parameter.minValue && parameter.maxValue)
        {
            EXPECT_DOUBLE_EQ (std::stod (literal (world.lilvWorld(), subject, LV2_CORE__minimum)), *parameter.minValue);
            EXPECT_DOUBLE_EQ (std::stod (literal (world.lilvWorld(), subject, LV2_CORE__maximum)), *parameter.maxValue);
        }
        lilv_node_free (subject);
    }

    EXPECT_EQ (compared, 16u);
    EXPECT_EQ (writable.size(), compared);
}

TEST (Lv2Bundle, HasStereoAudioWithAnOptionalStereoSideChain)
{
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    auto* lilvWorld = world.lilvWorld();
    auto* audio = lilv_new_uri (lilvWorld, LV2_CORE__AudioPort);
    auto* output = lilv_new_uri (lilvWorld, LV2_CORE__OutputPort);
    auto* optional = lilv_new_uri (lilvWorld, LV2_CORE__connectionOptional);

    std::vector<std::string> required, optionalInputs, outputs;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (world.plugin()); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (world.plugin(), i);
        if (! lilv_port_is_a (world.plugin(), port, audio))
            continue;
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (world.plugin(), port));
        if (lilv_port_is_a (world.plugin(), port, output))
            outputs.push_back (symbol);
        else if (lilv_port_has_property (world.plugin(), port, optional))
            optionalInputs.push_back (symbol);
        else
            required.push_back (symbol);
    }

    EXPECT_EQ (required, (std::vector<std::string> { "audio_in_1", "audio_in_2" }));
    EXPECT_EQ (optionalInputs, (std::vector<std::string> { "audio_in_3", "audio_in_4" }));
    EXPECT_EQ (outputs, (std::vector<std::string> { "audio_out_1", "audio_out_2" }));

    for (auto* node : { optional, output, audio })
        lilv_node_free (node);
}

//==============================================================================
/** The VST3 renders run in the block sizes of the echo tests. The LV2 renders
    stay within blocks of 32 samples: JUCE's LV2 wrapper prepares the plug-in
    when it is created but tells it about an offline (free-wheeling) host only
    with the first block, so in between the plug-in counts as stalled in real
    time and its stall timer (started for blocks of a millisecond or more) may
    run silent blocks, depending on how long the host takes to send the first
    block. Blocks under a millisecond start no stall timer. */
struct ParityCase
{
    const char* name;
    std::vector<Setting> settings;
    bool impulseInput;   ///< else two seconds of the musical loop
    std::vector<int> vst3Blocks;
    std::vector<int> lv2Blocks;
};

void PrintTo (const ParityCase& testCase, std::ostream* os) { *os << testCase.name; }

class Lv2Parity : public ::testing::TestWithParam<ParityCase> {};

TEST_P (Lv2Parity, RendersWhatTheVst3Renders)
{
    const auto& testCase = GetParam();
    ASSERT_LE (*std::max_element (testCase.lv2Blocks.begin(), testCase.lv2Blocks.end()), lv2MaxBlock);
    const auto input = testCase.impulseInput ? halfImpulse (12000) : loop (2.0);

    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    const auto viaLv2 = renderLv2 (world, testCase.settings, toChannels (input), testCase.lv2Blocks);
    const auto viaVst3 = renderVst3 (testCase.settings, input, testCase.vst3Blocks);

    EXPECT_GT (peak (viaVst3), 0.1f);
    EXPECT_LE (largestDifference (viaLv2, viaVst3), 1.0e-6f);
}

const std::vector<Setting> clean { { params::tapeWarble.id, "0", 0.0f }, { params::tapeFuzz.id, "-80", -80.0f }, { params::delayFeedback.id, "60", 60.0f } };
const std::vector<Setting> steady { { params::tapeWarble.id, "0", 0.0f }, { params::tapeFuzz.id, "-80", -80.0f }, { params::delayTimeMs.id, "120", 120.0f },
                                    { params::delayFeedback.id, "70", 70.0f }, { params::tapeStyle.id, "B", 1.0f }, { params::tapeDrive.id, "40", 40.0f } };
const std::vector<Setting> shortEcho { { params::tapeWarble.id, "0", 0.0f }, { params::tapeFuzz.id, "-80", -80.0f },
                                       { params::delayTimeMs.id, "2", 2.0f }, { params::delayFeedback.id, "60", 60.0f } };

INSTANTIATE_TEST_SUITE_P (Lv2, Lv2Parity,
                          ::testing::Values (ParityCase { "ImpulseWithoutWarble", clean, true, { 512 }, { 32 } },
                                             ParityCase { "LoopInSteadyBlocks", steady, false, { 512 }, { 32 } },
                                             ParityCase { "LoopInOddVaryingBlocks", steady, false, { 17, 301, 64, 5, 511, 128, 1, 256 }, { 17, 5, 32, 1, 29 } },
                                             ParityCase { "ShortEchoInLargeBlocks", shortEcho, false, { 4096 }, { 32 } },
                                             ParityCase { "ShortEchoInMixedBlocks", shortEcho, false, { 17, 301, 64, 4096, 5, 1000, 1 }, { 3, 32, 1, 17 } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// The host's bypass through JUCE's `enabled` port, switched off at 0.3 s and on
// again at 0.6 s under the musical loop at the default settings: the output
// fades to the input delayed by the latency on the `latency` port and back,
// and the echo line keeps running under it.
TEST (Lv2Bypass, TheEnabledPortFadesToTheDelayedInputAndBack)
{
    const auto input = toChannels (loop (1.0));
    const auto length = input[0].size();
    const size_t off = 14400, on = 28800, fade = 288;   // 0.3 s, 0.6 s, 6 ms
    const std::vector<int> blocks { 32 };

    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    const auto plain = lv2::Instance (world, sampleRate, 32).process (input, blocks);

    lv2::Instance instance (world, sampleRate, 32);
    Channels switched (2);
    float latency = -1.0f;

    const auto run = [&] (size_t from, size_t to)
    {
        Channels piece (2);
        for (size_t channel = 0; channel < 2; ++channel)
            piece[channel].assign (input[channel].begin() + (long) from, input[channel].begin() + (long) to);

        const auto output = instance.process (piece, blocks);
        for (size_t channel = 0; channel < 2; ++channel)
            switched[channel].insert (switched[channel].end(), output[channel].begin(), output[channel].end());

        latency = instance.reportedLatency();
    };

    run (0, off);
    instance.setEnabled (false);
    run (off, on);
    instance.setEnabled (true);
    run (on, length);

    ASSERT_EQ (switched[0].size(), length);
    ASSERT_GT (latency, 0.0f);
    const auto delay = (size_t) latency;

    size_t bypassedMismatches = 0, playingMismatches = 0;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        for (size_t i = 0; i < length; ++i)
        {
            if (i >= off + fade && i < on)
                bypassedMismatches += switched[channel][i] != input[channel][i - delay] ? 1 : 0;
            else if (i < off || i >= on + fade)
                playingMismatches += switched[channel][i] != plain[channel][i] ? 1 : 0;
        }
    }

    EXPECT_EQ (bypassedMismatches, 0u);
    EXPECT_EQ (playingMismatches, 0u);

    // No click: around each switch no step is larger than the steady sounds' largest there.
    for (const auto at : { off, on })
    {
        float steadyStep = 0.0f, heard = 0.0f;
        for (auto i = at - 480; i < at + 480; ++i)
        {
            steadyStep = std::max ({ steadyStep, std::abs (plain[0][i] - plain[0][i - 1]), std::abs (input[0][i - delay] - input[0][i - delay - 1]) });
            heard = std::max (heard, std::abs (switched[0][i] - switched[0][i - 1]));
        }

        EXPECT_LE (heard, 1.1f * steadyStep) << "switch at " << at;
    }
}

//==============================================================================
TEST (Lv2State, RestoresExactlyThroughTheHostsStateInterface)
{
    // Without warble and with the hiss at its constant floor the sound is the same in every instance.
    const std::vector<Setting> settings { { params::tapeWarble.id, "0", 0.0f }, { params::tapeFuzz.id, "-80", -80.0f }, { params::tapeDrive.id, "73", 73.0f }, { params::tapeStyle.id, "C", 2.0f },
                                          { params::delayTimeMs.id, "250", 250.0f }, { params::delayFeedback.id, "35", 35.0f },
                                          { params::delayMixAmount.id, "80", 80.0f } };
    const auto input = toChannels (loop (1.0));
    const std::vector<int> blocks { lv2MaxBlock };

    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);

    std::string saved;
    {
        lv2::Instance original (world, sampleRate, lv2MaxBlock);
        for (const auto& setting : settings)
            original.setParameter (setting.id, setting.plain);
        original.process (input, blocks);   // the settings arrive with the first block
        saved = world.saveState (original);
    }

    const auto savedValues = parametersInLv2State (saved);
    ASSERT_EQ (savedValues.size(), 16u) << saved;
    for (const auto& setting : settings)
        EXPECT_EQ (savedValues.at (setting.id), setting.plain) << setting.id;

    // Instances restored from the saved text hold the same values, sound
    // alike, and not like the defaults.
    const auto renderRestored = [&]
    {
        lv2::Instance restored (world, sampleRate, lv2MaxBlock);
        world.restoreState (restored, saved);
        EXPECT_EQ (parametersInLv2State (world.saveState (restored)), savedValues);
        return restored.process (input, blocks);
    };
    const auto fromState = renderRestored();
    const auto defaults = renderLv2 (world, {}, input, blocks);

    EXPECT_EQ (largestDifference (fromState, renderRestored()), 0.0f);
    EXPECT_GT (largestDifference (fromState, defaults), 0.01f) << "the restored settings must change the sound";
}

TEST (Lv2State, ADamagedStateChangesNothing)
{
    const auto input = toChannels (halfImpulse (6000));
    const std::vector<int> blocks { lv2MaxBlock };
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);

    lv2::Instance instance (world, sampleRate, lv2MaxBlock);
    instance.setParameter (params::delayTimeMs.id, 90.0f);
    instance.process ({ std::vector<float> (lv2MaxBlock), std::vector<float> (lv2MaxBlock) }, blocks);
    const auto before = world.saveState (instance);

    // The state's blob replaced by text that is no saved state at all.
    auto damaged = before;
    const auto blobStart = damaged.find ("\"", damaged.find ("StateString"));
    ASSERT_NE (blobStart, std::string::npos);
    damaged.replace (blobStart + 1, 8, "AAAAAAAA");
    world.restoreState (instance, damaged);

    EXPECT_EQ (world.saveState (instance), before);
}

} // namespace
} // namespace vendrel::e2e
