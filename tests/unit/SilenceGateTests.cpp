#include "core/processing/SilenceGate.h"
#include "dsp/TapeHiss.h"
#include "dsp/WowLine.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

/** One piece through the chain and whether the gate is closed after it. */
struct Piece
{
    int numSamples;
    bool inputSilent, chainQuiet;
    double tailSamples;
    bool closedAfter;
};

struct GateCase
{
    const char* name;
    std::vector<Piece> pieces;
};

class SilenceGateDecisions : public ::testing::TestWithParam<GateCase> {};

TEST_P (SilenceGateDecisions, ClosesOnlyAfterTheTailOnAQuietChainAndOpensOnTheFirstSound)
{
    bk::SilenceGate gate;
    EXPECT_FALSE (gate.isClosed());

    for (size_t i = 0; i < GetParam().pieces.size(); ++i)
    {
        const auto& piece = GetParam().pieces[i];
        gate.noteProcessed (piece.numSamples, piece.inputSilent, piece.chainQuiet, [&] { return piece.tailSamples; });
        EXPECT_EQ (gate.isClosed(), piece.closedAfter) << "piece " << i;
    }
}

constexpr auto infinite = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P (SilenceGate, SilenceGateDecisions, ::testing::Values (
    GateCase { "ClosesOnceTheSilenceReachesTheTail",
               { { 512, true, true, 1500.0, false }, { 512, true, true, 1500.0, false }, { 512, true, true, 1500.0, true } } },
    GateCase { "ASilenceAsLongAsTheTailIsEnough",
               { { 1000, true, true, 2000.0, false }, { 1000, true, true, 2000.0, true } } },
    GateCase { "StaysOpenWhileTheChainStillHoldsSound",
               { { 4096, true, false, 0.0, false }, { 4096, true, false, 0.0, false }, { 1, true, true, 0.0, true } } },
    GateCase { "TheSilenceBeforeTheChainFellQuietCountsTowardsTheTail",
               { { 3000, true, false, 2000.0, false }, { 1, true, true, 2000.0, true } } },
    GateCase { "NeverClosesOnAnInfiniteOrUnknownTail",
               { { 1 << 20, true, true, infinite, false }, { 1 << 20, true, true, std::numeric_limits<double>::quiet_NaN(), false } } },
    GateCase { "TheFirstSoundOpensItAndRestartsTheCount",
               { { 2048, true, true, 1024.0, true }, { 1, false, true, 1024.0, false },
                 { 1000, true, true, 1024.0, false }, { 24, true, true, 1024.0, true } } },
    GateCase { "SoundInTheChainAgainOpensIt",
               { { 2048, true, true, 0.0, true }, { 32, true, false, 0.0, false }, { 32, true, true, 0.0, true } } }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
TEST (TapeRandomSkip, LeavesTheStateThatManyDrawsWould)
{
    for (const std::uint64_t seed : { std::uint64_t (0), std::uint64_t (1), std::uint64_t (0x123456789ABC), TapeRandom::mask })
    {
        for (const std::uint64_t count : { 0ull, 1ull, 2ull, 3ull, 511ull, 512ull, 4097ull, 100003ull })
        {
            TapeRandom stepped, skipped;
            stepped.seed (seed);
            skipped.seed (seed);

            for (std::uint64_t i = 0; i < count; ++i)
                stepped.next();

            skipped.skip (count);
            EXPECT_EQ (skipped.state, stepped.state) << "seed " << seed << ", " << count << " draws";
            EXPECT_EQ (skipped.next(), stepped.next());
        }
    }
}

//==============================================================================
struct OscillatorCase
{
    double rate;
    int numChannels;
    bool link;
    int blockSize;
};

class WowOscillatorAdvance : public ::testing::TestWithParam<OscillatorCase> {};

TEST_P (WowOscillatorAdvance, MovesPhasesAndDrawsAsTheSameSamplesOfModulationWould)
{
    // Played for a while, then a stretch either modulated block by block or
    // advanced in one go, then played again: phases and the next draws agree.
    const auto& c = GetParam();
    const float speeds[] = { 0.3f, 0.9f };
    constexpr float warble = 0.7f;
    constexpr int skippedSamples = 48000 + 123;

    WowLine modulated, advanced;

    for (auto* line : { &modulated, &advanced })
    {
        line->prepare (c.rate, c.numChannels, c.blockSize);
        line->reset (4242);
        line->settle (warble);

        for (int i = 0; i < 7; ++i)
            line->modulate (c.blockSize, warble, speeds, c.link);
    }

    for (int start = 0; start < skippedSamples; start += c.blockSize)
        modulated.modulate (std::min (c.blockSize, skippedSamples - start), warble, speeds, c.link);

    advanced.advanceOscillator (skippedSamples, warble, speeds, c.link);

    EXPECT_EQ (advanced.getPhase (0), modulated.getPhase (0));
    EXPECT_EQ (advanced.getPhase (1), modulated.getPhase (1));

    // The next ticks draw the same numbers from the same phases.
    for (int i = 0; i < 20; ++i)
    {
        modulated.modulate (c.blockSize, warble, speeds, c.link);
        advanced.modulate (c.blockSize, warble, speeds, c.link);
    }

    EXPECT_EQ (advanced.getPhase (0), modulated.getPhase (0));
    EXPECT_EQ (advanced.getPhase (1), modulated.getPhase (1));
    EXPECT_NE (advanced.getPhase (0), 0.0);
}

INSTANTIATE_TEST_SUITE_P (WowLineUnit, WowOscillatorAdvance, ::testing::Values (
    OscillatorCase { 48000.0, 2, false, 512 },
    OscillatorCase { 44100.0, 2, true, 1 },
    OscillatorCase { 96000.0, 2, false, 8192 },
    OscillatorCase { 48000.0, 1, false, 300 }));

} // namespace
