// The tail the built bundle reports to its host follows the delay time and
// the feedback, so hosts that stop at the end of the material plus the tail
// keep the echoes.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vendrel::e2e
{
namespace
{

struct TailCase
{
    const char* name;
    std::vector<host::ParameterSetting> settings;
    double expectedSeconds;   // infinity for an endless tail
};

// The echoes fall by 60 dB after log(10^-3) / log(feedback) round trips; both
// tape lines (2 x 40 ms) and the limiter's release (11 ms) come on top.
double echoTail (double milliseconds, double feedback)
{
    return std::log (1.0e-3) / std::log (feedback) * milliseconds * 0.001 + 0.091;
}

class ReportedTail : public ::testing::TestWithParam<TailCase> {};

TEST_P (ReportedTail, FollowsTheSettings)
{
    const auto& tailCase = GetParam();

    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();
    host::HostedParameters::forInstance (instance).apply (tailCase.settings);
    instance.prepareToPlay (48000.0, 512);

    const auto reported = instance.getTailLengthSeconds();

    if (std::isinf (tailCase.expectedSeconds))
        EXPECT_TRUE (std::isinf (reported)) << reported;
    else
        EXPECT_NEAR (reported, tailCase.expectedSeconds, 1.0 / 48000.0);   // whole samples through VST3

    instance.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (
    TailLength, ReportedTail,
    ::testing::Values (
        TailCase { "Defaults", {}, echoTail (40, 0.1) },
        TailCase { "NoFeedback", { { params::delayFeedback.id, "0" } }, 0.091 },
        TailCase { "LongEchoHalfFeedback", { { params::delayTimeMs.id, "1000" }, { params::delayFeedback.id, "50" } }, echoTail (1000, 0.5) },
        TailCase { "SyncedQuarterAt120Bpm", { { params::delayTimeSync.id, "On" }, { params::delayTimeBt.id, "1/4" }, { params::delayFeedback.id, "60" } }, echoTail (500, 0.6) },
        TailCase { "FullFeedbackIsEndless", { { params::delayTimeMs.id, "300" }, { params::delayFeedback.id, "100" } }, std::numeric_limits<double>::infinity() },
        TailCase { "JustOverAMinuteIsEndless", { { params::delayTimeMs.id, "1000" }, { params::delayFeedback.id, "90" } }, std::numeric_limits<double>::infinity() }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
} // namespace vendrel::e2e
