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

// Beat indices: 1/8 = 5, 1/8D = 3, 1/4D = 6, 1/4 = 8, 1/2 = 11, 1/1 = 12. Styles: A = 0 ... D = 3.
const std::vector<FactoryPreset> factoryPresets {
    { "Slapback", "Rockabilly Slap", { { "DelayTimeMs", 95 }, { "DelayFeedback", 12 }, { "DelayMixAmount", 42 },
                                       { "TapeDrive", 30 }, { "TapeSmear", 10 } } },
    { "Slapback", "Vocal Doubler", { { "DelayTimeMs", 45 }, { "DelayFeedback", 22 }, { "DelayMixAmount", 38 },
                                     { "TapeWarble", 18 }, { "TapeDrive", 8 } } },
    { "Slapback", "Tight Room Bounce", { { "DelayTimeMs", 140 }, { "DelayFeedback", 28 }, { "DelayMixAmount", 30 },
                                         { "TapeSmear", 25 }, { "TapeDrive", 15 } } },

    { "Dub", "Dotted Dub Siren", { { "DelayTimeSync", 1 }, { "DelayTimeBt", 6 }, { "DelayFeedback", 80 },
                                   { "DelayMixAmount", 55 }, { "TapeSmear", 45 }, { "TapeDrive", 35 }, { "TapeStyle", 1 } } },
    { "Dub", "Offbeat Skank Echo", { { "DelayTimeSync", 1 }, { "DelayTimeBt", 5 }, { "DelayFeedback", 62 },
                                     { "DelayMixAmount", 45 }, { "TapeSmear", 30 }, { "TapeDrive", 25 } } },
    { "Dub", "Dark Yard Repeats", { { "DelayTimeSync", 1 }, { "DelayTimeBt", 8 }, { "DelayFeedback", 72 },
                                    { "DelayMixAmount", 50 }, { "TapeSmear", 60 }, { "TapeDrive", 40 }, { "TapeStyle", 3 } } },

    { "Ambient", "Slow Cloud Trails", { { "DelayTimeSync", 1 }, { "DelayTimeBt", 11 }, { "DelayFeedback", 82 },
                                        { "DelayMixAmount", 50 }, { "TapeWarble", 35 }, { "TapeSmear", 55 } } },
    { "Ambient", "Distant Tape Shimmer", { { "DelayTimeMs", 700 }, { "DelayFeedback", 75 }, { "DelayMixAmount", 45 },
                                           { "TapeWarble", 25 }, { "TapeSpeed0", 20 }, { "TapeSmear", 20 } } },
    { "Ambient", "Whole-Note Haze", { { "DelayTimeSync", 1 }, { "DelayTimeBt", 12 }, { "DelayFeedback", 70 },
                                      { "DelayMixAmount", 40 }, { "TapeSmear", 70 }, { "TapeFuzz", -50 } } },

    { "Lo-Fi", "Worn Cassette", { { "TapeStyle", 2 }, { "TapeWarble", 85 }, { "TapeSpeed0", 35 }, { "TapeDrive", 60 },
                                  { "TapeFuzz", -36 }, { "DelayTimeMs", 320 }, { "DelayFeedback", 55 } } },
    { "Lo-Fi", "Dusty Sampler Loop", { { "TapeStyle", 3 }, { "TapeDrive", 70 }, { "TapeSmear", 50 }, { "TapeFuzz", -48 },
                                       { "DelayTimeMs", 220 }, { "DelayFeedback", 70 }, { "DelayMixAmount", 48 } } },
    { "Lo-Fi", "Broken Walkman", { { "TapeWarble", 100 }, { "TapeSpeed0", 10 }, { "TapeDrive", 50 }, { "TapeFuzz", -30 },
                                   { "DelayTimeSync", 1 }, { "DelayTimeBt", 3 }, { "DelayFeedback", 45 } } },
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
