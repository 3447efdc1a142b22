// The built bundle, loaded from disk, reports Vendrel's identity, parameters
// and accepted bus layouts.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "InfoReport.h"
#include "ParameterValues.h"

#include "dsp/ParameterDefinitions.h"

#include <VendrelVersion.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>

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
    // The expected version comes from the build's own header, so a bundle left over from a build
    // with another version number fails here.
    EXPECT_EQ (description.version, vendrel::build::version);
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (vendrel.instance().hasEditor());
}

// Decides which checks apply: real parameters are compared by range and text, toggles by their two
// values, choices by their list of names.
enum class Kind { real, toggle, choice };

struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    double low, high, defaultValue;     // plain values; for choices the default's index
    juce::StringArray choices {};
    const char* unit = "";              // ends the value text of a real parameter
    bool automatable = true;
};

// What a host should see of each parameter definition; the unit tests pin
// the definitions themselves.
ExpectedParameter expectationFor (const bk::ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case bk::ParameterKind::toggle:
            return { spec.id, spec.name, Kind::toggle, 0, 1, spec.defaultValue, {}, "", spec.automatable };

        case bk::ParameterKind::choice:
        {
            juce::StringArray choices;

            for (const auto* choice : spec.choices)
                choices.add (choice);

            // The default and the limits are indices into the list, so three choices give a range
            // from 0 to 2.
            return { spec.id, spec.name, Kind::choice, 0, (double) choices.size() - 1, spec.defaultValue, choices, "", spec.automatable };
        }

        // The number case shares its return with default, so each path through the function
        // returns a value.
        case bk::ParameterKind::number:
        default:
            return { spec.id, spec.name, Kind::real, spec.minimum, spec.maximum, spec.defaultValue, {}, spec.unit, spec.automatable };
    }
}

// Keeps the order of params::all. The tests use one index for this list, for the host's
// descriptions and for the instance's parameters, so the order is part of what they check.
const std::vector<ExpectedParameter> expectedParameters = []
{
    std::vector<ExpectedParameter> expected;

    for (const auto* spec : params::all)
        expected.push_back (expectationFor (*spec));

    return expected;
}();

class PluginParameters : public ::testing::Test
{
protected:
    // Must stay above parameters, whose initialiser uses it: members are initialised in the order
    // of their declaration. GoogleTest creates a new fixture for each test, so every test gets its
    // own freshly loaded instance.
    LoadedVendrel vendrel;
    std::vector<host::ParameterDescription> parameters = host::HostedParameters::forInstance (vendrel.instance()).describe();
};

// PluginParameters already derives from testing::Test, so the index comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PluginParameter : public PluginParameters, public ::testing::WithParamInterface<size_t>
{
};

TEST_F (PluginParameters, SixteenOwnParametersThenTheWrappersBypass)
{
    // Checked first and fatally, because the loop indexes both lists and the last entry is then
    // taken for the bypass.
    ASSERT_EQ (parameters.size(), expectedParameters.size() + 1);

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        EXPECT_EQ (parameters[i].stringId, expectedParameters[i].id) << "at index " << i;
        EXPECT_FALSE (parameters[i].isBypass) << expectedParameters[i].id;

        // Every one but the oversampling, a quality setting, is automatable.
        EXPECT_EQ (vendrel.instance().getParameters()[(int) i]->isAutomatable(), expectedParameters[i].automatable) << expectedParameters[i].id;
    }

    const auto& bypass = parameters.back();
    EXPECT_TRUE (bypass.isBypass);
    EXPECT_EQ (bypass.name, "Bypass");
    EXPECT_EQ (bypass.numValues, 2);
    // The default of 0 means that the plug-in starts out processing, not bypassed.
    EXPECT_EQ (vendrel.instance().getBypassParameter()->getDefaultValue(), 0.0f);
}

