#pragma once

#include <juce_core/juce_core.h>

namespace bk::files
{

/** What a path names, looked up without opening it (links are followed). */
enum class Kind
{
    missing,
    regular,
    folder,
    special   // a FIFO, a device, a socket: opening or reading one can block or never end
};

Kind kindOf (const juce::File& file);

enum class ReadStatus
{
    ok,
    missing,
    folder,
    special,
    tooLarge,
    unreadable
};

struct ReadResult
{
    ReadStatus status = ReadStatus::unreadable;
    juce::MemoryBlock data;

    bool ok() const noexcept { return status == ReadStatus::ok; }
};

/** The refusal that reading a path of this kind ends in (ok for a regular file). */
ReadStatus statusOf (Kind kind);

/** The whole content of a regular file of at most `maximumBytes`. Anything
    else is refused without blocking: the type is checked before opening, the
    file is opened without waiting for a writer and checked again on the open
    descriptor (it may have been swapped), and at most `maximumBytes` + 1
    bytes are read, so a file that grows meanwhile is refused too. */
ReadResult readRegularFile (const juce::File& file, size_t maximumBytes);

/** A few words for a refusal: "no such file", "a folder, not a file",
    "not a regular file (a FIFO, device or socket)", "larger than N bytes",
    "unreadable". */
juce::String describe (ReadStatus status, size_t maximumBytes);

} // namespace bk::files
