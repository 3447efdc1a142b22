#include "Commands.h"

#include <cmath>

#include "AudioFiles.h"
#include "EditorSession.h"
#include "HostError.h"
#include "HostedParameters.h"
#include "ParameterValues.h"
#include "InfoFormat.h"
#include "PluginLoader.h"
#include "PluginState.h"
#include "PresetCommand.h"
#include "VendrelVersion.h"
#include "Render.h"

#include <algorithm>
#include <cmath>

namespace vendrel::host
{
namespace
{

/** The audio to feed the plug-in, at its sample rate. */
struct RenderInput
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 48000.0;
};

RenderInput prepareInput (const RenderOptions& options)
{
    RenderInput input;
    juce::AudioBuffer<float> source;
    int length = 0;
    int numChannels = options.numChannels.value_or (2);

    if (options.inputFile.has_value())
    {
        auto clip = readWavFile (*options.inputFile);

        if (options.sampleRate.has_value() && *options.sampleRate != clip.sampleRate)
            throw HostError ("--rate " + juce::String (*options.sampleRate) + " differs from the "
                             + juce::String (clip.sampleRate) + " Hz of " + options.inputFile->getFullPathName()
                             + " (resampling is not supported)");

        input.sampleRate = clip.sampleRate;
        numChannels = options.numChannels.value_or (clip.buffer.getNumChannels() == 1 ? 1 : 2);
        length = options.seconds.has_value() ? (int) std::lround (*options.seconds * input.sampleRate)
                                             : clip.buffer.getNumSamples();
        source = std::move (clip.buffer);
    }
    else
    {
        input.sampleRate = options.sampleRate.value_or (48000.0);
        length = (int) std::lround (options.seconds.value_or (4.0) * input.sampleRate);
        source = generateSignal (*options.signal, input.sampleRate, numChannels, length, options.bpm);
    }

    const auto total = length + (int) std::lround (options.tailSeconds * input.sampleRate);

    if (total <= 0)
        throw HostError ("nothing to render: the length is shorter than one sample");

    input.audio = fitAudio (source, numChannels, total);
    return input;
}

void restoreAndSet (juce::AudioPluginInstance& instance,
                    const std::optional<juce::MemoryBlock>& state,
                    const std::vector<ParameterSetting>& settings)
{
    if (state.has_value())
        loadHostState (instance, *state);

    if (! settings.empty())
        HostedParameters::forInstance (instance).apply (settings);
}

std::optional<juce::MemoryBlock> readOptionalState (const std::optional<juce::File>& file)
{
    if (! file.has_value())
        return std::nullopt;

    return readStateFile (*file);
}

} // namespace

void runInfo (const InfoOptions& options, std::ostream& out)
{
    PluginLoader loader;
    auto plugin = loader.load (options.bundle);
    const auto report = makeReport (plugin, options.settings, options.sampleRate);

    if (options.json)
        out << juce::JSON::toString (reportToJson (report)) << "\n";
    else
        out << formatReportText (report);
}

