#include "support/ProcessorFixture.h"

namespace
{

struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, defaultValue;
    const char* choices;        // comma-separated; empty for float parameters, "Off,On" for switches
    const char* defaultText;    // what a host shows for the default
    bool automatable;
};

// A compatibility pin, kept as literals on purpose: saved states, presets and
// hosts' automation refer to parameters by these IDs and host indices, and
// hold plain values within these ranges. Nothing here may change once
// released; the definitions the code reads must keep matching it.
const ExpectedParameter expectedParameters[] = {
    { "TapeDrive",        "TapeDrive",              0.0f,   100.0f,  10.0f, "",        "10.0 %",   true },
    { "TapeWarble",       "TapeWarble",             0.0f,   100.0f,   1.0f, "",        "1.0 %",    true },
    { "TapeSmear",        "TapeSmear",              0.0f,   100.0f,   5.0f, "",        "5.0 %",    true },
    { "TapeFuzz",         "TapeFuzz",             -80.0f,   -12.0f, -60.0f, "",        "-60.0 dB", true },
    { "TapeFuzzSmooth",   "TapeFuzzSmooth",         0.0f,     1.0f,   1.0f, "Off,On",  "On",       true },
    { "TapeStyle",        "TapeStyle",              0.0f,     3.0f,   0.0f, "A,B,C,D", "A",        true },
    { "TapeSpeed0",       "TapeSpeed 0",            0.0f,   100.0f,  30.0f, "",        "30.0 %",   true },
    { "TapeSpeed1",       "TapeSpeed 1",            0.0f,   100.0f,  30.0f, "",        "30.0 %",   true },
    { "TapeSpeedLink",    "TapeSpeed Link",         0.0f,     1.0f,   1.0f, "Off,On",  "On",       true },
    { "DelayMixEnabled",  "DelayMix Enabled",       0.0f,     1.0f,   1.0f, "Off,On",  "On",       true },
    { "DelayMixAmount",   "DelayMix Amount",        0.0f,   100.0f,  50.0f, "",        "50.0 %",   true },
    { "DelayTimeMs",      "DelayTime Milliseconds", 0.0f,  1000.0f,  40.0f, "",        "40.0 ms",  true },
    { "DelayTimeBt",      "DelayTime Beats",        0.0f,    13.0f,   8.0f,
      "1/32D,1/16T,1/16,1/16D,1/8T,1/8,1/8D,1/4T,1/4,1/4D,1/2T,1/2,1/1,2/1",                 "1/4",      true },
    { "DelayTimeSync",    "DelayTime Sync",         0.0f,     1.0f,   0.0f, "Off,On",  "Off",      true },
    { "DelayFeedback",    "Delay Feedback",         0.0f,   100.0f,  10.0f, "",        "10.0 %",   true },
    // A quality setting, not a sound to automate.
    { "TapeOversampling", "Oversampling",           0.0f,     2.0f,   0.0f, "Off,2x,4x", "Off",    false },
};

using ParameterLayoutTest = vendrel::test::VendrelFixture;

TEST_F (ParameterLayoutTest, HostSeesSixteenParametersInOrderWithTheirRangesAndDefaults)
{
    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));
    ASSERT_EQ (params::all.size(), std::size (expectedParameters));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        // The list the tools and tests walk is the host's, in the host's order.
        EXPECT_EQ (parameter->getParameterID(), params::all[(size_t) index]->id);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->isAutomatable(), expected.automatable);
        EXPECT_EQ (parameter->getLabel(), "");

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), expected.defaultText);

        const juce::String choices { expected.choices };

        if (choices.isEmpty())
            EXPECT_NE (dynamic_cast<bk::UnitFloatParameter*> (parameter), nullptr);
        else if (choices == "Off,On")
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter); choice != nullptr)
            EXPECT_EQ (choice->choices.joinIntoString (","), choices);
        else
            ADD_FAILURE() << "not a choice parameter";
    }
}

} // namespace
