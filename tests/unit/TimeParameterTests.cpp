#include "support/ProcessorFixture.h"

#include "core/LinkedParameter.h"
#include "core/TimeParameter.h"

#include <cmath>
#include <limits>

namespace
{

using vendrel::test::VendrelFixture;

/** The length in whole notes that a division's name says, as a musician
    reads it: "1/8" an eighth, "1/8D" a dotted eighth (half as long again),
    "1/8T" an eighth triplet (two thirds), "2/1" two whole notes. */
double lengthNamedBy (const juce::String& name)
{
    const auto modifier = name.getLastCharacter();
    const auto fraction = (modifier == 'D' || modifier == 'T') ? name.dropLastCharacters (1) : name;
    const auto base = fraction.upToFirstOccurrenceOf ("/", false, false).getDoubleValue()
                    / fraction.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
    return modifier == 'D' ? base * 1.5 : modifier == 'T' ? base * 2.0 / 3.0 : base;
}

// The names in index order: states and presets store the index, so an entry
// keeps its place (and its length) for good.
const char* const divisionNames[] = {
    "1/32D", "1/16T", "1/16",
    "1/16D", "1/8T",  "1/8",
    "1/8D",  "1/4T",  "1/4",
    "1/4D",  "1/2T",  "1/2",
    "1/1",   "2/1",
};

class TimeParameterTest : public VendrelFixture
{
protected:
    // The initialiser dereferences processor while the fixture is being constructed, before
    // SetUp() runs, so the base must have it ready by then.
    bk::TimeParameter time { *processor, params::delayTime };

    // The index counts in the order of divisions. update() comes last so that time sees both the
    // new choice and the sync switch.
    void selectDivision (int index)
    {
        setParameter (params::delayTimeBt.id, (float) index);
        setParameter (params::delayTimeSync.id, 1.0f);
        time.update();
    }
};

TEST_F (TimeParameterTest, EveryDivisionAt120BpmLastsWhatItsNameSays)
{
    auto& parameter = *processor->parameterState.getParameter (params::delayTimeBt.id);

    for (int index = 0; index < (int) std::size (divisionNames); ++index)
    {
        const juce::String name (divisionNames[index]);
        SCOPED_TRACE (name);

        selectDivision (index);
        ASSERT_EQ (parameter.getCurrentValueAsText(), name);

        // One whole note (a 4/4 bar) at 120 BPM lasts 2000 ms.
        const auto expected = 2000.0 * lengthNamedBy (name);
        EXPECT_NEAR (time.getMilliseconds (120.0f), expected, expected * 1.0e-6);
    }

    // The reading itself, on names whose lengths are known by heart.
    EXPECT_DOUBLE_EQ (lengthNamedBy ("1/4D"), 0.375);
    EXPECT_DOUBLE_EQ (lengthNamedBy ("1/8T"), 1.0 / 12.0);
    EXPECT_DOUBLE_EQ (lengthNamedBy ("2/1"), 2.0);
}

TEST_F (TimeParameterTest, TypedNamesSelectTheirDivision)
{
    auto& parameter = *processor->parameterState.getParameter (params::delayTimeBt.id);

    for (int index = 0; index < (int) std::size (divisionNames); ++index)
        EXPECT_NEAR (parameter.getValueForText (divisionNames[index]), parameter.convertTo0to1 ((float) index), 1.0e-6f) << divisionNames[index];

    // "1/4D" is the dotted quarter (750 ms at 120 BPM), no longer the dotted eighth.
    selectDivision (juce::roundToInt (parameter.convertFrom0to1 (parameter.getValueForText ("1/4D"))));
    EXPECT_NEAR (time.getMilliseconds (120.0f), 750.0, 1.0e-3);
}

struct SyncedTime
{
    int index;
    float bpm;
    double milliseconds;
};

class SyncedTimeTable : public TimeParameterTest, public ::testing::WithParamInterface<SyncedTime> {};

TEST_P (SyncedTimeTable, DivisionAtTempoGivesMilliseconds)
{
    const auto& row = GetParam();
    selectDivision (row.index);
    EXPECT_NEAR (time.getMilliseconds (row.bpm), row.milliseconds, 0.01);
}

INSTANTIATE_TEST_SUITE_P (TimeParameter, SyncedTimeTable, ::testing::Values (
    SyncedTime { 0, 120.0f, 93.75 },      // 1/32D
    SyncedTime { 1, 120.0f, 83.333333 },  // 1/16T
    SyncedTime { 8, 120.0f, 500.0 },      // 1/4
    SyncedTime { 12, 120.0f, 2000.0 },    // 1/1
    SyncedTime { 13, 120.0f, 4000.0 },    // 2/1
    SyncedTime { 13, 60.0f, 8000.0 },     // beyond the free range
    SyncedTime { 8, 90.0f, 666.666667 }));

TEST_F (TimeParameterTest, DottedEighthIsHalfAsLongAgainAsEighth)
{
    selectDivision (6);
    const auto dottedEighth = time.getMilliseconds (120.0f);
    selectDivision (5);
    const auto eighth = time.getMilliseconds (120.0f);

    EXPECT_NEAR (dottedEighth, 375.0, 1.0e-3);
    EXPECT_NEAR (dottedEighth / eighth, 1.5, 1.0e-6);
}

TEST_F (TimeParameterTest, SyncOffGivesTheMillisecondsWhateverTheTempo)
{
    setParameter (params::delayTimeMs.id, 321.5f);
    // Division 13 would give 4000 ms at 120 BPM, so an ignored sync switch would show.
    setParameter (params::delayTimeBt.id, 13.0f);
    setParameter (params::delayTimeSync.id, 0.0f);
    time.update();

    for (const auto bpm : { 120.0f, 33.0f, 300.0f, 0.0f, -10.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FLOAT_EQ (time.getMilliseconds (bpm), 321.5f) << "at " << bpm << " BPM";
}

class LinkedParameterTest : public VendrelFixture
{
protected:
    bk::LinkedParameter speed { *processor, params::tapeSpeed };
};

TEST_F (LinkedParameterTest, LinkOnMakesBothChannelsFollowChannelZero)
{
    setParameter (params::tapeSpeed0.id, 20.0f);
    setParameter (params::tapeSpeed1.id, 70.0f);

    setParameter (params::tapeSpeedLink.id, 1.0f);
    speed.update();
    EXPECT_FLOAT_EQ (speed.forChannel (0).modulatedValue, 20.0f);
    EXPECT_FLOAT_EQ (speed.forChannel (1).modulatedValue, 20.0f);

    // Channel 1 returns to 70 without being set again: linking must leave the second parameter's
    // own value alone.
    setParameter (params::tapeSpeedLink.id, 0.0f);
    speed.update();
    EXPECT_FLOAT_EQ (speed.forChannel (0).modulatedValue, 20.0f);
    EXPECT_FLOAT_EQ (speed.forChannel (1).modulatedValue, 70.0f);
    EXPECT_FLOAT_EQ (speed.forChannel (3).modulatedValue, 70.0f);   // channel c uses parameter c mod 2
}

} // namespace
