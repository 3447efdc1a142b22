// Echoes longer than the free range, through the built bundle: every render
// of the same input and settings is the same, offline (however fast) and in
// real time, and the first echo lands where the setting says. The echo line
// must be long enough before the block that needs it, not some milliseconds
// of wall-clock time after.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "Render.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct LongEchoCase
{
    const char* name;
    double bpm;
    std::vector<host::TempoChange> tempoChanges;
    int divisionChangeTo;     // a division index set from the block at 0.5 s on (by automation), or -1
    double impulseSeconds;
    double echoMilliseconds;  // from the impulse to its first echo
    bool realtimeToo;         // the prepared line reaches the echo, so a real-time render needs no growth
};

/** The first sample where the two differ, or -1 when they are identical. */
class LongEcho : public ::testing::TestWithParam<LongEchoCase>
{
protected:
    juce::AudioBuffer<float> render (LoadedVendrel& vendrel, bool realtime) const
    {
        const auto& row = GetParam();
        const auto numSamples = (int) ((row.impulseSeconds + row.echoMilliseconds * 0.001 + 0.5) * sampleRate);
        const auto impulseAt = (int) (row.impulseSeconds * sampleRate);

        juce::AudioBuffer<float> input (2, numSamples);
        input.clear();
        input.setSample (0, impulseAt, 0.5f);
        input.setSample (1, impulseAt, 0.5f);

        host::RenderSettings settings;
        settings.sampleRate = sampleRate;
        settings.blockSizes = { blockSize };
        settings.bpm = row.bpm;
        settings.tempoChanges = row.tempoChanges;
        settings.realtime = realtime;

        if (row.divisionChangeTo >= 0)
        {
            // Set before every block, as a host's automation: a quarter, then the new division.
            auto& division = host::HostedParameters::forInstance (vendrel.instance()).find (params::delayTimeBt.id);
            host::BlockAutomation automation { &division, {} };
            const auto numBlocks = (numSamples + blockSize - 1) / blockSize;

            for (int block = 0; block < numBlocks; ++block)
                automation.normalisedValues.push_back ((block * blockSize < (int) (0.5 * sampleRate) ? 8.0f : (float) row.divisionChangeTo) / 13.0f);

            settings.automations.push_back (std::move (automation));
        }

        return host::render (vendrel.instance(), input, settings);
    }

    static void configure (LoadedVendrel& vendrel)
    {
        host::HostedParameters::forInstance (vendrel.instance()).apply ({
            { params::delayTimeSync.id, "On" }, { params::delayTimeBt.id, "1/4" }, { params::delayFeedback.id, "50" },
            { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" } });
    }
};

TEST_P (LongEcho, TenOfflineRendersAndARealTimeOneAreIdenticalWithTheEchoOnTime)
{
    const auto& row = GetParam();

    LoadedVendrel bouncing;
    configure (bouncing);

    const auto first = render (bouncing, false);

    // The dry impulse one sample late (the output tape), the echo two samples
    // later than its time (the line's read, the feedback tape).
    const auto impulseAt = (int) (row.impulseSeconds * sampleRate);
    const auto echoAt = impulseAt + 1 + (int) std::lround (row.echoMilliseconds * 48.0) + 2;
    int heard = -1;

    for (int i = impulseAt + 16; i < first.getNumSamples() && heard < 0; ++i)
        if (std::abs (first.getSample (0, i)) > 1.0e-3f)
            heard = i;

    EXPECT_EQ (heard, echoAt) << "first echo " << (heard - impulseAt - 3) / 48.0 << " ms after the impulse";

    for (int bounce = 2; bounce <= 10; ++bounce)
        EXPECT_EQ (firstDifference (render (bouncing, false), first), -1) << "offline render " << bounce;

    if (row.realtimeToo)
    {
        LoadedVendrel playing;
        configure (playing);
        EXPECT_EQ (firstDifference (render (playing, true), first), -1) << "real-time render";
    }
}

// A quarter at 20 BPM is 3 s; at 120 BPM 500 ms. Changes come at 0.5 s; the
// read head glides to the new time at half the tape's speed at most, so the
// impulse comes once it is there (2.5 s further takes about 5.3 s).
const LongEchoCase cases[] = {
    { "QuarterAt20Bpm", 20.0, {}, -1, 0.1, 3000.0, true },
    { "TempoFallsTo20Bpm", 120.0, { { 0.5, 20.0 } }, -1, 6.0, 3000.0, true },
    { "DivisionToAWholeNote", 120.0, {}, 12, 4.0, 2000.0, true },
    // Four seconds: past the line prepared for the quarter. Automation inside
    // a block makes the growth there offline; in real time it would come from
    // the line's worker, in its own time.
    { "DivisionToTwoWholeNotes", 120.0, {}, 13, 8.0, 4000.0, false },
};

INSTANTIATE_TEST_SUITE_P (Synced, LongEcho, ::testing::ValuesIn (cases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
} // namespace vendrel::e2e
