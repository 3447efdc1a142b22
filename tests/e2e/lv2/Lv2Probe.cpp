// vendrel-lv2-probe: a host with no UI for the X server tests, as jalv -n or
// a render server runs a plug-in. It instantiates the plug-in, renders a
// half-scale impulse with 100 ms echoes and prints where the echo is:
//
//     vendrel-lv2-probe BUNDLE URI [--pause FOLDER] [--refuse-x]
//
// prints "echo <sample> <level>" and "x-connections <count>", and exits 0
// when the plug-in instantiated and rendered. --pause FOLDER: after the first
// block, create FOLDER/ready and wait until FOLDER/go exists (at most two
// minutes) before rendering the rest, so that a test can take the X server
// away in between.
//
// Every connect() of the process (this executable exports its own, found
// before the C library's) is watched: one to an X display, a Unix socket
// named .../.X11-unix/X<n> (also in the abstract namespace) or TCP port
// 6000 + n, is counted, and with --refuse-x it fails as if nothing listened.

#include "Lv2Host.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{
std::atomic<int> xConnections { 0 };
std::atomic<bool> refuseX { false };

bool isXDisplay (const sockaddr* address, socklen_t length)
{
    if (address == nullptr)
        return false;

    if (address->sa_family == AF_UNIX && length > offsetof (sockaddr_un, sun_path))
    {
        const auto* path = reinterpret_cast<const sockaddr_un*> (address)->sun_path;
        const auto pathLength = std::min ((size_t) length - offsetof (sockaddr_un, sun_path), sizeof (sockaddr_un::sun_path));
        // An abstract name starts with a zero byte; the bytes after it are the name.
        const auto name = path[0] == '\0' ? std::string (path + 1, pathLength - 1) : std::string (path, strnlen (path, pathLength));
        return name.find ("/.X11-unix/X") != std::string::npos;
    }

    const auto isXPort = [] (uint16_t networkPort) { const auto port = ntohs (networkPort); return port >= 6000 && port < 6256; };

    if (address->sa_family == AF_INET && length >= (socklen_t) sizeof (sockaddr_in))
        return isXPort (reinterpret_cast<const sockaddr_in*> (address)->sin_port);

    if (address->sa_family == AF_INET6 && length >= (socklen_t) sizeof (sockaddr_in6))
        return isXPort (reinterpret_cast<const sockaddr_in6*> (address)->sin6_port);

    return false;
}

bool exists (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0;
}
} // namespace

extern "C" int connect (int socket, const sockaddr* address, socklen_t length)
{
    using Connect = int (*) (int, const sockaddr*, socklen_t);
    static const auto realConnect = reinterpret_cast<Connect> (dlsym (RTLD_NEXT, "connect"));

    if (isXDisplay (address, length))
    {
        ++xConnections;

        if (refuseX)
        {
            errno = ECONNREFUSED;
            return -1;
        }
    }

    return realConnect (socket, address, length);
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: vendrel-lv2-probe BUNDLE URI [--pause FOLDER] [--refuse-x]\n");
        return 2;
    }

    std::string pauseFolder;

    for (int i = 3; i < argc; ++i)
    {
        const std::string_view argument (argv[i]);

        if (argument == "--pause" && i + 1 < argc)
            pauseFolder = argv[++i];
        else if (argument == "--refuse-x")
            refuseX = true;
        else
        {
            std::fprintf (stderr, "vendrel-lv2-probe: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    try
    {
        constexpr double sampleRate = 48000.0;
        constexpr int block = 32;   // under a millisecond: no stall timer runs (see Lv2ParityTest)
        constexpr size_t length = 9600;

        char* bundle = realpath (argv[1], nullptr);
        if (bundle == nullptr)
            throw std::runtime_error (std::string ("no bundle ") + argv[1]);
        const std::string bundlePath (bundle);
        std::free (bundle);

        vendrel::lv2::World world (bundlePath, argv[2]);
        vendrel::lv2::Instance instance (world, sampleRate, block);

        for (const auto& [id, value] : { std::pair { "TapeWarble", 0.0f }, { "TapeFuzz", -80.0f }, { "DelayTimeMs", 100.0f },
                                         { "DelayFeedback", 50.0f }, { "DelayMixAmount", 50.0f } })
            instance.setParameter (id, value);

        std::vector<std::vector<float>> input (2, std::vector<float> (length, 0.0f));
        input[0][0] = input[1][0] = 0.5f;

        // The first block, with the settings and the impulse.
        const std::vector<std::vector<float>> head { { input[0].begin(), input[0].begin() + block }, { input[1].begin(), input[1].begin() + block } };
        auto output = instance.process (head, { block });

        if (! pauseFolder.empty())
        {
            std::fclose (std::fopen ((pauseFolder + "/ready").c_str(), "w"));

            for (int waited = 0; ! exists (pauseFolder + "/go"); waited += 10)
            {
                if (waited > 120000)
                {
                    std::fprintf (stderr, "vendrel-lv2-probe: %s/go did not appear\n", pauseFolder.c_str());
                    return 3;
                }
                usleep (10000);
            }
        }

        const std::vector<std::vector<float>> tail { { input[0].begin() + block, input[0].end() }, { input[1].begin() + block, input[1].end() } };
        const auto rest = instance.process (tail, { block });

        size_t echoAt = 0;
        float echoLevel = 0.0f;

        for (size_t i = 0; i < rest[0].size(); ++i)
        {
            if (std::abs (rest[0][i]) > echoLevel)
            {
                echoLevel = std::abs (rest[0][i]);
                echoAt = i + block;
            }
        }

        std::printf ("echo %zu %.6f\n", echoAt, echoLevel);
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "vendrel-lv2-probe: %s\n", failure.what());
        std::printf ("x-connections %d\n", xConnections.load());
        return 1;
    }

    std::printf ("x-connections %d\n", xConnections.load());
    return 0;
}
