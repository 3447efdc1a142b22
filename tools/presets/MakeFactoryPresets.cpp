// Writes the factory presets through the plug-in's own save path, so their
// format is exactly what the presets bar reads:
//     vendrel-make-presets OUTPUT_FOLDER
// writes OUTPUT_FOLDER/<Category>/<Name>.preset (resources/presets in the tree).

#include "core/PresetFiles.h"
#include "plugin/VendrelAudioProcessor.h"

#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

namespace
{

struct FactoryPreset
{
    const char* category;
    const char* name;
    std::vector<std::pair<const char*, float>> settings;   // parameter ID, plain value (choice: index)
};

// Beat indices: 1/16D = 3, 1/8 = 5, 1/8D = 6, 1/4 = 8, 1/2 = 11, 1/1 = 12. Styles: A = 0 ... D = 3.
const std::vector<FactoryPreset> factoryPresets {
    { "Slapback", "Rockabilly Slap", { { params::delayTimeMs.id, 95 }, { params::delayFeedback.id, 12 }, { params::delayMixAmount.id, 42 },
                                       { params::tapeDrive.id, 30 }, { params::tapeSmear.id, 10 } } },
    { "Slapback", "Vocal Doubler", { { params::delayTimeMs.id, 45 }, { params::delayFeedback.id, 22 }, { params::delayMixAmount.id, 38 },
                                     { params::tapeWarble.id, 18 }, { params::tapeDrive.id, 8 } } },
    { "Slapback", "Tight Room Bounce", { { params::delayTimeMs.id, 140 }, { params::delayFeedback.id, 28 }, { params::delayMixAmount.id, 30 },
                                         { params::tapeSmear.id, 25 }, { params::tapeDrive.id, 15 } } },

    { "Dub", "Dotted Dub Siren", { { params::delayTimeSync.id, 1 }, { params::delayTimeBt.id, 6 }, { params::delayFeedback.id, 80 },
                                   { params::delayMixAmount.id, 55 }, { params::tapeSmear.id, 45 }, { params::tapeDrive.id, 35 }, { params::tapeStyle.id, 1 } } },
    { "Dub", "Offbeat Skank Echo", { { params::delayTimeSync.id, 1 }, { params::delayTimeBt.id, 5 }, { params::delayFeedback.id, 62 },
                                     { params::delayMixAmount.id, 45 }, { params::tapeSmear.id, 30 }, { params::tapeDrive.id, 25 } } },
    { "Dub", "Dark Yard Repeats", { { params::delayTimeSync.id, 1 }, { params::delayTimeBt.id, 8 }, { params::delayFeedback.id, 72 },
                                    { params::delayMixAmount.id, 50 }, { params::tapeSmear.id, 60 }, { params::tapeDrive.id, 40 }, { params::tapeStyle.id, 3 } } },

    { "Ambient", "Slow Cloud Trails", { { params::delayTimeSync.id, 1 }, { params::delayTimeBt.id, 11 }, { params::delayFeedback.id, 82 },
                                        { params::delayMixAmount.id, 50 }, { params::tapeWarble.id, 35 }, { params::tapeSmear.id, 55 } } },
    { "Ambient", "Distant Tape Shimmer", { { params::delayTimeMs.id, 700 }, { params::delayFeedback.id, 75 }, { params::delayMixAmount.id, 45 },
                                           { params::tapeWarble.id, 25 }, { params::tapeSpeed0.id, 20 }, { params::tapeSmear.id, 20 } } },
    { "Ambient", "Whole-Note Haze", { { params::delayTimeSync.id, 1 }, { params::delayTimeBt.id, 12 }, { params::delayFeedback.id, 70 },
                                      { params::delayMixAmount.id, 40 }, { params::tapeSmear.id, 70 }, { params::tapeFuzz.id, -50 } } },

    { "Lo-Fi", "Worn Cassette", { { params::tapeStyle.id, 2 }, { params::tapeWarble.id, 85 }, { params::tapeSpeed0.id, 35 }, { params::tapeDrive.id, 60 },
                                  { params::tapeFuzz.id, -36 }, { params::delayTimeMs.id, 320 }, { params::delayFeedback.id, 55 } } },
    { "Lo-Fi", "Dusty Sampler Loop", { { params::tapeStyle.id, 3 }, { params::tapeDrive.id, 70 }, { params::tapeSmear.id, 50 }, { params::tapeFuzz.id, -48 },
                                       { params::delayTimeMs.id, 220 }, { params::delayFeedback.id, 70 }, { params::delayMixAmount.id, 48 } } },
    { "Lo-Fi", "Broken Walkman", { { params::tapeWarble.id, 100 }, { params::tapeSpeed0.id, 10 }, { params::tapeDrive.id, 50 }, { params::tapeFuzz.id, -30 },
                                   { params::delayTimeSync.id, 1 }, { params::delayTimeBt.id, 3 }, { params::delayFeedback.id, 45 } } },
};

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vendrel-make-presets OUTPUT_FOLDER\n";
        return 2;
    }

    setenv ("VENDREL_UPDATE_ENDPOINT", "off", 1);   // no network for a build step
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    for (const auto& preset : factoryPresets)
    {
        // A fresh instance per preset: everything not set keeps its default.
        VendrelAudioProcessor processor;

        for (const auto& [id, value] : preset.settings)
        {
            auto* parameter = processor.parameterState.getParameter (id);

            if (parameter == nullptr)
            {
                std::cerr << preset.name << ": no parameter " << id << "\n";
                return 1;
            }

            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        const auto file = output.getChildFile (preset.category).getChildFile (juce::String (preset.name) + bk::presets::extension);

        if (! bk::presets::writePresetFile (file, processor.getState (false)))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << file.getFullPathName() << "\n";
    }

    return 0;
}
