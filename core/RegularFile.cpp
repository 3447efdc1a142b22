#include "core/RegularFile.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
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

#if ! JUCE_WINDOWS
namespace
{
    Kind kindOfMode (mode_t mode)
    {
        if (S_ISREG (mode)) return Kind::regular;
        if (S_ISDIR (mode)) return Kind::folder;
        return Kind::special;
    }

    struct Descriptor
    {
        explicit Descriptor (int fdToOwn) : fd (fdToOwn) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;
        const int fd;
    };
}

Kind kindOf (const juce::File& file)
{
    struct stat info {};

    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return Kind::missing;

    return kindOfMode (info.st_mode);
}

ReadResult readRegularFile (const juce::File& file, size_t maximumBytes)
{
    ReadResult result;

    // Looked at before opening: a FIFO's open() waits for a writer and a
    // device may never end, so neither is opened for reading at all.
    if (const auto kind = kindOf (file); kind != Kind::regular)
    {
        result.status = statusOf (kind);
        return result;
    }

    // Without blocking, in case the path was swapped for a FIFO meanwhile;
    // the open descriptor is what is checked from here on.
    const Descriptor descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (descriptor.fd < 0)
    {
        result.status = errno == ENOENT ? ReadStatus::missing : ReadStatus::unreadable;
        return result;
    }

    struct stat info {};

    if (::fstat (descriptor.fd, &info) != 0)
        return result;

    if (const auto kind = kindOfMode (info.st_mode); kind != Kind::regular)
    {
        result.status = statusOf (kind);
        return result;
    }

    if (info.st_size < 0 || (juce::uint64) info.st_size > (juce::uint64) maximumBytes)
    {
        result.status = ReadStatus::tooLarge;
        return result;
    }

    // Read until the end, but never more than one byte past the limit.
    result.data.setSize ((size_t) info.st_size + 1);
    size_t total = 0;

    for (;;)
    {
        if (total == result.data.getSize())
        {
            if (total > maximumBytes)
                break;

            result.data.setSize (juce::jmin (total * 2 + 1, maximumBytes + 1));
        }

        const auto got = ::read (descriptor.fd, static_cast<char*> (result.data.getData()) + total, result.data.getSize() - total);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            result.data.reset();
            return result;
        }

        if (got == 0)
            break;

        total += (size_t) got;
    }

    if (total > maximumBytes)
    {
        result.data.reset();
        result.status = ReadStatus::tooLarge;
        return result;
    }

    result.data.setSize (total);
    result.status = ReadStatus::ok;
    return result;
}

#else

Kind kindOf (const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return Kind::missing;

    return file.isDirectory() ? Kind::folder : Kind::regular;
}

ReadResult readRegularFile (const juce::File& file, size_t maximumBytes)
{
    ReadResult result;

    if (const auto kind = kindOf (file); kind != Kind::regular)
    {
        result.status = statusOf (kind);
        return result;
    }

    if (file.getSize() > (juce::int64) maximumBytes)
    {
        result.status = ReadStatus::tooLarge;
        return result;
    }

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return result;

    // The size is checked again on what was read: the file may have grown.
    if (in.readIntoMemoryBlock (result.data, (juce::int64) maximumBytes + 1) > maximumBytes)
    {
        result.data.reset();
        result.status = ReadStatus::tooLarge;
        return result;
    }

    result.status = ReadStatus::ok;
    return result;
}

#endif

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

} // namespace bk::files
