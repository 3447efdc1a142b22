// No DC offset in the output or the echo loop, through the built bundle:
// the asymmetric saturation curves and the always-positive hiss are blocked
// after every tape stage, while the tone and echo levels stay where they were.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "Render.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int second = (int) sampleRate;

juce::AudioBuffer<float> silence (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    return buffer;
}

double mean (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += buffer.getSample (channel, i);
    return sum / (to - from);
}

//==============================================================================
struct DcCase
{
    const char* name;
    std::vector<host::ParameterSetting> settings;
    bool silentInput;   // else a 440 Hz sine at 0.5
};

void PrintTo (const DcCase& dcCase, std::ostream* os) { *os << dcCase.name; }

class OutputMean : public ::testing::TestWithParam<DcCase> {};

TEST_P (OutputMean, StaysAtZeroOnceTheBlockersHaveSettled)
{
    const auto& dcCase = GetParam();
    // Warble off: its wobble moves the echoes' phase against the input at a
    // fraction of a hertz, so that at high feedback the curves' offset (and
    // with it the one-second mean) would wander below the blockers' corner.
    auto settings = dcCase.settings;
    settings.push_back ({ params::tapeWarble.id, "0" });

    const auto input = dcCase.silentInput ? silence (5 * second) : sine (440.0, 0.5f, 5 * second);
    const auto output = renderThrough (settings, input);

    // The fifth second: the start-up transient, which at 90 % feedback keeps
    // circling the loop for a few seconds, has died away.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LE (std::abs (mean (output, channel, 4 * second, 5 * second)), 0.001) << "channel " << channel;

    EXPECT_GT (output.getRMSLevel (0, 4 * second, second), dcCase.silentInput ? 1.0e-3f : 0.1f);
}

// Without the blockers these gave means between -0.06 and +0.55.
INSTANTIATE_TEST_SUITE_P (Vendrel, OutputMean, ::testing::Values (
    DcCase { "StyleAMixOff", { { params::tapeStyle.id, "A" }, { params::delayMixEnabled.id, "off" } }, false },
    DcCase { "StyleCMixOff", { { params::tapeStyle.id, "C" }, { params::delayMixEnabled.id, "off" } }, false },
    DcCase { "StyleCFeedback90At100ms", { { params::tapeStyle.id, "C" }, { params::delayFeedback.id, "90" }, { params::delayTimeMs.id, "100" } }, false },
    DcCase { "SilenceWithUnsmoothedFuzzAtTheTop", { { params::tapeFuzz.id, "-12" }, { params::tapeFuzzSmooth.id, "off" } }, true },
    DcCase { "StyleAFeedback90", { { params::tapeStyle.id, "A" }, { params::delayFeedback.id, "90" } }, false },
    DcCase { "StyleBFeedback90", { { params::tapeStyle.id, "B" }, { params::delayFeedback.id, "90" } }, false },
    DcCase { "StyleCFeedback90", { { params::tapeStyle.id, "C" }, { params::delayFeedback.id, "90" } }, false },
    DcCase { "StyleDFeedback90", { { params::tapeStyle.id, "D" }, { params::delayFeedback.id, "90" } }, false }),
    [] (const ::testing::TestParamInfo<DcCase>& row) { return std::string (row.param.name); });

//==============================================================================
/** Level in dB of the `frequency` component of channel 0 over [from, to),
    which must hold a whole number of its cycles. */
double toneLevelDb (const juce::AudioBuffer<float>& buffer, double frequency, int from, int to)
{
    double re = 0.0, im = 0.0;

    for (int i = from; i < to; ++i)
    {
        const auto angle = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        re += buffer.getSample (0, i) * std::cos (angle);
        im += buffer.getSample (0, i) * std::sin (angle);
    }

    return 20.0 * std::log10 (2.0 * std::hypot (re, im) / (to - from));
}

/** Level in dB of the largest sample of channel 0 in [from, to). */
double peakLevelDb (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    return 20.0 * std::log10 (buffer.getMagnitude (0, from, to - from));
}

struct LevelCase
{
    const char* name;
    std::vector<host::ParameterSetting> settings;
    bool impulse;          // the first echo of an impulse at 0.25; else a 1 kHz tone at 0.1
    double expectedDb;
};

void PrintTo (const LevelCase& levelCase, std::ostream* os) { *os << levelCase.name; }

class HeardLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P (HeardLevel, IsTheLevelWithoutTheBlockers)
{
    const auto& levelCase = GetParam();
    auto settings = levelCase.settings;
    settings.push_back ({ params::tapeWarble.id, "0" });   // a fixed echo phase and position
    settings.push_back ({ params::tapeFuzz.id, "-80" });

    if (levelCase.impulse)
    {
        auto input = silence (second / 4);
        input.setSample (0, 0, 0.25f);
        input.setSample (1, 0, 0.25f);
        const auto output = renderThrough (settings, input);

        // The echo comes 40 ms (1920 samples) plus three samples of line and tape after the dry impulse.
        EXPECT_NEAR (peakLevelDb (output, 1000, 3000), levelCase.expectedDb, 0.1);
        EXPECT_EQ (output.getMagnitude (0, 1000, 3000), std::abs (output.getSample (0, 1 + 1922)));
    }
    else
    {
        const auto output = renderThrough (settings, sine (1000.0, 0.1f, 2 * second));
        EXPECT_NEAR (toneLevelDb (output, 1000.0, second, 2 * second), levelCase.expectedDb, 0.1);
    }
}

// Expected levels: measured with vendrel-host through the bundle built just
// before the DC blockers were added (the same input, settings, 512-sample
// blocks and measurement, from a 32-bit float render). The rows through
// styles B-D, and style C's echo, were measured again once the emphasis
// became a pre-/de-emphasis pair and the stage in the echo loop was held to
// unity gain, which moved them on purpose. Every row was measured again
// once the output limiter's fixed make-up gain (+3.78 dB) was removed.
INSTANTIATE_TEST_SUITE_P (Vendrel, HeardLevel, ::testing::Values (
    LevelCase { "ToneAtDefaults", {}, false, -19.1708 },
    LevelCase { "ToneThroughStyleCMixOff", { { params::tapeStyle.id, "C" }, { params::tapeDrive.id, "40" }, { params::delayMixEnabled.id, "off" } }, false, -19.7364 },
    LevelCase { "ToneStyleBFeedback60", { { params::tapeStyle.id, "B" }, { params::delayFeedback.id, "60" }, { params::tapeSmear.id, "30" } }, false, -15.9891 },
    LevelCase { "FirstEchoAtDefaults", {}, true, -36.6428 },
    LevelCase { "FirstEchoStyleCFeedback50", { { params::tapeStyle.id, "C" }, { params::tapeDrive.id, "40" }, { params::delayFeedback.id, "50" } }, true, -19.0994 },
    LevelCase { "FirstEchoStyleDFeedback40", { { params::tapeStyle.id, "D" }, { params::tapeDrive.id, "30" }, { params::delayFeedback.id, "40" } }, true, -24.0076 }),
    [] (const ::testing::TestParamInfo<LevelCase>& row) { return std::string (row.param.name); });

} // namespace
} // namespace vendrel::e2e