void runRender (const RenderOptions& options, std::ostream& out)
{
    checkWritablePath (options.outputFile, "output");

    if (options.saveStateFile.has_value())
        checkWritablePath (*options.saveStateFile, "state file");

    const auto state = readOptionalState (options.stateFile);
    const auto presetDocument = options.presetFile.has_value() ? readPresetDocument (*options.presetFile) : nullptr;
    const auto input = prepareInput (options);

    RenderSettings settings;
    settings.sampleRate = input.sampleRate;
    settings.numChannels = input.audio.getNumChannels();
    settings.blockSizes = options.blockSizes;
    settings.bpm = options.bpm;
    settings.tempoChanges = options.tempoChanges;
    settings.realtime = options.realtime;

    for (const auto seconds : options.bypassSeconds)
        settings.bypassSwitches.push_back ((int) std::lround (seconds * settings.sampleRate));

    const auto maxBlockSize = *std::max_element (settings.blockSizes.begin(), settings.blockSizes.end());

    PluginLoader loader;
    auto plugin = loader.load (options.bundle, settings.sampleRate, maxBlockSize);
    if (state.has_value())
        loadHostState (*plugin.instance, *state);

    if (options.presetFile.has_value())
        loadHostState (*plugin.instance, hostStateWithPreset (saveHostState (*plugin.instance), *presetDocument, *options.presetFile));

    restoreAndSet (*plugin.instance, std::nullopt, options.settings);

    if (! options.automations.empty())
    {
        const auto parameters = HostedParameters::forInstance (*plugin.instance);

        for (const auto& automation : options.automations)
        {
            auto& parameter = parameters.find (automation.key);
            BlockAutomation resolved { &parameter, {} };

            for (const auto& value : juce::StringArray::fromTokens (automation.valueText, ",", {}))
                resolved.normalisedValues.push_back (normalisedValueFor (parameter, value, parameters.displayIdOf (parameter)));

            settings.automations.push_back (std::move (resolved));
        }
    }

    juce::AudioBuffer<float> output;

    {
        std::unique_ptr<EditorSession> editor;

        if (options.withEditor)
            editor = std::make_unique<EditorSession> (*plugin.instance);

        output = render (*plugin.instance, input.audio, settings);

        if (options.holdEditor)
            editor->waitUntilClosed();
    }

    std::vector<std::pair<juce::File, juce::MemoryBlock>> files;
    files.emplace_back (options.outputFile, encodeWav (output, settings.sampleRate, options.bitsPerSample));

    if (options.saveStateFile.has_value())
        files.emplace_back (*options.saveStateFile, saveHostState (*plugin.instance));

    writeFilesAtomically (files);

    out << "wrote " << options.outputFile.getFullPathName() << ": "
        << juce::String ((double) output.getNumSamples() / settings.sampleRate, 3) << " s, "
        << output.getNumChannels() << (output.getNumChannels() == 1 ? " channel, " : " channels, ")
        << settings.sampleRate << " Hz\n";
}

void runState (const StateOptions& options, std::ostream& out)
{
    if (options.saveStateFile.has_value())
        checkWritablePath (*options.saveStateFile, "state file");

    const auto state = readOptionalState (options.stateFile);

    PluginLoader loader;
    auto plugin = loader.load (options.bundle);
    restoreAndSet (*plugin.instance, state, options.settings);

    const auto saved = saveHostState (*plugin.instance);
    const auto xml = pluginStateXml (saved);

    if (xml == nullptr)
        throw HostError ("the plug-in's state is not JUCE XML");

    if (options.saveStateFile.has_value())
        writeFilesAtomically ({ { *options.saveStateFile, saved } });

    out << xml->toString();
}

namespace
{
    bool opensAWindow (const Command& command)
    {
        if (std::holds_alternative<SnapshotOptions> (command))
            return true;

        const auto* renderOptions = std::get_if<RenderOptions> (&command);
        return renderOptions != nullptr && renderOptions->withEditor;
    }

    /** Keeps this process off the X server. Xlib ends a process whose server
        goes away, and even a command without a window makes the plug-in build
        its editor (JUCE's host asks a VST3 plug-in whether it has one by
        creating its view). A display name that names no server makes every
        connection attempt fail at once; JUCE would try ":0.0" for an empty one. */
    void keepOffTheDisplay()
    {
       #if JUCE_LINUX || JUCE_BSD
        ::setenv ("DISPLAY", "none", 1);
       #endif
    }
}

int runCommandLine (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    try
    {
        const auto command = parseCommandLine (arguments);

        if (! opensAWindow (command))
            keepOffTheDisplay();

        if (std::holds_alternative<HelpRequest> (command))
            out << usageText();
        else if (std::holds_alternative<VersionRequest> (command))
            out << "vendrel-host " << vendrel::build::version << "\n";
        else if (const auto* info = std::get_if<InfoOptions> (&command))
            runInfo (*info, out);
        else if (const auto* renderOptions = std::get_if<RenderOptions> (&command))
            runRender (*renderOptions, out);
        else if (const auto* state = std::get_if<StateOptions> (&command))
            runState (*state, out);
        else if (const auto* snapshot = std::get_if<SnapshotOptions> (&command))
            runSnapshot (*snapshot, out);
        else if (const auto* presets = std::get_if<PresetsOptions> (&command))
            runPresets (*presets, out);

        out.flush();
        return 0;
    }
    catch (const UsageError& error)
    {
        err << "vendrel-host: " << error.what() << std::endl;
        return 2;
    }
    catch (const std::exception& error)
    {
        err << "vendrel-host: " << error.what() << std::endl;
        return 1;
    }
}

} // namespace vendrel::host
