// libFuzzer target: any bytes in a preset file must leave the plug-in
// working. The presets bar loads the file; a refused file must change nothing
// at all, an accepted one must leave a state that saves and reads back, and a
// processed block must stay finite and in [-1, 1].

#include "FuzzHarness.h"

#include "core/AudioProcessorStateHolder.h"
#include "ui/PresetsMenu.h"

#include <cstdint>

namespace
{

using vendrel::fuzz::check;

struct Harness : vendrel::fuzz::PluginHarness
{
    Harness()
    {
        // Nor does it use the user's folders.
        folder.createDirectory();
        setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        setenv ("VENDREL_FACTORY_PRESETS", folder.getChildFile ("factory").getFullPathName().toRawUTF8(), 1);

        start();
        menu = std::make_unique<bk::ui::PresetsMenu> (*processor);
    }

    ~Harness()
    {
        menu.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("vendrel-preset-fuzz", {});
    std::unique_ptr<bk::ui::PresetsMenu> menu;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    auto& processor = *harness.processor;

    const auto file = harness.folder.getChildFile ("config/input.preset");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    // A fresh current preset for each input, so a refusal shows as no change.
    processor.attributes.setProperty (bk::ids::preset, "", nullptr);
    const auto before = processor.getState (true);

    harness.menu->loadPreset (file);

    const auto after = processor.getState (true);
    const auto accepted = after.getChildWithName (bk::ids::attributes)[bk::ids::preset].toString() == file.getFullPathName();
    check (accepted || after.isEquivalentTo (before));

    harness.checkStillWorks();
    return 0;
}
