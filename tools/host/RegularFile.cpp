#include "RegularFile.h"

#include <cmath>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace vendrel::host
{
namespace
{

using Problem = RegularFile::Problem;

struct Kind
{
    Problem problem = Problem::none;
    juce::String text;
};

#if ! JUCE_WINDOWS
Kind kindOf (mode_t mode)
{
    if (S_ISREG (mode))
        return {};

    if (S_ISDIR (mode))
        return { Problem::directory, "it is a directory" };

    const char* name = S_ISFIFO (mode) ? "a FIFO (named pipe)"
                     : S_ISCHR (mode)  ? "a character device"
                     : S_ISBLK (mode)  ? "a block device"
                     : S_ISSOCK (mode) ? "a socket"
                                       : "a special file";

    return { Problem::notRegular, juce::String ("it is ") + name + ", not a regular file" };
}

Kind kindFromError (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return { Problem::missing, "no such file" };

    if (error == ELOOP)
        return { Problem::missing, "a loop of symbolic links" };

    auto text = juce::String (std::strerror (error));
    return { Problem::unreadable, text.substring (0, 1).toLowerCase() + text.substring (1) };
}

Kind kindOfPath (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return kindFromError (errno);

    return kindOf (info.st_mode);
}
#else
Kind kindOfPath (const juce::File& file)
{
    if (file.isDirectory())
        return { Problem::directory, "it is a directory" };

    if (! file.exists())
        return { Problem::missing, "no such file" };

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
Kind openRegularFile (const juce::File& file, Handle& handle, juce::int64& size)
{
    // The type first: opening a FIFO or a device may block or act on it.
    if (auto kind = kindOfPath (file); kind.problem != Problem::none)
        return kind;

   #if JUCE_WINDOWS
    const auto opened = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);

    if (opened == INVALID_HANDLE_VALUE)
        return { Problem::unreadable, "it cannot be opened (error " + juce::String ((juce::uint32) GetLastError()) + ")" };

    handle = opened;
    BY_HANDLE_FILE_INFORMATION information {};
    LARGE_INTEGER bytes {};

    // Device names such as CON or NUL open as character devices, pipes as pipes.
    if (GetFileType (opened) != FILE_TYPE_DISK)
        return { Problem::notRegular, "it is a device or a pipe, not a regular file" };

    if (! GetFileInformationByHandle (opened, &information) || ! GetFileSizeEx (opened, &bytes))
        return { Problem::unreadable, "its size cannot be read" };

    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return { Problem::directory, "it is a directory" };

    size = (juce::int64) bytes.QuadPart;
   #else
    const auto opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (opened < 0)
        return kindFromError (errno);

    handle = opened;
    struct stat information {};

    // Checked again on what was opened: the path may name another file now.
    if (::fstat (opened, &information) != 0)
        return kindFromError (errno);

    if (auto kind = kindOf (information.st_mode); kind.problem != Problem::none)
        return kind;

    size = (juce::int64) information.st_size;
   #endif

    return {};
}

} // namespace

RegularFile::RegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    auto& opened = handle;
   #else
    auto& opened = descriptor;
   #endif

    const auto kind = openRegularFile (file, opened, fileSize);
    openProblem = kind.problem;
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
    return kindOfPath (file).text;
}

RegularFileContents readRegularFile (const juce::File& file, juce::int64 maximumBytes)
{
    RegularFileContents contents;
    RegularFile opened (file);

    if (! opened.isOpen())
    {
        contents.problem = opened.problem();
        contents.problemText = opened.problemText();
        return contents;
    }

    const auto tooLarge = [&]
    {
        contents.problem = Problem::tooLarge;
        contents.problemText = "it is larger than " + describeByteLimit (maximumBytes);
        contents.data.reset();
        return contents;
    };

    if (opened.size() > maximumBytes)
        return tooLarge();

    // One byte more than the limit tells a file that grew since it was opened.
    contents.data.setSize ((size_t) opened.size() + 1);
    const auto count = opened.readAt (0, contents.data.getData(), contents.data.getSize());

    if (count < 0)
    {
        contents.problem = Problem::unreadable;
        contents.problemText = "it cannot be read";
        contents.data.reset();
        return contents;
    }

    if (count > maximumBytes)
        return tooLarge();

    if (count > opened.size())
    {
        contents.problem = Problem::unreadable;
        contents.problemText = "it grew while it was read";
        contents.data.reset();
        return contents;
    }

    contents.data.setSize ((size_t) count);
    return contents;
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

} // namespace vendrel::host
