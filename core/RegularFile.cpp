#include "core/RegularFile.h"

#include <cmath>

#include "core/WindowsHeaders.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace bk::files
{

ReadStatus statusOf (Kind kind)
{
    switch (kind)
    {
        case Kind::missing: return ReadStatus::missing;
        case Kind::folder:  return ReadStatus::folder;
        case Kind::special: return ReadStatus::special;
        case Kind::regular: break;
    }

    return ReadStatus::ok;
}

namespace
{

#if ! JUCE_WINDOWS
Kind kindOfMode (mode_t mode)
{
    if (S_ISREG (mode)) return Kind::regular;
    if (S_ISDIR (mode)) return Kind::folder;
    return Kind::special;
}

#endif

/** How opening a path ended: ok, or a refusal and its text. */
struct Opening
{
    ReadStatus status = ReadStatus::ok;
    juce::String text;
};

#if ! JUCE_WINDOWS
Opening openingOf (mode_t mode)
{
    if (S_ISREG (mode))
        return {};

    if (S_ISDIR (mode))
        return { ReadStatus::folder, "it is a directory" };

    const char* name = S_ISFIFO (mode) ? "a FIFO (named pipe)"
                     : S_ISCHR (mode)  ? "a character device"
                     : S_ISBLK (mode)  ? "a block device"
                     : S_ISSOCK (mode) ? "a socket"
                                       : "a special file";

    return { ReadStatus::special, juce::String ("it is ") + name + ", not a regular file" };
}

Opening openingFromError (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return { ReadStatus::missing, "no such file" };

    if (error == ELOOP)
        return { ReadStatus::missing, "a loop of symbolic links" };

    auto text = juce::String (std::strerror (error));
    return { ReadStatus::unreadable, text.substring (0, 1).toLowerCase() + text.substring (1) };
}

Opening openingOfPath (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return openingFromError (errno);

    return openingOf (info.st_mode);
}
#else
Opening openingOfPath (const juce::File& file)
{
    if (file.isDirectory())
        return { ReadStatus::folder, "it is a directory" };

    if (! file.exists())
        return { ReadStatus::missing, "no such file" };

    return {};
}
#endif

#if JUCE_WINDOWS
using Handle = void*;
#else
using Handle = int;
#endif

/** Opens the file for reading when it is a regular file; `handle` is set
    whenever something was opened, so that the caller closes it. */
Opening openRegularFile (const juce::File& file, Handle& handle, juce::int64& size)
{
    // The type first: opening a FIFO or a device may block or act on it.
    if (auto kind = openingOfPath (file); kind.status != ReadStatus::ok)
        return kind;

   #if JUCE_WINDOWS
    const auto opened = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);

    if (opened == INVALID_HANDLE_VALUE)
        return { ReadStatus::unreadable, "it cannot be opened (error " + juce::String ((juce::uint32) GetLastError()) + ")" };

    handle = opened;
    BY_HANDLE_FILE_INFORMATION information {};
    LARGE_INTEGER bytes {};

    // Device names such as CON or NUL open as character devices, pipes as pipes.
    if (GetFileType (opened) != FILE_TYPE_DISK)
        return { ReadStatus::special, "it is a device or a pipe, not a regular file" };

    if (! GetFileInformationByHandle (opened, &information) || ! GetFileSizeEx (opened, &bytes))
        return { ReadStatus::unreadable, "its size cannot be read" };

    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return { ReadStatus::folder, "it is a directory" };

    size = (juce::int64) bytes.QuadPart;
   #else
    const auto opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (opened < 0)
        return openingFromError (errno);

    handle = opened;
    struct stat information {};

    // Checked again on what was opened: the path may name another file now.
    if (::fstat (opened, &information) != 0)
        return openingFromError (errno);

    if (auto kind = openingOf (information.st_mode); kind.status != ReadStatus::ok)
        return kind;

    size = (juce::int64) information.st_size;
   #endif

    return {};
}

} // namespace

#if ! JUCE_WINDOWS
Kind kindOf (const juce::File& file)
{
    struct stat info {};

    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return Kind::missing;

    return kindOfMode (info.st_mode);
}

#else
Kind kindOf (const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return Kind::missing;

    return file.isDirectory() ? Kind::folder : Kind::regular;
}

#endif

RegularFile::RegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    auto& opened = handle;
   #else
    auto& opened = descriptor;
   #endif

    const auto kind = openRegularFile (file, opened, fileSize);
    openStatus = kind.status;
    openProblemText = kind.text;
}

