// What LV2 hosts exchange with the plug-in besides audio, through lilv: the
// maximum block length option in the sizes hosts pass it, the parameters'
// values asked for with patch:Get, and the maintainer's address.

#include "Lv2Host.h"
#include "dsp/ParameterDefinitions.h"

#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 32;   // under a millisecond: no stall timer runs (see Lv2ParityTest)

std::string lv2Bundle() { return VENDREL_LV2_BUNDLE_PATH; }
std::string parameterUri (const bk::ParameterSpec& parameter) { return std::string (VENDREL_LV2_URI) + ":" + parameter.id; }

using Channels = std::vector<std::vector<float>>;

/** A stereo half-scale impulse at sample 0, then silence. */
Channels impulse (size_t length)
{
    Channels channels (2, std::vector<float> (length, 0.0f));
    channels[0][0] = channels[1][0] = 0.5f;
    return channels;
}

/** Warble off and hiss at its constant floor: the same sound in every instance. */
void setSteadySettings (lv2::Instance& instance)
{
    instance.setParameter (params::tapeWarble.id, 0.0f);
    instance.setParameter (params::tapeFuzz.id, -80.0f);
    instance.setParameter (params::delayTimeMs.id, 100.0f);
    instance.setParameter (params::delayFeedback.id, 50.0f);
}

size_t loudestAfter (const std::vector<float>& channel, size_t start)
{
    size_t loudest = start;
    for (size_t i = start; i < channel.size(); ++i)
        if (std::abs (channel[i]) > std::abs (channel[loudest]))
            loudest = i;
    return loudest;
}

//==============================================================================
TEST (Lv2Manifest, NamesTheMaintainerWithAMailtoAddressAndTheWebSite)
{
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);

    auto* email = lilv_plugin_get_author_email (world.plugin());
    auto* homepage = lilv_plugin_get_author_homepage (world.plugin());
    ASSERT_NE (email, nullptr);
    ASSERT_NE (homepage, nullptr);
    EXPECT_TRUE (lilv_node_is_uri (email));
    EXPECT_STREQ (lilv_node_as_uri (email), "mailto:support@brennick.audio");
    EXPECT_STREQ (lilv_node_as_uri (homepage), "https://brennick.audio");
    lilv_node_free (email);
    lilv_node_free (homepage);
}

//==============================================================================
/** How a host passes the maximum block length, and whether the plug-in must
    take it: an integer of 4 or 8 bytes typed Int or Long, from 1 to 2^24. */
struct BlockLengthCase
{
    const char* name;
    lv2::BlockLengthOption encoding;
    std::optional<int64_t> announced;   ///< the length told, when not the real 32
    bool instantiates;
};

void PrintTo (const BlockLengthCase& testCase, std::ostream* os) { *os << testCase.name; }

class Lv2BlockLength : public ::testing::TestWithParam<BlockLengthCase> {};

TEST_P (Lv2BlockLength, InstantiatesAndRendersAsWithTheFourByteOptionOrRefuses)
{
    const auto& testCase = GetParam();
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);

    if (! testCase.instantiates)
    {
        EXPECT_THROW (lv2::Instance (world, sampleRate, maxBlock, testCase.encoding, testCase.announced), std::runtime_error);
        return;
    }

    const auto render = [&] (lv2::BlockLengthOption encoding)
    {
        lv2::Instance instance (world, sampleRate, maxBlock, encoding, testCase.announced);
        setSteadySettings (instance);
        return instance.process (impulse (9600), { maxBlock, 7, 1, 20 });
    };

    const auto rendered = render (testCase.encoding);
    const auto reference = render (lv2::BlockLengthOption::int32);

    // The 100 ms echo, where the four-byte option puts it, to the sample.
    const auto echo = loudestAfter (rendered[0], 2400);
    EXPECT_NEAR ((double) echo, 4800.0, 8.0);   // the tape stages delay its peak by a few samples
    EXPECT_GT (std::abs (rendered[0][echo]), 0.1f);
    EXPECT_EQ (rendered, reference);
}

