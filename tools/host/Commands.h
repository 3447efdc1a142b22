#pragma once

#include "CommandLine.h"

#include <ostream>

namespace vendrel::host
{

/** Each command writes its results to out and throws HostError on failure,
    having written no file. They must run on the message thread. */
void runInfo (const InfoOptions& options, std::ostream& out);
void runRender (const RenderOptions& options, std::ostream& out);
void runState (const StateOptions& options, std::ostream& out);

/** Parses and runs a command line (the arguments after the program name).
    Errors go to err as one line; returns the exit status: 0 on success, 1 for
    a failure, 2 for a malformed command line. */
int runCommandLine (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);

} // namespace vendrel::host