RegularFile::~RegularFile()
{
   #if JUCE_WINDOWS
    if (handle != nullptr)
        CloseHandle (handle);
   #else
    if (descriptor >= 0)
        ::close (descriptor);
   #endif
}

juce::int64 RegularFile::readAt (juce::int64 offset, void* destination, size_t numBytes)
{
    if (! isOpen() || offset < 0)
        return -1;

    auto* bytes = static_cast<char*> (destination);
    size_t done = 0;

    while (done < numBytes)
    {
        const auto chunk = std::min (numBytes - done, (size_t) 1 << 24);
        const auto position = offset + (juce::int64) done;

       #if JUCE_WINDOWS
        OVERLAPPED at {};
        at.Offset = (DWORD) (position & 0xffffffff);
        at.OffsetHigh = (DWORD) (position >> 32);
        DWORD count = 0;

        if (! ReadFile (handle, bytes + done, (DWORD) chunk, &count, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? (juce::int64) done : -1;
       #else
        const auto count = ::pread (descriptor, bytes + done, chunk, (off_t) position);

        if (count < 0)
        {
            if (errno == EINTR)
                continue;

            return -1;
        }
       #endif

        if (count == 0)
            break;

        done += (size_t) count;
    }

    return (juce::int64) done;
}

juce::String RegularFile::kindProblem (const juce::File& file)
{
    return openingOfPath (file).text;
}

ReadResult readRegularFile (const juce::File& file, size_t maximumBytes)
{
    ReadResult result;
    RegularFile opened (file);

    if (! opened.isOpen())
    {
        result.status = opened.status();
        result.problemText = opened.problemText();
        return result;
    }

    const auto refuse = [&result] (ReadStatus status, const juce::String& text)
    {
        result.status = status;
        result.problemText = text;
        result.data.reset();
        return std::move (result);
    };

    const auto tooLarge = "it is larger than " + describeByteLimit ((juce::int64) maximumBytes);

    if (opened.size() < 0 || (juce::uint64) opened.size() > (juce::uint64) maximumBytes)
        return refuse (ReadStatus::tooLarge, tooLarge);

    // Read until the end, which may lie beyond the size the file had when it
    // was opened, but never more than one byte past the limit.
    result.data.setSize ((size_t) opened.size() + 1);
    size_t total = 0;

    for (;;)
    {
        const auto wanted = result.data.getSize() - total;
        const auto got = opened.readAt ((juce::int64) total, static_cast<char*> (result.data.getData()) + total, wanted);

        if (got < 0)
            return refuse (ReadStatus::unreadable, "it cannot be read");

        total += (size_t) got;

        if ((size_t) got < wanted || total > maximumBytes)
            break;

        result.data.setSize (juce::jmin (total * 2 + 1, maximumBytes + 1));
    }

    if (total > maximumBytes)
        return refuse (ReadStatus::tooLarge, tooLarge);

    result.data.setSize (total);
    result.status = ReadStatus::ok;
    return result;
}

juce::String describe (ReadStatus status, size_t maximumBytes)
{
    switch (status)
    {
        case ReadStatus::ok:         return "read";
        case ReadStatus::missing:    return "no such file";
        case ReadStatus::folder:     return "a folder, not a file";
        case ReadStatus::special:    return "not a regular file (a FIFO, device or socket)";
        case ReadStatus::tooLarge:
            return "larger than " + (maximumBytes % (1 << 20) == 0 ? juce::String ((juce::int64) (maximumBytes >> 20)) + " MiB"
                                                                    : juce::String ((juce::int64) maximumBytes) + " bytes");
        case ReadStatus::unreadable: break;
    }

    return "unreadable";
}

juce::String describeByteLimit (juce::int64 bytes)
{
    const auto text = [] (double value, const char* unit)
    {
        const auto whole = std::abs (value - std::round (value)) < 0.05;
        return (whole ? juce::String ((juce::int64) std::llround (value)) : juce::String (value, 1)) + " " + unit;
    };

    if (bytes >= ((juce::int64) 1 << 30))
        return text ((double) bytes / (double) (1 << 30), "GiB");

    if (bytes >= (1 << 20))
        return text ((double) bytes / (double) (1 << 20), "MiB");

    if (bytes >= (1 << 10))
        return text ((double) bytes / (double) (1 << 10), "KiB");

    return juce::String (bytes) + " bytes";
}

} // namespace bk::files
