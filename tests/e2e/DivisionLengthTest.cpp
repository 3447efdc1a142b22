// Every note division of the synced echo time, through the built bundle: the
// first echo of an impulse lands where the division's name says at 120 BPM.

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

struct NamedDivision
{
    const char* name;
    double wholeNotes;   // what a musician reads in the name
};

// In index order. "1/8D" is a dotted eighth: 3/16 of a whole note.
const NamedDivision divisions[] = {
    { "1/32D", 3.0 / 64.0 }, { "1/16T", 1.0 / 24.0 }, { "1/16", 1.0 / 16.0 },
    { "1/16D", 3.0 / 32.0 }, { "1/8T", 1.0 / 12.0 },  { "1/8", 1.0 / 8.0 },
    { "1/8D", 3.0 / 16.0 },  { "1/4T", 1.0 / 6.0 },   { "1/4", 1.0 / 4.0 },
    { "1/4D", 3.0 / 8.0 },   { "1/2T", 1.0 / 3.0 },   { "1/2", 1.0 / 2.0 },
    { "1/1", 1.0 },          { "2/1", 2.0 },
};

class DivisionLength : public ::testing::TestWithParam<NamedDivision> {};

TEST_P (DivisionLength, FirstEchoAt120BpmLandsWhereTheNameSays)
{
    const auto& division = GetParam();

    // A whole note at 120 BPM is 2 s: 96000 samples.
    const auto echoSamples = (int) std::lround (96000.0 * division.wholeNotes);

    LoadedVendrel vendrel;
    host::HostedParameters::forInstance (vendrel.instance()).apply ({
        { params::delayTimeSync.id, "On" }, { params::delayTimeBt.id, division.name }, { params::delayFeedback.id, "50" },
        { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" } });

    host::RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.bpm = 120.0;
    const auto output = host::render (vendrel.instance(), halfImpulse (echoSamples + 4800), settings);

    // The dry impulse comes out one sample late (the output tape); the echo
    // one sample later again (the line's read, the feedback tape).
    std::vector<int> heard;

    for (int i = 0; i < output.getNumSamples(); ++i)
        if (std::abs (output.getSample (0, i)) > 1.0e-3f)
            heard.push_back (i);

    ASSERT_FALSE (heard.empty());
    EXPECT_EQ (heard.front(), 1);

    const auto firstEcho = std::find_if (heard.begin(), heard.end(), [] (int i) { return i > 8; });
    ASSERT_NE (firstEcho, heard.end()) << "no echo";
    EXPECT_EQ (*firstEcho, 1 + echoSamples + 2) << (*firstEcho - 3) / 48.0 << " ms instead of " << echoSamples / 48.0;
}

INSTANTIATE_TEST_SUITE_P (Synced, DivisionLength, ::testing::ValuesIn (divisions),
                          [] (const auto& testInfo)
                          {
                              auto name = juce::String (testInfo.param.name).replace ("/", "over");
                              return name.replace ("D", "Dotted").replace ("T", "Triplet").toStdString();
                          });

} // namespace
} // namespace vendrel::e2e
