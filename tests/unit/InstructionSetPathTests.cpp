// The whole processor on the AVX2 path and on the SSE2 baseline (forced with
// VENDREL_ISA=sse2 before prepare) renders the same bits: defaults, each
// style driven, both oversampled paths at both rate families, Warble, Smear
// and Fuzz high, and automation of style, path, Drive and Smear mid-render,
// in blocks of uneven sizes that reach every loop's remainder.

#include "dsp/Simd.h"
#include "support/ProcessorFixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace vendrel::test;

struct Automation
{
    int atFrame;
    const char* id;
    float value;
};

struct PathCase
{
    const char* name;
    double sampleRate;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<Automation> automation;
};

void PrintTo (const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

/** Sets VENDREL_ISA for one scope and restores what was there. */
class ForcedIsa
{
public:
    explicit ForcedIsa (const char* value)
    {
        if (const auto* before = std::getenv ("VENDREL_ISA"))
            saved = before;

        if (value != nullptr)
            setenv ("VENDREL_ISA", value, 1);
        else
            unsetenv ("VENDREL_ISA");
    }

    ~ForcedIsa()
    {
        if (saved.empty())
            unsetenv ("VENDREL_ISA");
        else
            setenv ("VENDREL_ISA", saved.c_str(), 1);
    }

private:
    std::string saved;
};

std::vector<float> render (const PathCase& c, const char* isa)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VendrelAudioProcessor processor;

    const auto set = [&processor] (const char* id, float plainValue)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };

    for (const auto& [id, value] : c.settings)
        set (id, value);

    constexpr int maximumBlock = 1024;
    {
        ForcedIsa forced (isa);
        processor.prepareToPlay (c.sampleRate, maximumBlock);
    }

    const auto total = (int) (0.75 * c.sampleRate);
    std::vector<float> output;
    output.reserve ((size_t) (2 * total));

    // Uneven block sizes, so that no loop runs only whole vectors.
    constexpr int blockSizes[] { 512, 37, 1024, 1, 255, 700, 8, 129 };
    juce::AudioBuffer<float> buffer (2, maximumBlock);
    juce::MidiBuffer midi;
    juce::Random noise (7);
    size_t automationIndex = 0;

    for (int frame = 0, block = 0; frame < total; ++block)
    {
        const auto size = std::min (blockSizes[block % std::size (blockSizes)], total - frame);

        while (automationIndex < c.automation.size() && c.automation[automationIndex].atFrame <= frame)
        {
            set (c.automation[automationIndex].id, c.automation[automationIndex].value);
            ++automationIndex;
        }

        buffer.setSize (2, size, false, false, true);

        for (int i = 0; i < size; ++i)
        {
            const auto t = (double) (frame + i) / c.sampleRate;
            const auto tone = 0.6 * std::sin (2.0 * 3.14159265358979 * 220.0 * t) + 0.3 * std::sin (2.0 * 3.14159265358979 * 3170.0 * t);
            buffer.setSample (0, i, (float) tone + 0.05f * (noise.nextFloat() - 0.5f));
            buffer.setSample (1, i, (float) (0.8 * std::sin (2.0 * 3.14159265358979 * 97.0 * t)) - 0.1f * noise.nextFloat());
        }

        processor.processBlock (buffer, midi);

        for (int i = 0; i < size; ++i)
            for (int channel = 0; channel < 2; ++channel)
                output.push_back (buffer.getSample (channel, i));

        frame += size;
    }

    processor.releaseResources();
    return output;
}

const std::vector<PathCase> pathCases {
    { "Defaults", 48000.0, {}, {} },
    { "StyleADriven", 48000.0, { { "TapeStyle", 0.0f }, { "TapeDrive", 90.0f } }, {} },
    { "StyleBDriven", 48000.0, { { "TapeStyle", 1.0f }, { "TapeDrive", 90.0f } }, {} },
    { "StyleCDriven", 48000.0, { { "TapeStyle", 2.0f }, { "TapeDrive", 90.0f } }, {} },
    { "StyleDDriven", 44100.0, { { "TapeStyle", 3.0f }, { "TapeDrive", 90.0f } }, {} },
    { "TwiceOversampled", 48000.0, { { "TapeOversampling", 1.0f }, { "TapeStyle", 1.0f }, { "TapeDrive", 80.0f } }, {} },
    { "FourTimesOversampled", 48000.0, { { "TapeOversampling", 2.0f }, { "TapeStyle", 2.0f }, { "TapeDrive", 80.0f } }, {} },
    { "FourTimesAt44kHz", 44100.0, { { "TapeOversampling", 2.0f }, { "TapeStyle", 0.0f }, { "TapeDrive", 100.0f } }, {} },
    { "WarbleSmearFuzzHigh", 48000.0, { { "TapeWarble", 100.0f }, { "TapeSmear", 100.0f }, { "TapeFuzz", -12.0f }, { "DelayFeedback", 90.0f } }, {} },
    { "Automated", 48000.0, { { "TapeFuzz", -30.0f }, { "TapeWarble", 50.0f } },
      { { 4000, "TapeStyle", 2.0f }, { 9000, "TapeDrive", 100.0f }, { 12000, "TapeOversampling", 2.0f }, { 17000, "TapeSmear", 90.0f },
        { 21000, "TapeStyle", 3.0f }, { 26000, "TapeOversampling", 1.0f }, { 30000, "TapeDrive", 20.0f } } },
};

class InstructionSetPaths : public ::testing::TestWithParam<PathCase>
{
};

TEST_P (InstructionSetPaths, RenderTheSameBitsOnTheAvx2PathAndTheBaseline)
{
    {
        ForcedIsa chosen (nullptr);
        if (simd::isaForThisProcessor() != simd::Isa::avx2)
            GTEST_SKIP() << "this processor or build has no AVX2 path to compare";
    }

    const auto& c = GetParam();
    const auto wide = render (c, nullptr);
    const auto baseline = render (c, "sse2");

    ASSERT_EQ (wide.size(), baseline.size());
    ASSERT_FALSE (wide.empty());

    // Not silence: a path that wrote nothing would match the other trivially.
    auto peak = 0.0f;
    for (auto x : baseline)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.05f);

    for (size_t i = 0; i < wide.size(); ++i)
    {
        if (std::memcmp (&wide[i], &baseline[i], sizeof (float)) != 0)
        {
            ADD_FAILURE() << "frame " << i / 2 << " channel " << i % 2 << ": AVX2 " << wide[i] << ", SSE2 " << baseline[i];
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, InstructionSetPaths, ::testing::ValuesIn (pathCases),
                          [] (const ::testing::TestParamInfo<PathCase>& info) { return std::string (info.param.name); });

}
