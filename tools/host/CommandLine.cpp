#include "CommandLine.h"

#include "HostError.h"

#include "core/FilePaths.h"
#include "core/PresetFiles.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace vendrel::host
{
namespace
{

/** Walks the arguments of one command, handing out option values and
    rejecting repeated options. */
class Arguments
{
public:
    Arguments (const juce::StringArray& argumentsIn, const juce::String& commandIn)
        : arguments (argumentsIn), command (commandIn)
    {
    }

    bool atEnd() const { return position >= arguments.size(); }

    juce::String next() { return arguments[position++]; }

    juce::String valueOf (const juce::String& option)
    {
        if (atEnd())
            throw UsageError (option + " needs a value");

        return next();
    }

    void markSeen (const juce::String& option)
    {
        if (! seen.insert (option).second)
            throw UsageError (option + " given more than once");
    }

    [[noreturn]] void rejectUnknown (const juce::String& argument) const
    {
        if (argument.startsWith ("-"))
            throw UsageError ("unknown option " + argument + " for " + command);

        throw UsageError ("unexpected argument \"" + argument + "\" for " + command);
    }

private:
    juce::StringArray arguments;
    juce::String command;
    int position = 0;
    std::set<juce::String> seen;
};

juce::File fileFrom (const juce::String& path)
{
    // Literally: JUCE's getChildFile would send "~name" to a home folder.
    return bk::files::pathFrom (path, juce::File::getCurrentWorkingDirectory());
}

/** `name` with control characters shown as "\n", "\t" or "\xHH", so an
    error message stays on one line. */
juce::String printableName (const juce::String& name)
{
    juce::String shown;

    for (const auto c : name)
    {
        if (c == '\n')
            shown << "\\n";
        else if (c == '\t')
            shown << "\\t";
        else if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            shown << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            shown << juce::String::charToString (c);
    }

    return shown;
}

double parseReal (const juce::String& option, const juce::String& text, double lowest, double highest)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    if (utf8.empty() || *end != '\0' || ! std::isfinite (value))
        throw UsageError (option + " expects a number, got \"" + text + "\"");

    if (value < lowest || value > highest)
        throw UsageError (option + " must be between " + juce::String (lowest) + " and " + juce::String (highest)
                          + ", got " + text);

    return value;
}

int parseInteger (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        throw UsageError (option + " expects a whole number, got \"" + text + "\"");

    const auto value = trimmed.getIntValue();

    if (value < lowest || value > highest)
        throw UsageError (option + " must be between " + juce::String (lowest) + " and " + juce::String (highest)
                          + ", got " + text);

    return value;
}

constexpr int maxBlockSize = 65536;

std::vector<int> parseBlockList (const juce::String& text)
{
    std::vector<int> sizes;

    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
        sizes.push_back (parseInteger ("--blocks", item, 1, maxBlockSize));

    if (sizes.empty())
        throw UsageError ("--blocks expects a comma-separated list of block sizes");

    return sizes;
}

std::vector<double> parseSwitchTimes (const juce::String& text)
{
    std::vector<double> times;

    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
    {
        times.push_back (parseReal ("--bypass-at", item, 0.0, 3600.0));

        if (times.size() > 1 && times.back() <= times[times.size() - 2])
            throw UsageError ("--bypass-at expects ascending times, got \"" + text + "\"");
    }

    if (times.empty())
        throw UsageError ("--bypass-at expects a comma-separated list of seconds");

    return times;
}

ParameterSetting parseSetting (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');

    if (equals <= 0)
        throw UsageError ("--set expects ID=VALUE, got \"" + text + "\"");

    return { text.substring (0, equals).trim(), text.substring (equals + 1) };
}

ParameterSetting parseAutomation (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');
    const auto values = juce::StringArray::fromTokens (text.substring (equals + 1), ",", {});

    if (equals <= 0 || values.isEmpty() || values.contains ({}))
        throw UsageError ("--automate expects ID=VALUE,VALUE,..., got \"" + text + "\"");

    return { text.substring (0, equals).trim(), text.substring (equals + 1) };
}

/** Walks the arguments of a command that takes at most one BUNDLE and
    options: `option` consumes a known option (and its value) and returns
    false for an unknown one. --set and --automate may be given many times,
    every other option once. Returns the bundle, if one was given. */
template <typename OptionHandler>
std::optional<juce::File> walkArguments (Arguments& args, OptionHandler&& option)
{
    std::optional<juce::File> bundle;

    while (! args.atEnd())
    {
        const auto argument = args.next();

        if (! argument.startsWith ("-"))
        {
            if (bundle.has_value())
                args.rejectUnknown (argument);

            bundle = fileFrom (argument);
            continue;
        }

        if (argument != "--set" && argument != "--automate" && argument != "--bpm-at")
            args.markSeen (argument);

        if (! option (argument))
            args.rejectUnknown (argument);
    }

    return bundle;
}

juce::File requireBundle (const std::optional<juce::File>& bundle, const char* command)
{
    if (! bundle.has_value())
        throw UsageError (juce::String (command) + " needs a BUNDLE");

    return *bundle;
}

InfoOptions parseInfo (Arguments& args)
{
    InfoOptions options;

    const auto bundle = walkArguments (args, [&] (const juce::String& argument)
    {
        if (argument == "--json")
            options.json = true;
        else if (argument == "--rate")
            options.sampleRate = parseReal (argument, args.valueOf (argument), 8000.0, 768000.0);
        else if (argument == "--set")
            options.settings.push_back (parseSetting (args.valueOf (argument)));
        else
            return false;

        return true;
    });

    options.bundle = requireBundle (bundle, "info");
    return options;
}

RenderOptions parseRender (Arguments& args)
{
    RenderOptions options;
    std::optional<juce::File> output;

    const auto bundle = walkArguments (args, [&] (const juce::String& argument)
    {
        if (argument == "--in")
            options.inputFile = fileFrom (args.valueOf (argument));
        else if (argument == "--signal")
        {
            const auto name = args.valueOf (argument);
            options.signal = signalNamed (name);

            if (! options.signal.has_value())
                throw UsageError ("unknown signal \"" + name + "\" (expected one of "
                                  + signalNames().joinIntoString (", ") + ")");
        }
        else if (argument == "--out")
            output = fileFrom (args.valueOf (argument));
        else if (argument == "--rate")
            options.sampleRate = parseReal (argument, args.valueOf (argument), 8000.0, 768000.0);
        else if (argument == "--block")
            options.blockSizes = { parseInteger (argument, args.valueOf (argument), 1, maxBlockSize) };
        else if (argument == "--blocks")
            options.blockSizes = parseBlockList (args.valueOf (argument));
        else if (argument == "--channels")
            options.numChannels = parseInteger (argument, args.valueOf (argument), 1, 2);
        else if (argument == "--bpm")
            options.bpm = parseReal (argument, args.valueOf (argument), 20.0, 999.0);
        else if (argument == "--bpm-at")
        {
            const auto text = args.valueOf (argument);
            const auto equals = text.indexOfChar ('=');

            if (equals <= 0)
                throw UsageError ("--bpm-at expects SECONDS=BPM, got \"" + text + "\"");

            options.tempoChanges.push_back ({ parseReal (argument, text.substring (0, equals), 0.0, 3600.0),
                                              parseReal (argument, text.substring (equals + 1), 20.0, 999.0) });
        }
        else if (argument == "--seconds")
            options.seconds = parseReal (argument, args.valueOf (argument), 0.001, 3600.0);
        else if (argument == "--tail")
            options.tailSeconds = parseReal (argument, args.valueOf (argument), 0.0, 3600.0);
        else if (argument == "--bits")
        {
            options.bitsPerSample = parseInteger (argument, args.valueOf (argument), 16, 32);

            if (options.bitsPerSample != 16 && options.bitsPerSample != 24 && options.bitsPerSample != 32)
                throw UsageError ("--bits must be 16, 24 or 32");
        }
        else if (argument == "--set")
            options.settings.push_back (parseSetting (args.valueOf (argument)));
        else if (argument == "--automate")
            options.automations.push_back (parseAutomation (args.valueOf (argument)));
        else if (argument == "--state")
            options.stateFile = fileFrom (args.valueOf (argument));
        else if (argument == "--save-state")
            options.saveStateFile = fileFrom (args.valueOf (argument));
        else if (argument == "--preset")
            options.presetFile = fileFrom (args.valueOf (argument));
        else if (argument == "--editor")
            options.withEditor = true;
        else if (argument == "--hold")
            options.holdEditor = true;
        else if (argument == "--realtime")
            options.realtime = true;
        else if (argument == "--bypass-at")
            options.bypassSeconds = parseSwitchTimes (args.valueOf (argument));
        else
            return false;

        return true;
    });

    options.bundle = requireBundle (bundle, "render");

    if (options.inputFile.has_value() == options.signal.has_value())
        throw UsageError ("render needs exactly one of --in FILE and --signal NAME");

    if (! output.has_value())
        throw UsageError ("render needs --out FILE");

    if (options.holdEditor && ! options.withEditor)
        throw UsageError ("--hold keeps the editor open and needs --editor");

    options.outputFile = *output;
    return options;
}

StateOptions parseState (Arguments& args)
{
    StateOptions options;

    const auto bundle = walkArguments (args, [&] (const juce::String& argument)
    {
        if (argument == "--set")
            options.settings.push_back (parseSetting (args.valueOf (argument)));
        else if (argument == "--state")
            options.stateFile = fileFrom (args.valueOf (argument));
        else if (argument == "--save-state")
            options.saveStateFile = fileFrom (args.valueOf (argument));
        else
            return false;

        return true;
    });

    options.bundle = requireBundle (bundle, "state");
    return options;
}

SnapshotOptions parseSnapshot (Arguments& args)
{
    SnapshotOptions options;
    std::optional<juce::File> output;

    const auto bundle = walkArguments (args, [&] (const juce::String& argument)
    {
        if (argument == "--out")
            output = fileFrom (args.valueOf (argument));
        else if (argument == "--set")
            options.settings.push_back (parseSetting (args.valueOf (argument)));
        else if (argument == "--preset")
            options.presetFile = fileFrom (args.valueOf (argument));
        else if (argument == "--state")
            options.stateFile = fileFrom (args.valueOf (argument));
        else if (argument == "--seconds")
            options.seconds = parseReal (argument, args.valueOf (argument), 0.1, 60.0);
        else
            return false;

        return true;
    });

    options.bundle = requireBundle (bundle, "snapshot");

    if (! output.has_value())
        throw UsageError ("snapshot needs --out FILE.png");

    options.outputFile = *output;
    return options;
}

PresetsOptions parsePresets (Arguments& args)
{
    using Action = PresetsOptions::Action;

    PresetsOptions options;
    std::optional<Action> action;

    const auto setAction = [&] (const juce::String& option, Action chosen)
    {
        if (action.has_value())
            throw UsageError ("presets takes one of --where, --list, --save, --load and --delete, got " + option + " after another");

        action = chosen;
    };

    const auto nameFrom = [&] (const juce::String& option)
    {
        const auto name = args.valueOf (option);

        // A name, not a path: it must stay inside the presets folder, and
        // it is the file's whole name (no control characters that would
        // print as another name).
        if (const auto problem = bk::presets::nameProblem (name); problem.isNotEmpty())
            throw UsageError (option + " expects a preset name: \"" + printableName (name) + "\" " + problem);

        return name;
    };

    options.bundle = walkArguments (args, [&] (const juce::String& argument)
    {
        if (argument == "--where")
            setAction (argument, Action::where);
        else if (argument == "--list")
            setAction (argument, Action::list);
        else if (argument == "--save" || argument == "--load" || argument == "--delete")
        {
            setAction (argument, argument == "--save" ? Action::save : argument == "--load" ? Action::load : Action::remove);
            options.name = nameFrom (argument);
        }
        else if (argument == "--state")
            options.stateFile = fileFrom (args.valueOf (argument));
        else if (argument == "--set")
            options.settings.push_back (parseSetting (args.valueOf (argument)));
        else
            return false;

        return true;
    });

    if (! action.has_value())
        throw UsageError ("presets needs one of --where, --list, --save NAME, --load NAME and --delete NAME");

    options.action = *action;
    const auto needsPlugin = options.action == Action::save || options.action == Action::load;

    if (needsPlugin && ! options.bundle.has_value())
        throw UsageError ("presets --save and --load need a BUNDLE");

    if (! needsPlugin && options.bundle.has_value())
        throw UsageError ("presets takes a BUNDLE only with --save and --load");

    if (options.action != Action::save && (options.stateFile.has_value() || ! options.settings.empty()))
        throw UsageError ("presets takes --state and --set only with --save");

    return options;
}

} // namespace