INSTANTIATE_TEST_SUITE_P (Lv2, Lv2BlockLength, ::testing::Values (
    BlockLengthCase { "FourBytesTypedInt", lv2::BlockLengthOption::int32, {}, true },
    BlockLengthCase { "EightBytesTypedIntAsAudacityPassesIt", lv2::BlockLengthOption::int64TypedInt, {}, true },
    BlockLengthCase { "EightBytesTypedLong", lv2::BlockLengthOption::int64TypedLong, {}, true },
    BlockLengthCase { "LongerThanTheBlocksRun", lv2::BlockLengthOption::int64TypedInt, 4096, true },
    BlockLengthCase { "Zero", lv2::BlockLengthOption::int32, 0, false },
    BlockLengthCase { "Negative", lv2::BlockLengthOption::int64TypedLong, -512, false },
    BlockLengthCase { "AboveTwoToTheTwentyFour", lv2::BlockLengthOption::int64TypedLong, (1 << 24) + 1, false },
    BlockLengthCase { "BeyondThirtyTwoBits", lv2::BlockLengthOption::int64TypedInt, int64_t { 1 } << 32 | 512, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
/** The values a block's patch:Set messages carry, by parameter URI; a
    parameter sent twice fails the test. */
std::map<std::string, float> valuesByUri (const std::vector<lv2::ReceivedParameter>& received)
{
    std::map<std::string, float> values;
    for (const auto& parameter : received)
        EXPECT_TRUE (values.emplace (parameter.uri, parameter.value).second) << parameter.uri << " sent twice";
    return values;
}

/** One silent block; returns the patch:Set messages the plug-in sent with it. */
std::vector<lv2::ReceivedParameter> runBlock (lv2::Instance& instance)
{
    instance.process (Channels (2, std::vector<float> (maxBlock, 0.0f)), { maxBlock });
    return instance.takeReceivedParameters();
}

void expectValue (const std::map<std::string, float>& values, const bk::ParameterSpec& parameter, float expected)
{
    const auto it = values.find (parameterUri (parameter));
    ASSERT_NE (it, values.end()) << parameter.id << " not sent";
    EXPECT_NEAR (it->second, expected, 1.0e-4f * std::max (1.0f, std::abs (expected))) << parameter.id;
}

/** Values that differ from the defaults, one of each kind. */
const std::vector<std::pair<const bk::ParameterSpec*, float>> changes {
    { &params::delayFeedback, 63.0f }, { &params::tapeFuzz, -31.5f }, { &params::tapeStyle, 2.0f },
    { &params::delayMixEnabled, 0.0f }, { &params::delayTimeBt, 3.0f }, { &params::tapeOversampling, 1.0f } };

TEST (Lv2PatchGet, WithoutAPropertyAnswersEveryParameterWithItsValue)
{
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    lv2::Instance instance (world, sampleRate, maxBlock);
    runBlock (instance);
    ASSERT_TRUE (runBlock (instance).empty()) << "a block with nothing asked and nothing changed sends no values";

    instance.requestParameters();
    const auto defaults = valuesByUri (runBlock (instance));
    EXPECT_EQ (defaults.size(), params::all.size());
    for (const auto* parameter : params::all)
        expectValue (defaults, *parameter, parameter->defaultValue);

    for (const auto& [parameter, value] : changes)
        instance.setParameter (parameter->id, value);
    EXPECT_TRUE (runBlock (instance).empty()) << "values the host set are not echoed";

    instance.requestParameters();
    const auto changed = valuesByUri (runBlock (instance));
    EXPECT_EQ (changed.size(), params::all.size());
    for (const auto* parameter : params::all)
    {
        const auto change = std::find_if (changes.begin(), changes.end(), [&] (const auto& entry) { return entry.first == parameter; });
        expectValue (changed, *parameter, change != changes.end() ? change->second : parameter->defaultValue);
    }
}

TEST (Lv2PatchGet, ForOneParameterAnswersThatParameterAlone)
{
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    lv2::Instance instance (world, sampleRate, maxBlock);
    runBlock (instance);

    for (const auto& [parameter, value] : changes)
        instance.setParameter (parameter->id, value);
    runBlock (instance);

    for (const auto* parameter : { &params::delayFeedback, &params::tapeStyle, &params::delayTimeMs, &params::tapeSpeedLink })
    {
        SCOPED_TRACE (parameter->id);
        const auto change = std::find_if (changes.begin(), changes.end(), [&] (const auto& entry) { return entry.first == parameter; });
        instance.requestParameters (parameterUri (*parameter));
        const auto values = valuesByUri (runBlock (instance));
        EXPECT_EQ (values.size(), 1u);
        expectValue (values, *parameter, change != changes.end() ? change->second : parameter->defaultValue);
    }
}

/** patch:Get messages that are not for the plug-in's parameters. */
struct ForeignRequest
{
    const char* name;
    std::string property;
    std::string subject;
};

void PrintTo (const ForeignRequest& request, std::ostream* os) { *os << request.name; }

class Lv2PatchGetElsewhere : public ::testing::TestWithParam<ForeignRequest> {};

TEST_P (Lv2PatchGetElsewhere, IsNotAnsweredAndChangesNothing)
{
    lv2::World world (lv2Bundle(), VENDREL_LV2_URI);
    lv2::Instance instance (world, sampleRate, maxBlock);
    runBlock (instance);

    instance.requestParameters (GetParam().property, GetParam().subject);
    EXPECT_TRUE (runBlock (instance).empty());

    // Still answering, with the defaults, afterwards; and with the plug-in
    // named as the subject.
    instance.requestParameters ({}, VENDREL_LV2_URI);
    const auto values = valuesByUri (runBlock (instance));
    EXPECT_EQ (values.size(), params::all.size());
    expectValue (values, params::delayFeedback, params::delayFeedback.defaultValue);
}

INSTANTIATE_TEST_SUITE_P (Lv2, Lv2PatchGetElsewhere, ::testing::Values (
    ForeignRequest { "UnknownProperty", std::string (VENDREL_LV2_URI) + ":NoSuchParameter", {} },
    ForeignRequest { "PropertyOfAnotherPlugin", "http://lv2plug.in/plugins/eg-amp#gain", {} },
    ForeignRequest { "AnotherSubject", {}, "http://lv2plug.in/plugins/eg-amp" },
    ForeignRequest { "OneParameterOfAnotherSubject", std::string (VENDREL_LV2_URI) + ":DelayFeedback", "urn:another:plugin" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
} // namespace vendrel::e2e
