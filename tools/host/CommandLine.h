#pragma once

#include "HostedParameters.h"
#include "PlayHead.h"
#include "Snapshot.h"
#include "Signals.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <vector>

namespace vendrel::host
{

struct HelpRequest
{
};

struct VersionRequest
{
};

struct InfoOptions
{
    juce::File bundle;
    bool json = false;
    double sampleRate = 48000.0;              ///< the rate the latency and tail are reported at
    std::vector<ParameterSetting> settings;   ///< applied once the plug-in is prepared
};

struct RenderOptions
{
    juce::File bundle;
    std::optional<juce::File> inputFile;
    std::optional<Signal> signal;
    juce::File outputFile;
    std::optional<double> sampleRate;   ///< default: the input file's, else 48 kHz
    std::vector<int> blockSizes { 512 };
    std::optional<int> numChannels;     ///< default: the input file's (mono or stereo), else stereo
    double bpm = 120.0;
    std::vector<TempoChange> tempoChanges;   ///< --bpm-at: the tempo from a moment on
    std::optional<double> seconds;      ///< default: the input file's length, else 4 s
    double tailSeconds = 0.0;
    int bitsPerSample = 32;
    std::vector<ParameterSetting> settings;
    std::vector<ParameterSetting> automations;   ///< valueText: comma-separated values, one per block
    std::optional<juce::File> stateFile;
    std::optional<juce::File> saveStateFile;
    std::optional<juce::File> presetFile;
    bool withEditor = false;
    bool holdEditor = false;         ///< keep the editor open after the render until its window is closed
    bool realtime = false;
    std::vector<double> bypassSeconds;   ///< when the host switches its bypass, on, off, ...; ascending
};

struct StateOptions
{
    juce::File bundle;
    std::optional<juce::File> stateFile;
    std::optional<juce::File> saveStateFile;
    std::vector<ParameterSetting> settings;
};

/** The plug-in's preset files in the user's presets folder, through the
    plug-in's own preset-file code. */
struct PresetsOptions
{
    enum class Action { where, list, save, load, remove };

    Action action = Action::where;
    juce::String name;                      ///< save, load, remove: the preset's name in the user folder
    std::optional<juce::File> bundle;       ///< save and load only
    std::optional<juce::File> stateFile;    ///< save: a state to start from
    std::vector<ParameterSetting> settings; ///< save: applied after stateFile
};

using Command = std::variant<HelpRequest, VersionRequest, InfoOptions, RenderOptions, StateOptions, SnapshotOptions, PresetsOptions>;

/** Parses the arguments after the program name. Relative paths are taken
    from the current directory. Throws UsageError with a one-line message for
    an unknown command or option, a missing or malformed value, or a repeated
    option. */
Command parseCommandLine (const juce::StringArray& arguments);

juce::String usageText();

} // namespace vendrel::host
