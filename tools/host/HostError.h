#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace vendrel::host
{

/** A failure the host reports to the user as a single line, e.g. a bundle that
    does not load or a parameter value that does not parse. */
class HostError : public std::runtime_error
{
public:
    explicit HostError (const juce::String& message)
        : std::runtime_error (message.toStdString()) {}
};

/** A malformed command line: an unknown option, a missing argument, a number
    that does not parse. */
class UsageError : public HostError
{
public:
    using HostError::HostError;
};

} // namespace vendrel::host
