/*
 * Checks the milliseconds a delay time yields from a note division and a tempo, and the values a
 * linked pair of channel parameters hands out. The tests write raw parameters through the fixture,
 * call update() on the wrapper object and only then read from it, passing the tempo in at the
 * read. Each wrapper is bound to the processor held by the base fixture.
 */
#include "support/ProcessorFixture.h"

#include "core/LinkedParameter.h"
#include "core/TimeParameter.h"

#include <cmath>
#include <limits>

namespace
{

using vendrel::test::VendrelFixture;

/** A note division and its length as a fraction of a whole note. */
struct Division
{
    const char* text;
    double numerator, denominator;
};

// In choice order: dotted entries are 3/4 of the division named, triplets 2/3.
const Division divisions[] = {
    { "1/16D", 3, 64 }, { "1/16T", 1, 24 }, { "1/16", 1, 16 },
    { "1/8D",  3, 32 }, { "1/8T",  1, 12 }, { "1/8",  1, 8 },
    { "1/4D",  3, 16 }, { "1/4T",  1, 6 },  { "1/4",  1, 4 },
    { "1/2D",  3, 8 },  { "1/2T",  1, 3 },  { "1/2",  1, 2 },
    { "1/1",   1, 1 },  { "2/1",   2, 1 },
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

TEST_F (TimeParameterTest, EveryDivisionAt120BpmLastsItsShareOfATwoSecondBar)
{
    for (int index = 0; index < (int) std::size (divisions); ++index)
    {
        const auto& division = divisions[index];
        SCOPED_TRACE (division.text);

        selectDivision (index);
        // Ties the table's order to the parameter's choices. A mismatch ends the test, since
        // lengths of two different divisions say nothing about each other.
        ASSERT_EQ (processor->parameterState.getParameter (params::delayTimeBt.id)->getCurrentValueAsText(), division.text);

        // One 4/4 bar at 120 BPM lasts 2000 ms.
        const auto expected = 2000.0 * division.numerator / division.denominator;
        // 1/8D gives 2000 * 3 / 32 = 187.5 ms. The tolerance is relative, so short and long
        // divisions are held to the same precision.
        EXPECT_NEAR (time.getMilliseconds (120.0f), expected, expected * 1.0e-6);
    }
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

// At 90 BPM a bar lasts 2000 * 120 / 90 = 2666.67 ms, and a quarter of it 666.67 ms.
INSTANTIATE_TEST_SUITE_P (TimeParameter, SyncedTimeTable, ::testing::Values (
    SyncedTime { 0, 120.0f, 93.75 },      // 1/16D
    SyncedTime { 1, 120.0f, 83.333333 },  // 1/16T
    SyncedTime { 8, 120.0f, 500.0 },      // 1/4
    SyncedTime { 12, 120.0f, 2000.0 },    // 1/1
    SyncedTime { 13, 120.0f, 4000.0 },    // 2/1
    SyncedTime { 13, 60.0f, 8000.0 },     // beyond the free range
    SyncedTime { 8, 90.0f, 666.666667 }));

TEST_F (TimeParameterTest, DottedEighthIsShorterThanEighth)
{
    selectDivision (3);
    const auto dottedEighth = time.getMilliseconds (120.0f);
    selectDivision (5);
    const auto eighth = time.getMilliseconds (120.0f);

    EXPECT_LT (dottedEighth, eighth);
    EXPECT_NEAR (dottedEighth / eighth, 0.75, 1.0e-6);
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
