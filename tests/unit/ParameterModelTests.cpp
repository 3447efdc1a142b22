/*
 * Checks how parameter objects turn a host parameter's stored number into a typed, normalised and
 * modulated value. Most of the fixture tests write through setParameter, call update() on the
 * object and then read its fields. The clamping suite goes the other way: it writes through
 * setPlainValue and looks for the result in the processor's parameterState. The last two tests
 * cover an amount paired with a switch, and a group that passes one update on to its members.
 */
#include "core/LinkedParameter.h"
#include "core/TimeParameter.h"
#include "support/ProcessorFixture.h"

#include <cmath>

namespace
{

using ParameterModelTest = vendrel::test::VendrelFixture;

TEST (ParameterConversion, FloatBoolAndEnumerationConversions)
{
    EXPECT_EQ (bk::convertParameterValue<float> (0.25f), 0.25f);
    EXPECT_FALSE (bk::convertParameterValue<bool> (0.0f));
    EXPECT_TRUE (bk::convertParameterValue<bool> (0.5f));
    EXPECT_TRUE (bk::convertParameterValue<bool> (std::nanf ("")));   // NaN counts as on
    EXPECT_EQ (bk::convertParameterValue<bk::TimeParameter::Beat> (8.0f), bk::TimeParameter::Beat::Quarter);
    EXPECT_EQ (bk::convertParameterValue<bk::TimeParameter::Beat> (8.9f), bk::TimeParameter::Beat::Quarter);   // truncated
}

TEST_F (ParameterModelTest, ChoiceIndexGivesTheEnumeratorOfThatNumber)
{
    bk::Parameter<bk::TimeParameter::Beat> beat (*processor, params::delayTimeBt.id);

    for (int index = 0; index < bk::TimeParameter::numBeats; ++index)
    {
        setParameter (params::delayTimeBt.id, (float) index);
        beat.update();
        EXPECT_EQ ((int) beat.value.get(), index);
        EXPECT_EQ ((int) beat.modulatedValue.get(), index);
        // The divisor is the highest index, so index 0 gives 0.0 and index 13 gives 1.0; a change
        // in the number of beats moves it.
        EXPECT_FLOAT_EQ (beat.normalisedValue, (float) index / 13.0f);
    }
}

TEST_F (ParameterModelTest, WithoutModulationTheModulatedValuesEqualThePlainOnes)
{
    bk::Parameter<float> fuzz (*processor, params::tapeFuzz.id);
    setParameter (params::tapeFuzz.id, -30.0f);
    fuzz.update();

    EXPECT_FLOAT_EQ (fuzz.plainValue, -30.0f);
    // The range runs from -80 to -12, so -30 lies 50 of 68 units above the bottom, about 0.735.
    EXPECT_FLOAT_EQ (fuzz.normalisedValue, 50.0f / 68.0f);
    EXPECT_EQ (fuzz.modulationOffset.get(), 0.0f);
    // These two compare exactly, without a float tolerance: a zero offset must not bring in any
    // rounding of its own.
    EXPECT_EQ (fuzz.modulatedNormalisedValue.get(), fuzz.normalisedValue.get());
    EXPECT_EQ (fuzz.modulatedValue.get(), fuzz.plainValue.get());
}

struct ClampCase { const char* id; float requested, expected; };

class SetPlainValue : public ParameterModelTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P (SetPlainValue, ClampsIntoTheRangeAndReachesTheHostParameter)
{
    const auto& c = GetParam();
    bk::Parameter<float> parameter (*processor, c.id);

    EXPECT_FLOAT_EQ (parameter.setPlainValue (c.requested), c.expected);
    EXPECT_FLOAT_EQ (parameter.plainValue, c.expected);
    EXPECT_NEAR (processor->parameterState.getRawParameterValue (c.id)->load(), c.expected, 1e-4f);

    // Reading back from the host must not undo or shift the value that was just set.
    parameter.update();
    EXPECT_NEAR (parameter.value.get(), c.expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (ParameterModel, SetPlainValue, ::testing::Values (
    ClampCase { params::tapeDrive.id, 42.0f, 42.0f },
    ClampCase { params::tapeDrive.id, 150.0f, 100.0f },
    ClampCase { params::tapeDrive.id, -5.0f, 0.0f },
    ClampCase { params::tapeFuzz.id, -100.0f, -80.0f },
    ClampCase { params::tapeFuzz.id, 0.0f, -12.0f },
    ClampCase { params::delayTimeMs.id, 2000.0f, 1000.0f }));

TEST_F (ParameterModelTest, AmountPairReadsZeroWhileSwitchedOff)
{
    bk::AmountParameter mix (*processor, params::delayMix);
    setParameter (params::delayMixAmount.id, 80.0f);
    mix.update();
    EXPECT_FLOAT_EQ (mix.getValue(), 0.8f);

    // The amount stays at 80, so the zero below comes from the switch alone.
    setParameter (params::delayMixEnabled.id, 0.0f);
    mix.update();
    EXPECT_EQ (mix.getValue(), 0.0f);
    // Asserted because the next line indexes the first element.
    ASSERT_EQ (mix.parameters.size(), 2u);
    EXPECT_EQ (mix.parameters[0], &mix.enabled);
}

TEST_F (ParameterModelTest, GroupUpdateRefreshesChildrenToo)
{
    bk::ParameterGroup outer ("Outer");
    bk::TimeParameter time (*processor, params::delayTime);
    bk::Parameter<float> feedback (*processor, params::delayFeedback.id);
    outer.parameters = { &feedback };
    outer.children = { &time };

    setParameter (params::delayFeedback.id, 70.0f);
    setParameter (params::delayTimeMs.id, 250.0f);
    // One call has to reach both the group's own parameter and the milliseconds inside the child
    // group.
    outer.update();

    EXPECT_FLOAT_EQ (feedback.value, 70.0f);
    EXPECT_NEAR (time.milliseconds.value.get(), 250.0f, 1e-3f);
}

} // namespace
