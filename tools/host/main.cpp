// vendrel-host: a command-line VST3 host for rendering and inspecting plug-ins.

#include "Commands.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // VST3 plug-ins are created, configured and shown on the message thread:
    // this thread becomes it.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return vendrel::host::runCommandLine (arguments, std::cout, std::cerr);
}