Command parseCommandLine (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        throw UsageError ("missing command (info, render, state, snapshot or presets); see vendrel-host --help");

    const auto command = arguments[0];

    if (command == "--help" || command == "-h" || command == "help")
        return HelpRequest {};

    if (command == "--version")
    {
        if (arguments.size() > 1)
            throw UsageError ("--version takes nothing else");

        return VersionRequest {};
    }

    juce::StringArray rest (arguments);
    rest.remove (0);
    Arguments args (rest, command);

    if (command == "info")
        return parseInfo (args);

    if (command == "render")
        return parseRender (args);

    if (command == "state")
        return parseState (args);

    if (command == "snapshot")
        return parseSnapshot (args);

    if (command == "presets")
        return parsePresets (args);

    throw UsageError ("unknown command \"" + command + "\" (expected info, render, state, snapshot or presets)");
}

juce::String usageText()
{
    return R"(usage:
  vendrel-host info BUNDLE [--rate HZ] [--set ID=VALUE ...] [--json]
  vendrel-host render BUNDLE (--in IN.wav | --signal NAME) --out OUT.wav [options]
  vendrel-host state BUNDLE [--state FILE] [--set ID=VALUE ...] [--save-state FILE]
  vendrel-host snapshot BUNDLE --out FILE.png [--set ID=VALUE ...] [--preset FILE] [--state FILE]
  vendrel-host presets (--where | --list | --delete NAME)
  vendrel-host presets BUNDLE (--save NAME [--state FILE] [--set ID=VALUE ...] | --load NAME)
  vendrel-host --version

Loads a VST3 plug-in from its bundle (a *.vst3 directory) through JUCE's VST3 hosting.

info     name, vendor, version, category, latency and tail (prepared at
         48 kHz or --rate HZ, 512-sample blocks, then --set applied as for
         render), buses,
         accepted layouts and parameters (--json: the same as one JSON document)
render   processes audio offline through the plug-in and writes a WAV file
state    prints the plug-in's own state XML
snapshot opens the plug-in's editor, runs the musical loop through the plug-in
         in real time for a moment and writes a PNG picture of the editor
         (on Linux needs an X display; tools/host/with-xvfb.sh gives a private one)
presets  the plug-in's preset files, read and written by the plug-in's own
         preset-file code in the user's presets folder:
           --where        print the user and factory presets folders
           --list         list the presets in both (factory ones by category)
           --save NAME    save the plug-in's state (after --state and --set) as
                          NAME.preset in the user folder
           --load NAME    load NAME.preset into the plug-in as the presets bar
                          does and print the plug-in's state XML
           --delete NAME  move NAME.preset to the trash (Linux) or the recycle
                          bin (Windows)

render options:
  --in FILE           input WAV file
  --signal NAME       generated input: impulse, sine (440 Hz, -12 dBFS),
                      noise-bursts, loop (two bars of drums, bass and chords),
                      silence
  --out FILE          output WAV file (written only when everything succeeded)
  --rate HZ           sample rate (default: the input's, else 48000)
  --block N           block size (default 512)
  --blocks A,B,...    block sizes to cycle through; prepared for the largest
  --channels 1|2      mono or stereo layout (default: the input's, else 2)
  --bpm BPM           host tempo, 4/4, transport playing (default 120)
  --bpm-at S=BPM      the host tempo from S seconds on (from the block that
                      starts there or next); repeatable
  --seconds S         length to render (default: the input's, else 4)
  --tail S            extra silence processed after the input (default 0)
  --bits 32|24|16     output sample format (default 32-bit float)
  --set ID=VALUE      set a parameter by ID or name, in its own units or texts
                      (e.g. TapeDrive=50, TapeStyle=C, DelayTimeSync=On);
                      repeatable, applied after --state and --preset
  --automate ID=V1,V2,...
                      set a parameter before every block to the next of
                      these values (cycling), as a host's automation does
                      at block rate; repeatable
  --state FILE        load a state written by --save-state first
  --preset FILE       then load a preset file (.preset / .flavor) as the
                      plug-in's presets bar does
  --save-state FILE   write the plug-in's state after rendering
  --editor            open the plug-in's editor while rendering (needs an X display)
  --hold              with --editor: keep the editor open after rendering until its
                      window is closed; the output and --save-state are written then
  --realtime          tell the plug-in it runs in real time instead of offline
  --bypass-at S1,S2,...
                      switch the host's bypass at these times (seconds,
                      ascending): on at the first, off at the second, ...

snapshot options:
  --out FILE.png      the picture (written only when everything succeeded)
  --set ID=VALUE      as for render, applied last
  --preset FILE       a preset file (the plug-in's state XML), applied after --state
  --state FILE        a state written by --save-state
  --seconds S         how long the editor runs before the picture (default 1)

Exit status: 0 on success, 1 when the plug-in, a file or a value is bad,
2 for a malformed command line. Errors are reported as one line on stderr.
)";
}

} // namespace vendrel::host