TEST_P (PluginParameter, HasItsNameRangeAndDefault)
{
    const auto& expected = expectedParameters[GetParam()];
    // A bundle with too few parameters must fail here, before the index is used on the lists
    // below.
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
            // The limits are optional because not every text shows a number; they must be present
            // before they are dereferenced.
            ASSERT_TRUE (actual.minValue.has_value()) << actual.minText;
            ASSERT_TRUE (actual.maxValue.has_value()) << actual.maxText;
            EXPECT_DOUBLE_EQ (*actual.minValue, expected.low);
            EXPECT_DOUBLE_EQ (*actual.maxValue, expected.high);

            const auto defaultValue = host::parseNumber (actual.defaultText);
            ASSERT_TRUE (defaultValue.has_value()) << actual.defaultText;
            // The default is read back from its displayed text, which is rounded. The tolerance is
            // a thousandth of the range, so a span of 100 allows 0.1.
            EXPECT_NEAR (*defaultValue, expected.defaultValue, 1.0e-3 * (expected.high - expected.low));
            break;
        }

        case Kind::toggle:
            EXPECT_EQ (actual.numValues, 2);
            // getDefaultValue is normalised. For a toggle from 0 to 1 that equals the plain value,
            // so no conversion is needed.
            EXPECT_EQ (parameter.getDefaultValue(), (float) expected.defaultValue);
            break;

        case Kind::choice:
            EXPECT_EQ (actual.valueTexts, expected.choices);
            // The plain default of a choice is an index, used here to pick the text the host
            // should show.
            EXPECT_EQ (actual.defaultText, expected.choices[(int) expected.defaultValue]);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (Vendrel, PluginParameter, ::testing::Range<size_t> (0, expectedParameters.size()),
                          [] (const auto& testInfo) { return std::string (expectedParameters[testInfo.param].id); });

//==============================================================================
const ExpectedParameter& expectedParameter (const juce::String& id)
{
    // The search result is dereferenced without a check, so the ID must belong to one of the
    // definitions.
    return *std::find_if (expectedParameters.begin(), expectedParameters.end(), [&] (const auto& p) { return id == p.id; });
}

// Returns indices instead of the parameters themselves, because the tests need the same index to
// reach the instance's parameter as well.
std::vector<size_t> realParameterIndices()
{
    std::vector<size_t> indices;

    for (size_t i = 0; i < expectedParameters.size(); ++i)
        if (expectedParameters[i].kind == Kind::real)
            indices.push_back (i);

    return indices;
}

/** What the host shows and reads back for a continuous parameter, through the
    VST3 interface of the loaded bundle. */
class PluginValueText : public PluginParameters, public ::testing::WithParamInterface<size_t>
{
};

TEST_P (PluginValueText, ShowsOneDecimalAndTheUnitAndReadsItsOwnTextBack)
{
    const auto& expected = expectedParameters[GetParam()];
    auto& parameter = *vendrel.instance().getParameters()[(int) GetParam()];
    const auto span = expected.high - expected.low;
    // An optional minus sign, digits, a dot, exactly one decimal, a space and the unit.
    // regex_match requires the whole text to fit, so a second decimal or a repeated unit fails.
    // The unit goes into the pattern unescaped and is therefore read as regex syntax.
    const std::regex shape ("-?[0-9]+\\.[0-9] " + std::string (expected.unit));

    EXPECT_EQ (parameters[GetParam()].label, "");   // the unit is in the text, once

    // Besides both ends and the middle, the values include some just inside the ends (0.0004,
    // 0.99996) and some that do not fall on a round decimal, where rounding of the text shows up.
    for (const auto normalised : { 0.0f, 0.0004f, 0.1234f, 1.0f / 3.0f, 0.5f, 0.87654f, 0.99996f, 1.0f })
    {
        SCOPED_TRACE (normalised);
        const auto plain = expected.low + normalised * span;
        const auto text = parameter.getText (normalised, 128);

        EXPECT_TRUE (std::regex_match (text.toStdString(), shape)) << text;
        // One decimal rounds by at most 0.05; the second term allows for float precision and grows
        // with the range. A span of 100 gives 0.06 in total.
        EXPECT_NEAR (text.getDoubleValue(), plain, 0.05 + 1.0e-4 * span) << text;

        const auto readBack = parameter.getValueForText (text);
        // Both sides are multiplied by the span so that the tolerance is in plain units, like the
        // one above.
        EXPECT_NEAR (readBack * span, normalised * span, 0.05 + 1.0e-4 * span) << text;
        // The text must be stable: converting it to a value and showing that value again may not
        // move the last decimal.
        EXPECT_EQ (parameter.getText (readBack, 128), text);
    }
}

INSTANTIATE_TEST_SUITE_P (Vendrel, PluginValueText, ::testing::ValuesIn (realParameterIndices()),
                          [] (const auto& testInfo) { return std::string (expectedParameters[testInfo.param].id); });

