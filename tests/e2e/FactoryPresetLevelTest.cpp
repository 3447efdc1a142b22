// Every factory preset loaded into the built bundle (as the presets bar loads
// it) and fed the demo loop: the output stays finite and within full scale,
// its level stays within a sane window of the input's, and echoes are heard
// after the input stops.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "PluginState.h"
#include "Render.h"
#include "Signals.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

namespace vendrel::e2e
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr double bpm = 120.0;
constexpr int loopSamples = (int) (4.0 * sampleRate);   // two bars at 120 BPM
constexpr int tailSamples = (int) (4.0 * sampleRate);

std::vector<juce::File> factoryPresets()
{
    const auto files = juce::File (VENDREL_FACTORY_PRESETS_DIR).findChildFiles (juce::File::findFiles, true, "*.preset");
    // A directory scan promises no order, so sorting keeps the order of the test cases stable
    // between runs.
    std::vector<juce::File> sorted (files.begin(), files.end());
    std::sort (sorted.begin(), sorted.end());
    return sorted;
}

// The floor of 1e-12 turns digital silence into -240 dB instead of minus infinity, so levels can
// still be compared and subtracted. An RMS of 1.0 is 0 dB and 0.5 about -6 dB.
double decibels (double rms) { return 20.0 * std::log10 (std::max (rms, 1.0e-12)); }

// One level for all channels together: the squares are averaged over length times channels. The
// range must lie inside the buffer and length must not be zero.
double rmsOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < start + length; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    return std::sqrt (sum / (double) (length * buffer.getNumChannels()));
}

juce::AudioBuffer<float> demoLoop()
{
    // The signal is generated for the full 384000 samples and its second half then cleared, so the
    // input stops dead at sample 192000 and four seconds remain for the echoes to ring out.
    auto loop = host::generateSignal (host::Signal::loop, sampleRate, 2, loopSamples + tailSamples, bpm);

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::clear (loop.getWritePointer (channel, loopSamples), tailSamples);

    return loop;
}

// Each call loads a new instance, so no echo is carried over from an earlier render. The settings
// are applied after the preset's state and so override it, which lets the test render the same
// preset with its delay off.
juce::AudioBuffer<float> renderPreset (const juce::File& preset, const std::vector<host::ParameterSetting>& settings)
{
    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();
    host::loadHostState (instance, host::hostStateWithPreset (host::saveHostState (instance), preset));
    host::HostedParameters::forInstance (instance).apply (settings);

    host::RenderSettings renderSettings;
    renderSettings.sampleRate = sampleRate;
    renderSettings.bpm = bpm;
    return host::render (instance, demoLoop(), renderSettings);
}

class FactoryPresetLevel : public ::testing::TestWithParam<juce::File> {};

TEST_P (FactoryPresetLevel, LoopThroughThePresetIsFiniteBoundedAtASaneLevelAndEchoesOn)
{
    const auto input = demoLoop();
    const auto output = renderPreset (GetParam(), {});
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

    float peak = 0.0f;
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto sample = output.getSample (channel, i);
            // Checked before the maximum is taken, because std::max (peak, NaN) returns peak and
            // would hide the bad sample.
            ASSERT_TRUE (std::isfinite (sample)) << "sample " << i;
            peak = std::max (peak, std::abs (sample));
        }

    EXPECT_LE (peak, 1.0f);

    const auto inputLevel = decibels (rmsOf (input, 0, loopSamples));
    const auto outputLevel = decibels (rmsOf (output, 0, loopSamples));
    // 12 dB either way allows roughly a quarter to four times the input's RMS, measured over the
    // loop alone so that the silent tail does not pull it down.
    EXPECT_GT (outputLevel, inputLevel - 12.0) << "input " << inputLevel << " dB";
    EXPECT_LT (outputLevel, inputLevel + 12.0) << "input " << inputLevel << " dB";

    // In the half second after the input stops, the echoes stand well above what
    // is left with the delay switched off (the tape's own decay and hiss).
    const auto dry = renderPreset (GetParam(), { { params::delayMixEnabled.id, "Off" } });
    // Starting 20 ms (960 samples) after the cut keeps the end of the loop itself out of the
    // measurement. The window covers samples 192960 to 216960, well inside the rendered tail.
    const auto tailStart = loopSamples + (int) (0.02 * sampleRate);
    const auto tailLength = (int) (0.5 * sampleRate);
    const auto echoes = decibels (rmsOf (output, tailStart, tailLength));
    const auto withoutEchoes = decibels (rmsOf (dry, tailStart, tailLength));

    // Both limits are needed: the relative one alone would pass for echoes too faint to hear over
    // an even quieter dry tail. 6 dB is about twice the amplitude.
    EXPECT_GT (echoes, -60.0);
    EXPECT_GT (echoes, withoutEchoes + 6.0) << "without echoes " << withoutEchoes << " dB";

    std::cout << "    " << GetParam().getParentDirectory().getFileName() << "/" << GetParam().getFileNameWithoutExtension()
              << ": peak " << juce::String (decibels (peak), 1) << " dBFS, loop RMS " << juce::String (outputLevel, 1)
              << " dB (input " << juce::String (inputLevel, 1) << "), tail " << juce::String (echoes, 1)
              << " dB (delay off " << juce::String (withoutEchoes, 1) << ")\n";
}

// A category is the name of the folder that holds the preset. This test also fails when no presets
// are found, a case in which the parameterised suite would have nothing to run.
TEST (FactoryPresets, AtLeastTwelveInThreeOrMoreCategories)
{
    const auto presets = factoryPresets();
    std::set<juce::String> categories;
    for (const auto& file : presets)
        categories.insert (file.getParentDirectory().getFileName());

    EXPECT_GE (presets.size(), 12u);
    EXPECT_GE (categories.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P (Factory, FactoryPresetLevel, ::testing::ValuesIn (factoryPresets()),
                          [] (const ::testing::TestParamInfo<juce::File>& param)
                          {
                              // GoogleTest accepts only letters, digits and underscores here, so
                              // other characters are dropped: "Lo-Fi/Dust 2.preset" would become
                              // "LoFi_Dust2". Names must stay unique, so two presets in a category
                              // may not differ only in dropped characters.
                              return (param.param.getParentDirectory().getFileName() + "_" + param.param.getFileNameWithoutExtension())
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                                  .toStdString();
                          });

} // namespace
} // namespace vendrel::e2e
