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

/** The refusal that reading a path of this kind ends in (ok for a regular file). */
ReadStatus statusOf (Kind kind);

/** A file opened for reading only when it is a regular file (symbolic links
    followed): its type is checked before it is opened, so a FIFO, a device
    or a socket is never opened, and again on the opened file, which is
    opened without blocking, so one put in its place meanwhile is refused as
    well. The size is the opened file's, so a header's claims can be checked
    against it before anything is allocated.

    Nothing here throws: `status()` and `problemText()` say why a file could
    not be opened. */
class RegularFile
{
public:
    explicit RegularFile (const juce::File& file);
    ~RegularFile();

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    bool isOpen() const noexcept { return openStatus == ReadStatus::ok; }
    ReadStatus status() const noexcept { return openStatus; }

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
    ReadStatus openStatus = ReadStatus::unreadable;
    juce::String openProblemText;

   #if JUCE_WINDOWS
    void* handle = nullptr;
   #else
    int descriptor = -1;
   #endif
};

struct ReadResult
{
    ReadStatus status = ReadStatus::unreadable;
    juce::String problemText;   ///< as RegularFile::problemText, or "it is larger than 12.2 MiB", "it cannot be read"
    juce::MemoryBlock data;

    bool ok() const noexcept { return status == ReadStatus::ok; }
};

/** The whole content of a regular file of at most `maximumBytes`, opened as
    RegularFile opens it. It is read until its end, but never more than
    `maximumBytes` + 1 bytes, so a file that grows meanwhile beyond the limit
    is refused too. */
ReadResult readRegularFile (const juce::File& file, size_t maximumBytes);

/** A few words for a refusal: "no such file", "a folder, not a file",
    "not a regular file (a FIFO, device or socket)", "larger than N bytes",
    "unreadable". */
juce::String describe (ReadStatus status, size_t maximumBytes);

/** "12.2 MiB", "1 GiB", "512 KiB": a size limit as error messages state it. */
juce::String describeByteLimit (juce::int64 bytes);

} // namespace bk::files