/** Text a user types for a parameter: the plain value it sets (clamped into
    the range), or nullopt when the text is not a value and the parameter keeps
    what it had. */
struct TypedValue
{
    const char* id;
    const char* text;
    std::optional<double> plain;
};

class PluginTypedValue : public PluginParameters, public ::testing::WithParamInterface<TypedValue>
{
};

TEST_P (PluginTypedValue, SetsTheValueOrKeepsTheCurrentOne)
{
    const auto& typed = GetParam();
    const auto& expected = expectedParameter (typed.id);
    auto& parameter = host::HostedParameters::forInstance (vendrel.instance()).find (typed.id);

    // Away from the default, so that keeping the value differs from resetting it.
    constexpr float current = 0.3f;
    // The current value matters for texts that are not a value, since getValueForText is then
    // expected to answer with it.
    parameter.setValueNotifyingHost (current);

    const auto span = expected.high - expected.low;
    // Turns the plain value into the normalised one the host works with. On a range from 0 to 100,
    // 12.5 would give 0.125 and 120 would be clamped to 1.0.
    const auto wanted = typed.plain.has_value() ? (std::clamp (*typed.plain, expected.low, expected.high) - expected.low) / span
                                                : (double) current;

    // Compares the answer of the conversion itself; the text is not written to the parameter.
    EXPECT_NEAR (parameter.getValueForText (typed.text), wanted, 1.0e-5);
}

// The accepted texts cover a missing unit, a unit without a space, surrounding blanks and a
// decimal comma. A wrong unit is refused instead of ignored, so "250 s" does not turn into 250 ms.
// The exponent in "1e2" is refused here too, although the host's own parseNumber accepts "1e3".
INSTANTIATE_TEST_SUITE_P (Texts, PluginTypedValue, ::testing::Values (
    TypedValue { params::delayTimeMs.id, "250", 250.0 },
    TypedValue { params::delayTimeMs.id, "250 ms", 250.0 },
    TypedValue { params::delayTimeMs.id, "  250ms ", 250.0 },
    TypedValue { params::delayTimeMs.id, "12,5", 12.5 },
    TypedValue { params::delayTimeMs.id, "5000", 5000.0 },
    TypedValue { params::tapeFuzz.id, "-40 dB", -40.0 },
    TypedValue { params::tapeFuzz.id, "-40dB", -40.0 },
    TypedValue { params::tapeFuzz.id, "-100", -100.0 },
    TypedValue { params::delayFeedback.id, "12.5%", 12.5 },
    TypedValue { params::delayFeedback.id, "12.5 %", 12.5 },
    TypedValue { params::tapeSpeed1.id, "75", 75.0 },
    TypedValue { params::delayTimeMs.id, "soon", std::nullopt },
    TypedValue { params::delayTimeMs.id, "", std::nullopt },
    TypedValue { params::delayTimeMs.id, "250 s", std::nullopt },
    TypedValue { params::tapeFuzz.id, "-40 %", std::nullopt },
    TypedValue { params::delayFeedback.id, "n/a", std::nullopt },
    TypedValue { params::tapeDrive.id, "1e2", std::nullopt }));

TEST (PluginLayouts, AcceptsMonoAndStereoButNotMonoInStereoOut)
{
    LoadedVendrel vendrel;
    const auto checks = host::checkLayouts (vendrel.instance());

    const std::map<juce::String, bool> expected { { "mono in, mono out", true },
                                                  { "stereo in, stereo out", true },
                                                  { "mono in, stereo out", false } };

    for (const auto& [name, supported] : expected)
    {
        // Looks the layout up by name, so the order of the checks does not matter and further
        // layouts in the report are ignored.
        const auto check = std::find_if (checks.begin(), checks.end(), [&] (const auto& c) { return c.name == name; });
        // Stops before the iterator is dereferenced when a layout is missing from the report.
        ASSERT_NE (check, checks.end()) << name;
        EXPECT_EQ (check->supported, supported) << name;
    }
}

TEST (PluginLayouts, HasStereoMainBusesAndADisabledStereoSidechain)
{
    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();

    // The counts are fatal because getBus returns a null pointer for an index that does not exist,
    // and the loop dereferences its result.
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
        // Asks for the default state of the bus, not the current one: the sidechain exists with a
        // stereo layout, but a host has to enable it.
        EXPECT_EQ (actual->isEnabledByDefault(), bus.enabled) << bus.name;
    }
}

} // namespace
} // namespace vendrel::e2e
