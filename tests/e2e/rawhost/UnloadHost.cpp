// A bare VST3 host that does what plug-in scanners do, many times over: load
// the module, create the plug-in's component, release it shortly after, exit
// the module and unload it. Each plug-in instance starts the update check,
// whose host name lookup the preloaded slow-lookup library holds for two
// seconds, so every release and unload happens while a lookup is under way.
// After the last round the host waits until every lookup has returned: if
// code they return into was unmapped, the process dies of a signal.
//
// Plain C++ against the VST3 SDK interfaces only; no JUCE in this process
// besides the plug-in's own.
//
//   vendrel_unload_host BUNDLE.vst3 [ROUNDS]
//
// Exit code 0 when every round worked, 1 when one failed, 2 on bad usage or
// when the slow-lookup library is not preloaded.

#include "SlowLookup.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include "ModulePath.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{

using namespace Steinberg;
using vendrel::rawhost::moduleInBundle;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long an instance lives: a scanner's create-query-destroy.
constexpr auto instanceLifetime = 200ms;

// Generous limits for conditions that come true within milliseconds on an
// idle machine; they only turn a hang into a failure.
constexpr auto lookupStartLimit = 20s;
constexpr auto lookupEndLimit = 30s;

// Time for threads that returned from a lookup to run on into the code that
// called it, after the library counted them as returned.
constexpr auto afterLookupsReturned = 500ms;

bool waitFor (VendrelSlowLookupCounter counter, int atLeast, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;

    while (counter() < atLeast)
    {
        if (Clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (5ms);
    }

    return true;
}

int fail (const char* what, int round)
{
    std::fprintf (stderr, "round %d: %s\n", round, what);
    return 1;
}

/** One round: load, create, release after instanceLifetime, exit, unload. */
int runRound (const std::string& modulePath, int round, VendrelSlowLookupCounter lookupsBegun, double& releaseMs)
{
    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (*)();

    void* const module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        return fail (dlerror(), round);

    const auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (module, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ExitFunction> (dlsym (module, "ModuleExit"));
    const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (module, "GetPluginFactory"));

    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr)
        return fail ("not a VST3 module", round);

    if (! moduleEntry (module))
        return fail ("ModuleEntry failed", round);

    auto* const factory = getFactory();

    if (factory == nullptr)
        return fail ("no factory", round);

    const auto lookupsBefore = lookupsBegun();
    Vst::IComponent* component = nullptr;
    const auto created = Clock::now();

    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    }

    if (component == nullptr)
        return fail ("no audio component created", round);

    if (component->initialize (nullptr) != kResultOk)
        return fail ("initialize failed", round);

    // Release while this instance's lookup is under way.
    if (! waitFor (lookupsBegun, lookupsBefore + 1, lookupStartLimit))
        return fail ("the update check never looked up the endpoint's name", round);

    std::this_thread::sleep_until (created + instanceLifetime);

    const auto releaseStart = Clock::now();
    component->terminate();
    component->release();
    releaseMs = std::max (releaseMs, std::chrono::duration<double, std::milli> (Clock::now() - releaseStart).count());

    factory->release();

    if (! moduleExit())
        return fail ("ModuleExit failed", round);

    if (dlclose (module) != 0)
        return fail (dlerror(), round);

    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE.vst3 [ROUNDS]\n", argv[0]);
        return 2;
    }

    const auto lookupsBegun = reinterpret_cast<VendrelSlowLookupCounter> (dlsym (RTLD_DEFAULT, VENDREL_SLOW_LOOKUPS_BEGUN));
    const auto lookupsReturned = reinterpret_cast<VendrelSlowLookupCounter> (dlsym (RTLD_DEFAULT, VENDREL_SLOW_LOOKUPS_RETURNED));

    // Without the library the lookup would go to the real resolver.
    if (lookupsBegun == nullptr || lookupsReturned == nullptr)
    {
        std::fprintf (stderr, "the slow-lookup library is not preloaded (LD_PRELOAD)\n");
        return 2;
    }

    const auto modulePath = moduleInBundle (argv[1]);
    const auto rounds = argc > 2 ? std::atoi (argv[2]) : 20;

    if (rounds < 1)
    {
        std::fprintf (stderr, "ROUNDS must be a positive number\n");
        return 2;
    }

    setenv ("VENDREL_UPDATE_ENDPOINT", "http://" VENDREL_SLOW_LOOKUP_HOST, 1);

    double longestReleaseMs = 0.0;

    for (int round = 1; round <= rounds; ++round)
        if (const auto result = runRound (modulePath, round, lookupsBegun, longestReleaseMs); result != 0)
            return result;

    // Every lookup now returns into a module that the host has unloaded.
    const auto numLookups = lookupsBegun();

    if (! waitFor (lookupsReturned, numLookups, lookupEndLimit))
        return fail ("lookups did not return", rounds);

    std::this_thread::sleep_for (afterLookupsReturned);

    const bool stillMapped = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr;

    std::printf ("%d rounds, %d slow lookups, longest release %.1f ms, module %s after unloading\n",
                 rounds, numLookups, longestReleaseMs, stillMapped ? "still mapped" : "unmapped");
    return 0;
}
