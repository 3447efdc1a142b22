// A bare VST3 host that restores damaged component states, as a host does
// when it opens a damaged project: the plug-in's state followed by JUCE's
// private block whose length field (or content) was damaged. Each restore must
// return, keep the plug-in working and apply the plug-in's own data in front
// of the block; the state read back must equal the one written before.
//
// Plain C++ against the VST3 SDK interfaces only; no JUCE in this process
// besides the plug-in's own, so that AddressSanitizer sees the plug-in's
// reads as a host would cause them.
//
//   vendrel_state_host BUNDLE.vst3
//
// Exit code 0 when every case held, 1 when one failed, 2 on bad usage.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include "ModulePath.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;
using vendrel::rawhost::moduleInBundle;
using Bytes = std::vector<std::uint8_t>;

/** A stream over bytes in memory, as hosts hand states to plug-ins. */
class MemoryStream : public IBStream
{
public:
    explicit MemoryStream (Bytes initial = {}) : bytes (std::move (initial)) {}
    virtual ~MemoryStream() = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        {
            addRef();
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }   // lives on the stack

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = (int32) (bytes.size() - position);
        const auto count = numBytes < available ? numBytes : available;

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);

        position += (size_t) (count > 0 ? count : 0);

        if (numBytesRead != nullptr)
            *numBytesRead = count > 0 ? count : 0;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto* data = static_cast<const std::uint8_t*> (buffer);
        bytes.resize (position);
        bytes.insert (bytes.end(), data, data + numBytes);
        position += (size_t) numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) bytes.size();
        const auto target = base + pos;

        if (target < 0 || target > (int64) bytes.size())
            return kResultFalse;

        position = (size_t) target;

        if (result != nullptr)
            *result = target;

        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = (int64) position;

        return kResultOk;
    }

    Bytes bytes;

private:
    size_t position = 0;
    uint32 references = 1;
};

constexpr char privateIdentifier[] = "JUCEPrivateData";
constexpr size_t identifierSize = sizeof (privateIdentifier) - 1;

void putLength (Bytes& state, std::uint64_t length)
{
    // The length stands right in front of the identifier, little-endian.
    auto* at = state.data() + state.size() - identifierSize - 8;

    for (int i = 0; i < 8; ++i)
        at[i] = (std::uint8_t) (length >> (8 * i));
}

std::uint64_t lengthIn (const Bytes& state)
{
    const auto* at = state.data() + state.size() - identifierSize - 8;
    std::uint64_t length = 0;

    for (int i = 7; i >= 0; --i)
        length = (length << 8) | at[i];

    return length;
}

/** The plug-in's own part of a state: everything before JUCE's block. */
Bytes pluginPart (const Bytes& state)
{
    const auto blockSize = lengthIn (state) + 16 + identifierSize;
    return Bytes (state.begin(), state.end() - (std::ptrdiff_t) blockSize);
}

struct DamagedCase
{
    const char* name;
    std::function<Bytes (const Bytes& good)> make;
};

std::vector<DamagedCase> damagedCases()
{
    auto withLength = [] (std::uint64_t length)
    {
        return [length] (const Bytes& good) { auto state = good; putLength (state, length); return state; };
    };

    /** The private block replaced by `content` of a correct length. */
    auto withBlock = [] (Bytes content)
    {
        return [content] (const Bytes& good)
        {
            auto state = pluginPart (good);
            state.insert (state.end(), 8, 0);
            state.insert (state.end(), content.begin(), content.end());
            state.insert (state.end(), 8, 0);
            state.insert (state.end(), privateIdentifier, privateIdentifier + identifierSize);
            putLength (state, content.size());
            return state;
        };
    };

    Bytes hugeCounts { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a', 0,
                       4, 0xff, 0xff, 0xff, 0x7f,      // property count 0x7fffffff
                       'x', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    Bytes hugeChildren { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a', 0,
                         0,                             // no properties
                         4, 0xff, 0xff, 0xff, 0x7f };  // child count 0x7fffffff

    return {
        { "LengthFarBeyondTheData", withLength (0x7fffffff) },
        { "LengthOfAllTheData", [withLength] (const Bytes& good) { return withLength (good.size()) (good); } },
        { "LengthOneTooLarge", [] (const Bytes& good) { auto state = good; putLength (state, lengthIn (good) + (std::uint64_t) pluginPart (good).size() + 1); return state; } },
        { "LengthWithTheTopBitSet", withLength (0x8000000000000010ull) },
        { "BlockClaimingHugePropertyCount", withBlock (hugeCounts) },
        { "BlockClaimingHugeChildCount", withBlock (hugeChildren) },
    };
}

int fail (const std::string& what)
{
    std::fprintf (stderr, "%s\n", what.c_str());
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE.vst3\n", argv[0]);
        return 2;
    }

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (*)();

    const auto modulePath = moduleInBundle (argv[1]);
    void* const module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        return fail (dlerror());

    const auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (module, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ExitFunction> (dlsym (module, "ModuleExit"));
    const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (module, "GetPluginFactory"));

    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (module))
        return fail ("not a VST3 module");

    auto* const factory = getFactory();
    Vst::IComponent* component = nullptr;

    for (int32 i = 0; factory != nullptr && i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    }

    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        return fail ("no audio component created");

    MemoryStream saved;

    if (component->getState (&saved) != kResultOk || saved.bytes.size() < identifierSize + 16
        || std::memcmp (saved.bytes.data() + saved.bytes.size() - identifierSize, privateIdentifier, identifierSize) != 0)
        return fail ("the plug-in's state does not end with JUCE's private block");

    // A restored state reads back as it was written; the restore marks it clean.
    auto restore = [component] (const Bytes& bytes)
    {
        MemoryStream input (bytes);
        component->setState (&input);
        MemoryStream after;
        component->getState (&after);
        return after.bytes;
    };

    const auto baseline = restore (saved.bytes);

    // The state to restore differs from the baseline in one value, so that a
    // restore that applied nothing is seen.
    auto good = baseline;
    static constexpr char drive[] = "id=\"TapeDrive\" value=\"1";
    const auto at = std::search (good.begin(), good.end(), drive, drive + sizeof (drive) - 1);

    if (at == good.end())
        return fail ("no TapeDrive value of 1x in the state");

    *(at + (std::ptrdiff_t) sizeof (drive) - 2) = '2';

    if (restore (good) != good)
        return fail ("an undamaged state does not read back as it was written");

    int failures = 0;

    for (const auto& damaged : damagedCases())
    {
        restore (baseline);
        const auto after = restore (damaged.make (good));

        const auto held = after == good;
        std::printf ("%s: %s\n", damaged.name, held ? "the plug-in's data applied, the block ignored"
                                                     : "FAILED: the state read back is not the plug-in's data");
        failures += held ? 0 : 1;
    }

    component->terminate();
    component->release();
    factory->release();
    moduleExit();
    dlclose (module);

    return failures == 0 ? 0 : 1;
}
