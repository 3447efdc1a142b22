// Music, a silence long enough for the echoes to die and the silence gate to
// close, then music again: rendered through the built bundle and through a
// reference build's bundle (the previous release build, by default
// /work/ci-base/build, or VENDREL_REFERENCE_BUILD), the two files are bit for
// bit the same at every setting of the table. Host blocks always run the whole
// chain, so what a host hears never depends on the gate.

#include "AudioFiles.h"
#include "E2ESupport.h"

#include <gtest/gtest.h>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;

juce::File referenceBuild()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("VENDREL_REFERENCE_BUILD", "/work/ci-base/build");
    return juce::File (configured);
}

/** 0.3 s of noise and a sine, 4 s of exact silence, 0.3 s of them again, 0.2 s of silence. */
juce::AudioBuffer<float> musicGapMusic (double rate)
{
    const auto part = (int) (0.3 * rate), gap = (int) (4.0 * rate), end = (int) (0.2 * rate);
    juce::AudioBuffer<float> audio (2, 2 * part + gap + end);
    audio.clear();
    juce::Random random (5);

    for (const auto start : { 0, part + gap })
        for (int i = 0; i < part; ++i)
        {
            audio.setSample (0, start + i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
            audio.setSample (1, start + i, 0.3f * std::sin ((float) i * 0.05f));
        }

    return audio;
}

struct GapCase
{
    const char* name;
    juce::StringArray options;
};

class SilenceGapNull : public ::testing::TestWithParam<GapCase> {};

TEST_P (SilenceGapNull, RendersBitIdenticalToTheReferenceBuild)
{
    const auto reference = referenceBuild();
    const auto referenceHost = reference.getChildFile ("tools/host/vendrel-host");
    const auto referenceBundle = reference.getChildFile ("plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3");

    if (! referenceHost.existsAsFile() || ! referenceBundle.isDirectory())
        GTEST_SKIP() << "no reference build at " << reference.getFullPathName();

    const juce::TemporaryFile input (".wav"), ours (".wav"), theirs (".wav");
    const auto rate = GetParam().options.contains ("96000") ? 96000.0 : (GetParam().options.contains ("44100") ? 44100.0 : sampleRate);
    const auto inputAudio = musicGapMusic (rate);
    const auto wav = host::encodeWav (inputAudio, rate, 32);
    ASSERT_TRUE (input.getFile().replaceWithData (wav.getData(), wav.getSize()));

    const auto arguments = [&] (const juce::File& bundle, const juce::File& out)
    {
        juce::StringArray list { "render", bundle.getFullPathName(), "--in", input.getFile().getFullPathName(),
                                 "--out", out.getFullPathName() };
        list.addArray (GetParam().options);
        return list;
    };

    const auto ourRun = runHost (arguments (bundleFile(), ours.getFile()));
    const auto theirRun = runOtherHost (referenceHost, arguments (referenceBundle, theirs.getFile()));
    ASSERT_EQ (ourRun.exitCode, 0) << ourRun.err;
    ASSERT_EQ (theirRun.exitCode, 0) << theirRun.err;

    const auto ourClip = host::readWavFile (ours.getFile());
    const auto theirClip = host::readWavFile (theirs.getFile());
    const auto& a = ourClip.buffer;
    const auto& b = theirClip.buffer;
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    // The music after the gap is there: the render is not silence.
    const auto secondPart = (int) ((0.3 + 4.0) * rate);
    ASSERT_GT (a.getMagnitude (0, secondPart, (int) (0.3 * rate)), 0.01f);

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << "channel " << channel << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (SilenceGap, SilenceGapNull, ::testing::Values (
    GapCase { "Defaults", {} },
    GapCase { "StyleB", { "--set", "TapeStyle=B" } },
    GapCase { "StyleC", { "--set", "TapeStyle=C" } },
    GapCase { "StyleD", { "--set", "TapeStyle=D" } },
    GapCase { "FuzzHighSteady", { "--set", "TapeFuzz=-12", "--set", "TapeFuzzSmooth=0" } },
    GapCase { "FuzzHighFollowing", { "--set", "TapeFuzz=-12" } },
    GapCase { "WarbleHigh", { "--set", "TapeWarble=100" } },
    GapCase { "Oversampling2x", { "--set", "TapeOversampling=2x" } },
    GapCase { "Oversampling4xOneSampleBlocks", { "--set", "TapeOversampling=4x", "--block", "1" } },
    GapCase { "Blocks8192At96k", { "--block", "8192", "--rate", "96000" } },
    GapCase { "At44k", { "--rate", "44100", "--set", "TapeFuzz=-30", "--set", "TapeFuzzSmooth=0" } }),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
} // namespace vendrel::e2e
