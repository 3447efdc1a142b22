// The built bundle, loaded from disk, reports Vendrel's identity, parameters
// and accepted bus layouts.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "InfoReport.h"
#include "ParameterValues.h"

#include <gtest/gtest.h>

#include <map>

namespace vendrel::e2e
{
namespace
{

TEST (PluginIdentity, BundleLoadsAsBrennickVendrelEffectWithEditor)
{
    LoadedVendrel vendrel;
    const auto& description = vendrel.plugin.description;

    EXPECT_EQ (description.name, "Vendrel");
    EXPECT_EQ (description.manufacturerName, "Brennick");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (vendrel.instance().hasEditor());
}

enum class Kind { real, toggle, choice };

struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    double low, high, defaultValue;     // plain values; for choices the default's index
    juce::StringArray choices {};
};

const juce::StringArray beatDivisions { "1/16D", "1/16T", "1/16", "1/8D", "1/8T", "1/8", "1/4D",
                                        "1/4T", "1/4", "1/2D", "1/2T", "1/2", "1/1", "2/1" };

const std::vector<ExpectedParameter> expectedParameters {
    { "TapeDrive", "TapeDrive", Kind::real, 0, 100, 10 },
    { "TapeWarble", "TapeWarble", Kind::real, 0, 100, 1 },
    { "TapeSmear", "TapeSmear", Kind::real, 0, 100, 5 },
    { "TapeFuzz", "TapeFuzz", Kind::real, -80, -12, -60 },
    { "TapeFuzzSmooth", "TapeFuzzSmooth", Kind::toggle, 0, 1, 1 },
    { "TapeStyle", "TapeStyle", Kind::choice, 0, 3, 0, { "A", "B", "C", "D" } },
    { "TapeSpeed0", "TapeSpeed 0", Kind::real, 0, 100, 30 },
    { "TapeSpeed1", "TapeSpeed 1", Kind::real, 0, 100, 30 },
    { "TapeSpeedLink", "TapeSpeed Link", Kind::toggle, 0, 1, 1 },
    { "DelayMixEnabled", "DelayMix Enabled", Kind::toggle, 0, 1, 1 },
    { "DelayMixAmount", "DelayMix Amount", Kind::real, 0, 100, 50 },
    { "DelayTimeMs", "DelayTime Miliseconds", Kind::real, 0, 1000, 40 },
    { "DelayTimeBt", "DelayTime Beats", Kind::choice, 0, 13, 8, beatDivisions },
    { "DelayTimeSync", "DelayTime Sync", Kind::toggle, 0, 1, 0 },
    { "DelayFeedback", "Delay Feedback", Kind::real, 0, 100, 10 },
};

class PluginParameters : public ::testing::Test
{
protected:
    LoadedVendrel vendrel;
    std::vector<host::ParameterDescription> parameters = host::HostedParameters::forInstance (vendrel.instance()).describe();
};

class PluginParameter : public PluginParameters, public ::testing::WithParamInterface<size_t>
{
};

TEST_F (PluginParameters, FifteenOwnParametersThenTheWrappersBypass)
{
    ASSERT_EQ (parameters.size(), expectedParameters.size() + 1);

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        EXPECT_EQ (parameters[i].stringId, expectedParameters[i].id) << "at index " << i;
        EXPECT_FALSE (parameters[i].isBypass) << expectedParameters[i].id;
    }

    const auto& bypass = parameters.back();
    EXPECT_TRUE (bypass.isBypass);
    EXPECT_EQ (bypass.name, "Bypass");
    EXPECT_EQ (bypass.numValues, 2);
    EXPECT_EQ (vendrel.instance().getBypassParameter()->getDefaultValue(), 0.0f);
}

TEST_P (PluginParameter, HasItsNameRangeAndDefault)
{
    const auto& expected = expectedParameters[GetParam()];
    ASSERT_LT (GetParam(), parameters.size());
    const auto& actual = parameters[GetParam()];
    const auto& parameter = *vendrel.instance().getParameters()[(int) GetParam()];

    EXPECT_EQ (actual.stringId, expected.id);
    EXPECT_EQ (actual.name, expected.name);

    switch (expected.kind)
    {
        case Kind::real:
        {
            EXPECT_FALSE (actual.discrete);
            ASSERT_TRUE (actual.minValue.has_value()) << actual.minText;
            ASSERT_TRUE (actual.maxValue.has_value()) << actual.maxText;
            EXPECT_DOUBLE_EQ (*actual.minValue, expected.low);
            EXPECT_DOUBLE_EQ (*actual.maxValue, expected.high);

            const auto defaultValue = host::parseNumber (actual.defaultText);
            ASSERT_TRUE (defaultValue.has_value()) << actual.defaultText;
            EXPECT_NEAR (*defaultValue, expected.defaultValue, 1.0e-3 * (expected.high - expected.low));
            break;
        }

        case Kind::toggle:
            EXPECT_EQ (actual.numValues, 2);
            EXPECT_EQ (parameter.getDefaultValue(), (float) expected.defaultValue);
            break;

        case Kind::choice:
            EXPECT_EQ (actual.valueTexts, expected.choices);
            EXPECT_EQ (actual.defaultText, expected.choices[(int) expected.defaultValue]);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (Vendrel, PluginParameter, ::testing::Range<size_t> (0, expectedParameters.size()),
                          [] (const auto& testInfo) { return std::string (expectedParameters[testInfo.param].id); });

TEST (PluginLayouts, AcceptsMonoAndStereoButNotMonoInStereoOut)
{
    LoadedVendrel vendrel;
    const auto checks = host::checkLayouts (vendrel.instance());

    const std::map<juce::String, bool> expected { { "mono in, mono out", true },
                                                  { "stereo in, stereo out", true },
                                                  { "mono in, stereo out", false } };

    for (const auto& [name, supported] : expected)
    {
        const auto check = std::find_if (checks.begin(), checks.end(), [&] (const auto& c) { return c.name == name; });
        ASSERT_NE (check, checks.end()) << name;
        EXPECT_EQ (check->supported, supported) << name;
    }
}

TEST (PluginLayouts, HasStereoMainBusesAndADisabledStereoSidechain)
{
    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();

    ASSERT_EQ (instance.getBusCount (true), 2);
    ASSERT_EQ (instance.getBusCount (false), 1);

    const struct { bool isInput; int index; const char* name; bool enabled; } buses[] {
        { true, 0, "Input", true }, { true, 1, "Sidechain", false }, { false, 0, "Output", true }
    };

    for (const auto& bus : buses)
    {
        const auto* actual = instance.getBus (bus.isInput, bus.index);
        EXPECT_EQ (actual->getName(), bus.name);
        EXPECT_EQ (actual->getDefaultLayout(), juce::AudioChannelSet::stereo()) << bus.name;
        EXPECT_EQ (actual->isEnabledByDefault(), bus.enabled) << bus.name;
    }
}

} // namespace
} // namespace vendrel::e2e
