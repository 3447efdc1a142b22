#pragma once

// Files that are not regular files, made under a preset's name for a test:
// FIFOs, links to devices, sockets, folders. Reading one the wrong way blocks
// (a FIFO's open() waits for a writer) or never ends (/dev/zero), so calls
// that touch them run under a generous limit that turns a hang into a
// failure instead of hanging the test run.

#include <juce_core/juce_core.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vendrel::test
{

struct SpecialFile
{
    std::string name;
    std::function<bool (const juce::File&)> make;   // false when it cannot be made here
};

inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

inline bool makeLink (const juce::File& file, const char* target)
{
    return ::symlink (target, file.getFullPathName().toRawUTF8()) == 0;
}

inline bool makeSocket (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    sockaddr_un address {};

    if (path.size() >= sizeof (address.sun_path))
        return false;

    address.sun_family = AF_UNIX;
    path.copy (address.sun_path, path.size());
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const auto bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    if (fd >= 0)
        ::close (fd);   // the socket file stays

    return bound;
}

inline const std::vector<SpecialFile>& specialFiles()
{
    static const std::vector<SpecialFile> made {
        { "Fifo", makeFifo },
        { "LinkToAFifo", [] (const juce::File& f)
            {
                const auto target = f.getSiblingFile ("target-fifo");
                return makeFifo (target) && makeLink (f, target.getFullPathName().toRawUTF8());
            } },
        { "LinkToDevZero", [] (const juce::File& f) { return makeLink (f, "/dev/zero"); } },
        { "LinkToDevUrandom", [] (const juce::File& f) { return makeLink (f, "/dev/urandom"); } },
        { "LinkToDevNull", [] (const juce::File& f) { return makeLink (f, "/dev/null"); } },
        { "Socket", makeSocket },
        { "Folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
    };

    return made;
}

/** Runs `call` on a thread of its own and waits for it at most
    `limitSeconds` (generous: it only turns a hang into a failure). When
    it has not ended by then, a FIFO at `fifo` is opened for writing once to
    release an open() that waits there, and false is returned. */
inline bool endsWithin (int limitSeconds, std::function<void()> call, const juce::File& fifo = {})
{
    std::packaged_task<void()> task (std::move (call));
    auto done = task.get_future();
    std::thread thread (std::move (task));

    if (done.wait_for (std::chrono::seconds (limitSeconds)) == std::future_status::ready)
    {
        thread.join();
        return true;
    }

    if (fifo != juce::File())
    {
        const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
            ::close (writer);
    }

    if (done.wait_for (std::chrono::seconds (limitSeconds)) == std::future_status::ready)
        thread.join();
    else
        thread.detach();

    return false;
}

/** The kind of what `file` names, links not followed: 'f' regular, 'p' FIFO,
    'l' link, 'd' folder, 's' socket, '-' nothing. */
inline char typeOf (const juce::File& file)
{
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return '-';

    if (S_ISREG (info.st_mode)) return 'f';
    if (S_ISFIFO (info.st_mode)) return 'p';
    if (S_ISLNK (info.st_mode)) return 'l';
    if (S_ISDIR (info.st_mode)) return 'd';
    if (S_ISSOCK (info.st_mode)) return 's';
    return '?';
}

} // namespace vendrel::test

namespace vendrel::test
{

/** Makes `folder` the working folder while it lives, so a test can see what
    a call left there. */
struct ScopedWorkingFolder
{
    explicit ScopedWorkingFolder (const juce::File& folder)
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }

    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

    const juce::File previous = juce::File::getCurrentWorkingDirectory();
};

} // namespace vendrel::test
