// vendrel-host: a command-line VST3 host for rendering and inspecting plug-ins.

#include "Commands.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

#include "core/WindowsHeaders.h"

#if JUCE_WINDOWS
 #include <shellapi.h>
#endif

namespace
{

/** The arguments after the program name. On Windows argv holds them in the
    ANSI code page, which loses characters such as those of a Japanese preset
    name: they are taken from the wide command line instead. */
juce::StringArray commandLineArguments ([[maybe_unused]] int argc, [[maybe_unused]] char* argv[])
{
    juce::StringArray arguments;

   #if JUCE_WINDOWS
    int count = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (wide[i]));

        LocalFree (wide);
        return arguments;
    }
   #endif

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return arguments;
}

} // namespace

int main (int argc, char* argv[])
{
    // VST3 plug-ins are created, configured and shown on the message thread:
    // this thread becomes it.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    return vendrel::host::runCommandLine (commandLineArguments (argc, argv), std::cout, std::cerr);
}
