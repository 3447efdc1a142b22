// Through the built bundle: vendrel-host renders the same file on the AVX2
// path the plug-in picks on this processor and on the SSE2 baseline that
// VENDREL_ISA=sse2 forces at prepare.

#include "AudioFiles.h"
#include "E2ESupport.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vendrel::e2e
{
namespace
{

struct PathCase
{
    const char* name;
    juce::StringArray settings;
};

void PrintTo (const PathCase& c, std::ostream* os) { *os << c.name; }

juce::AudioBuffer<float> renderWith (const PathCase& c, const char* isa)
{
    const juce::TemporaryFile file (".wav");
    juce::StringArray arguments { "render", bundleFile().getFullPathName(), "--signal", "loop", "--seconds", "2",
                                  "--blocks", "512,61,1024,3", "--out", file.getFile().getFullPathName() };

    for (const auto& s : c.settings)
        arguments.addArray ({ "--set", s });

    // The child inherits this process's environment.
    if (isa != nullptr)
        setenv ("VENDREL_ISA", isa, 1);
    else
        unsetenv ("VENDREL_ISA");

    const auto result = runHost (arguments);
    unsetenv ("VENDREL_ISA");
    EXPECT_EQ (result.exitCode, 0) << result.err;
    return host::readWavFile (file.getFile()).buffer;
}

class InstructionSetPath : public ::testing::TestWithParam<PathCase> {};

TEST_P (InstructionSetPath, TheBundleRendersTheSameFileOnTheAvx2PathAndTheBaseline)
{
   #if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";
   #else
    GTEST_SKIP() << "no AVX2 path on this target";
   #endif

    const auto wide = renderWith (GetParam(), nullptr);
    const auto baseline = renderWith (GetParam(), "sse2");

    ASSERT_EQ (wide.getNumSamples(), baseline.getNumSamples());
    ASSERT_EQ (wide.getNumChannels(), baseline.getNumChannels());
    ASSERT_GT (baseline.getMagnitude (0, baseline.getNumSamples()), 0.01f);

    for (int channel = 0; channel < wide.getNumChannels(); ++channel)
        ASSERT_EQ (std::memcmp (wide.getReadPointer (channel), baseline.getReadPointer (channel),
                                sizeof (float) * (size_t) wide.getNumSamples()), 0) << "channel " << channel;
}

const PathCase pathCases[] = {
    { "Defaults", {} },
    { "StyleBTwiceOversampledDriven", { setting (params::tapeStyle, "B"), setting (params::tapeOversampling, "2x"), setting (params::tapeDrive, "80") } },
    { "StyleCFourTimesWarbleSmearFuzz", { setting (params::tapeStyle, "C"), setting (params::tapeOversampling, "4x"), setting (params::tapeWarble, "90"),
                                          setting (params::tapeSmear, "90"), setting (params::tapeFuzz, "-20"), setting (params::delayFeedback, "80") } },
};

INSTANTIATE_TEST_SUITE_P (Settings, InstructionSetPath, ::testing::ValuesIn (pathCases),
                          [] (const ::testing::TestParamInfo<PathCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace vendrel::e2e
