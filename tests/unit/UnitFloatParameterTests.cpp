#include "core/UnitFloatParameter.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

struct FormatCase
{
    float value;
    const char* unit;
    const char* text;
};

class ValueTextFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P (ValueTextFormat, OneDecimalPlaceThenTheUnit)
{
    const auto& c = GetParam();
    EXPECT_EQ (bk::formatValueText (c.value, c.unit), c.text);
}

INSTANTIATE_TEST_SUITE_P (Values, ValueTextFormat, ::testing::Values (
    FormatCase { 10.0f, "%", "10.0 %" },
    FormatCase { 30.0000019f, "%", "30.0 %" },        // the float nearest 30 % of a 0..100 range
    FormatCase { -60.0f, "dB", "-60.0 dB" },
    FormatCase { 40.0f, "ms", "40.0 ms" },
    FormatCase { 999.96f, "ms", "1000.0 ms" },        // rounds up into the next integer
    FormatCase { 12.34f, "%", "12.3 %" },
    FormatCase { -0.04f, "dB", "0.0 dB" },            // no negative zero
    FormatCase { 0.0f, "%", "0.0 %" }));

//==============================================================================
/** Typed text for a parameter whose current value is `current`: the plain
    value it yields, or nullopt when the text is not a value and the parameter
    must keep `current`. */
struct TypedCase
{
    const char* text;
    std::optional<float> plain;
};

class TypedText : public ::testing::TestWithParam<TypedCase>
{
protected:
    static constexpr float current = 123.4f;

    TypedText()
    {
        static_cast<juce::AudioParameterFloat&> (time) = current;
    }

    // Like the delay time: 0 to 1000 ms.
    bk::UnitFloatParameter time { juce::ParameterID { "Time", 1 }, "Time", { 0.0f, 1000.0f }, 40.0f, "ms" };
};

TEST_P (TypedText, GivesTheValueInRangeOrKeepsTheCurrentOne)
{
    const auto& c = GetParam();
    const auto expected = c.plain.has_value() ? juce::jlimit (0.0f, 1000.0f, *c.plain) : current;

    EXPECT_NEAR (time.convertFrom0to1 (time.getValueForText (c.text)), expected, 1.0e-3f);
    EXPECT_EQ (bk::parseValueText (c.text, "ms"), c.plain);
}

INSTANTIATE_TEST_SUITE_P (Texts, TypedText, ::testing::Values (
    TypedCase { "250", 250.0f },
    TypedCase { "250 ms", 250.0f },
    TypedCase { "  250ms\t", 250.0f },
    TypedCase { "250 MS", 250.0f },
    TypedCase { "+7.5", 7.5f },
    TypedCase { "12,5 ms", 12.5f },                   // a comma decimal
    TypedCase { ".5", 0.5f },
    TypedCase { "40.0 ms", 40.0f },                   // the parameter's own value text
    TypedCase { "2000", 2000.0f },                    // beyond the range: its end
    TypedCase { "-5 ms", -5.0f },                     // below: its start
    TypedCase { "", std::nullopt },
    TypedCase { "   ", std::nullopt },
    TypedCase { "ms", std::nullopt },
    TypedCase { "abc", std::nullopt },
    TypedCase { "250 dB", std::nullopt },             // another unit
    TypedCase { "250 ms ms", std::nullopt },
    TypedCase { "1.2.3", std::nullopt },
    TypedCase { "1,000.5", std::nullopt },
    TypedCase { "1e3", std::nullopt },
    TypedCase { "0x10", std::nullopt },
    TypedCase { "inf", std::nullopt },
    TypedCase { "nan", std::nullopt },
    TypedCase { "--5", std::nullopt },
    TypedCase { "5-", std::nullopt },
    TypedCase { "12 34", std::nullopt },
    TypedCase { "-", std::nullopt },
    TypedCase { ".", std::nullopt },
    TypedCase { "100000000000000000000000000000000000000000000000000", std::nullopt }));   // beyond float: not a value

} // namespace
