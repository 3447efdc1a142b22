#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vendrel::host
{

/** A file opened for reading only when it is a regular file (symbolic links
    followed): its type is checked before it is opened, so a FIFO, a device
    or a socket is never opened, and again on the opened file, which is
    opened without blocking, so one put in its place meanwhile is refused as
    well. The size is the opened file's, so a header's claims can be checked
    against it before anything is allocated.

    Nothing here throws: `problem()` says why a file could not be opened. */
class RegularFile
{
public:
    enum class Problem
    {
        none,
        missing,
        directory,
        notRegular, ///< a FIFO, a device, a socket
        unreadable,
        tooLarge    ///< only from readRegularFile
    };

    explicit RegularFile (const juce::File& file);
    ~RegularFile();

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    bool isOpen() const noexcept { return problem() == Problem::none; }
    Problem problem() const noexcept { return openProblem; }

    /** Why the file was not opened, for an error message: "no such file",
        "it is a directory", "it is a FIFO (named pipe), not a regular file",
        "permission denied", ... Empty when it is open. */
    juce::String problemText() const { return openProblemText; }

    /** The file's size in bytes when it was opened. */
    juce::int64 size() const noexcept { return fileSize; }

    /** Reads up to numBytes from `offset` on (fewer at the end of the file).
        Returns the number of bytes read, or -1 when reading fails. */
    juce::int64 readAt (juce::int64 offset, void* destination, size_t numBytes);

    /** What kind of file this path names, without opening it (symbolic
        links followed): the same texts as problemText(), empty for a regular
        file. */
    static juce::String kindProblem (const juce::File& file);

private:
    juce::int64 fileSize = 0;
    Problem openProblem = Problem::unreadable;
    juce::String openProblemText;

   #if JUCE_WINDOWS
    void* handle = nullptr;
   #else
    int descriptor = -1;
   #endif
};

/** A whole regular file of at most maximumBytes, or why it is not read. */
struct RegularFileContents
{
    RegularFile::Problem problem = RegularFile::Problem::none;
    juce::String problemText;   ///< as RegularFile::problemText, or "it is larger than 12.2 MiB"
    juce::MemoryBlock data;
};

/** Reads a regular file whole when it holds at most maximumBytes (checked on
    the opened file, and again on what is read: the file may grow). */
RegularFileContents readRegularFile (const juce::File& file, juce::int64 maximumBytes);

/** "12.2 MiB", "1 GiB", "512 KiB": a size limit as error messages state it. */
juce::String describeByteLimit (juce::int64 bytes);

} // namespace vendrel::host
