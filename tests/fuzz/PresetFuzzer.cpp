// libFuzzer target: any bytes in a preset file must leave the plug-in
// working. The presets bar loads the file; a refused file must change nothing
// at all, an accepted one must leave a state that saves and reads back, and a
// processed block must stay finite and in [-1, 1].

#include "core/AudioProcessorStateHolder.h"
#include "core/StateBlob.h"
#include "plugin/VendrelAudioProcessor.h"
#include "ui/PresetsMenu.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

struct Harness
{
    Harness()
    {
        // A fuzzing run never asks the real update endpoint nor uses the user's folders.
        setenv ("VENDREL_UPDATE_ENDPOINT", "off", 1);
        folder.createDirectory();
        setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        setenv ("VENDREL_FACTORY_PRESETS", folder.getChildFile ("factory").getFullPathName().toRawUTF8(), 1);

        processor = std::make_unique<VendrelAudioProcessor>();
        processor->prepareToPlay (48000.0, blockSize);
        menu = std::make_unique<bk::ui::PresetsMenu> (*processor);
        buffer.setSize (2, blockSize);
    }

    ~Harness()
    {
        menu.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    static constexpr int blockSize = 256;

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("vendrel-preset-fuzz", {});
    std::unique_ptr<VendrelAudioProcessor> processor;
    std::unique_ptr<bk::ui::PresetsMenu> menu;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 1 };
};

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    auto& processor = *harness.processor;

    const auto file = harness.folder.getChildFile ("config/input.preset");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    // A fresh current preset for each input, so a refusal shows as no change.
    harness.processor->attributes.setProperty (bk::ids::preset, "", nullptr);
    const auto before = processor.getState (true);

    harness.menu->loadPreset (file);

    const auto after = processor.getState (true);
    const auto accepted = after.getChildWithName (bk::ids::attributes)[bk::ids::preset].toString() == file.getFullPathName();
    check (accepted || after.isEquivalentTo (before));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    check (bk::StateBlob::read (saved.getData(), (int) saved.getSize()).isValid());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < Harness::blockSize; ++i)
            harness.buffer.setSample (channel, i, harness.random.nextFloat() * 2.0f - 1.0f);

    processor.processBlock (harness.buffer, harness.midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < Harness::blockSize; ++i)
        {
            const auto sample = harness.buffer.getSample (channel, i);
            check (std::isfinite (sample) && std::abs (sample) <= 1.0f);
        }

    return 0;
}
