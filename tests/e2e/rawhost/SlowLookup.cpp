// Preloaded (LD_PRELOAD) into the raw host: getaddrinfo() for one test host
// name sleeps, then fails, as a lookup does when the network's resolver is
// slow and the name does not exist. Every other lookup goes to the C library.

#include "SlowLookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{
    std::atomic<int> begun { 0 };
    std::atomic<int> returned { 0 };

    void sleepMilliseconds (long milliseconds)
    {
        timespec remaining { milliseconds / 1000, (milliseconds % 1000) * 1000000L };

        while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
        {
        }
    }
}

extern "C"
{

__attribute__ ((visibility ("default"))) int vendrel_slow_lookups_begun()    { return begun.load(); }
__attribute__ ((visibility ("default"))) int vendrel_slow_lookups_returned() { return returned.load(); }

__attribute__ ((visibility ("default")))
int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node != nullptr && std::strcmp (node, VENDREL_SLOW_LOOKUP_HOST) == 0)
    {
        ++begun;
        sleepMilliseconds (VENDREL_SLOW_LOOKUP_MS);
        ++returned;
        return EAI_NONAME;
    }

    using Function = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Function> (dlsym (RTLD_NEXT, "getaddrinfo"));

    return next != nullptr ? next (node, service, hints, result) : EAI_SYSTEM;
}

}
