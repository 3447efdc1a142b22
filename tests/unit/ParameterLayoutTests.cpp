#include "support/ProcessorFixture.h"

namespace
{

struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, defaultValue;
    int numChoices;             // 0 for float parameters, 2 for switches
    const char* defaultText;    // what a host shows for the default
};

// The host's parameter list, in host order.
const ExpectedParameter expectedParameters[] = {
    { "TapeDrive",        "TapeDrive",              0.0f,   100.0f,  10.0f, 0,  "10.0 %" },
    { "TapeWarble",       "TapeWarble",             0.0f,   100.0f,   1.0f, 0,  "1.0 %" },
    { "TapeSmear",        "TapeSmear",              0.0f,   100.0f,   5.0f, 0,  "5.0 %" },
    { "TapeFuzz",         "TapeFuzz",             -80.0f,   -12.0f, -60.0f, 0,  "-60.0 dB" },
    { "TapeFuzzSmooth",   "TapeFuzzSmooth",         0.0f,     1.0f,   1.0f, 2,  "On" },
    { "TapeStyle",        "TapeStyle",              0.0f,     3.0f,   0.0f, 4,  "A" },
    { "TapeSpeed0",       "TapeSpeed 0",            0.0f,   100.0f,  30.0f, 0,  "30.0 %" },
    { "TapeSpeed1",       "TapeSpeed 1",            0.0f,   100.0f,  30.0f, 0,  "30.0 %" },
    { "TapeSpeedLink",    "TapeSpeed Link",         0.0f,     1.0f,   1.0f, 2,  "On" },
    { "DelayMixEnabled",  "DelayMix Enabled",       0.0f,     1.0f,   1.0f, 2,  "On" },
    { "DelayMixAmount",   "DelayMix Amount",        0.0f,   100.0f,  50.0f, 0,  "50.0 %" },
    { "DelayTimeMs",      "DelayTime Milliseconds", 0.0f,  1000.0f,  40.0f, 0,  "40.0 ms" },
    { "DelayTimeBt",      "DelayTime Beats",        0.0f,    13.0f,   8.0f, 14, "1/4" },
    { "DelayTimeSync",    "DelayTime Sync",         0.0f,     1.0f,   0.0f, 2,  "Off" },
    { "DelayFeedback",    "Delay Feedback",         0.0f,   100.0f,  10.0f, 0,  "10.0 %" },
    { "TapeOversampling", "Oversampling",           0.0f,     2.0f,   0.0f, 3,  "Off" },
};

using ParameterLayoutTest = vendrel::test::VendrelFixture;

TEST_F (ParameterLayoutTest, HostSeesSixteenParametersInOrderWithTheirRangesAndDefaults)
{
    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // Oversampling is a quality setting, not a sound to automate.
        EXPECT_EQ (parameter->isAutomatable(), juce::String (expected.id) != "TapeOversampling");
        EXPECT_EQ (parameter->getLabel(), "");

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), expected.defaultText);

        if (expected.numChoices == 0)
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
        else if (expected.numChoices == 2)
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
        else
            EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (parameter)->choices.size(), expected.numChoices);
    }
}

TEST_F (ParameterLayoutTest, ChoiceTextsAreTheStylesAndTheNoteDivisions)
{
    auto* style = dynamic_cast<juce::AudioParameterChoice*> (processor->parameterState.getParameter ("TapeStyle"));
    auto* beat = dynamic_cast<juce::AudioParameterChoice*> (processor->parameterState.getParameter ("DelayTimeBt"));
    ASSERT_NE (style, nullptr);
    ASSERT_NE (beat, nullptr);

    EXPECT_EQ (style->choices.joinIntoString (","), "A,B,C,D");
    EXPECT_EQ (beat->choices.joinIntoString (","), "1/16D,1/16T,1/16,1/8D,1/8T,1/8,1/4D,1/4T,1/4,1/2D,1/2T,1/2,1/1,2/1");
    EXPECT_EQ (beat->getCurrentChoiceName(), "1/4");

    auto* oversampling = dynamic_cast<juce::AudioParameterChoice*> (processor->parameterState.getParameter ("TapeOversampling"));
    ASSERT_NE (oversampling, nullptr);
    EXPECT_EQ (oversampling->choices.joinIntoString (","), "Off,2x,4x");
}

} // namespace
