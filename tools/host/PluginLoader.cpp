#include "PluginLoader.h"

#include "HostError.h"
#include "core/FilePaths.h"
#include "core/RegularFile.h"

#include "core/WindowsHeaders.h"

#if ! JUCE_WINDOWS
 #include <dlfcn.h>
 #include <sys/utsname.h>
#endif

namespace vendrel::host
{
namespace
{

/** The module inside a VST3 bundle, where JUCE's loader expects it:
    Contents/<machine>-linux/<bundle name>.so on Linux,
    Contents/<architecture>-win/<bundle name>.vst3 on Windows. */
juce::File moduleFileInBundle (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    #if defined (_M_ARM64) || defined (__aarch64__)
     const juce::String folder = "arm64-win";
    #elif defined (_M_X64) || defined (__x86_64__)
     const juce::String folder = "x86_64-win";
    #else
     const juce::String folder = "x86-win";
    #endif
    const juce::String extension = ".vst3";
   #else
    utsname names {};
    const juce::String folder = juce::String (uname (&names) == 0 ? names.machine : "x86_64") + "-linux";
    const juce::String extension = ".so";
   #endif

    // The bundle's own name is joined literally (it may start with "~").
    return bk::files::childFile (bundle.getChildFile ("Contents").getChildFile (folder),
                                 bundle.getFileNameWithoutExtension() + extension);
}

juce::String firstLine (juce::String text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

/** Keeps the bundle's module loaded while JUCE opens it, so that a module that
    cannot be loaded is reported with the system loader's reason instead of
    JUCE's generic failure, and the module is initialised once. */
class ModuleProbe
{
public:
    explicit ModuleProbe (const juce::File& moduleFile)
    {
        const auto path = moduleFile.getFullPathName();

       #if JUCE_WINDOWS
        handle = LoadLibraryW (path.toWideCharPointer());

        if (handle == nullptr)
            throw HostError ("cannot load " + path + ": " + lastErrorText());

        if (GetProcAddress (handle, "GetPluginFactory") == nullptr)
            throw HostError (path + " is not a VST3 module (no GetPluginFactory)");
       #else
        // RTLD_LAZY puts off resolving functions until they are first called, and RTLD_LOCAL keeps
        // the module's symbols from being used to resolve those of libraries loaded later.
        handle = dlopen (path.toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);

        if (handle == nullptr)
            throw HostError ("cannot load " + path + ": " + firstLine (dlerror()));

        if (dlsym (handle, "GetPluginFactory") == nullptr)
            throw HostError (path + " is not a VST3 module (no GetPluginFactory)");
       #endif
    }

    // Gives up only the probe's own reference. The system counts references, so the module stays
    // loaded while anything else holds one.
    ~ModuleProbe()
    {
        if (handle == nullptr)
            return;

       #if JUCE_WINDOWS
        FreeLibrary (handle);
       #else
        dlclose (handle);
       #endif
    }

    // A copy would release the same handle a second time.
    ModuleProbe (const ModuleProbe&) = delete;
    ModuleProbe& operator= (const ModuleProbe&) = delete;

private:
   #if JUCE_WINDOWS
    static juce::String lastErrorText()
    {
        // Read before any other system call, which could overwrite the error code.
        const auto error = GetLastError();
        WCHAR* message = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
        // in message, hence the cast and the LocalFree below. Inserts are ignored because no
        // arguments are passed for them.
        const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                                | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, error, 0, reinterpret_cast<LPWSTR> (&message), 0, nullptr);
        // Copied into a juce::String before the buffer is freed. A length of 0 means the system
        // has no text for the code, and the result falls back to the number, such as "error 126".
        const auto text = length > 0 ? firstLine (juce::String (message)) : juce::String();
        LocalFree (message);

        return text.isNotEmpty() ? text : "error " + juce::String (static_cast<juce::uint32> (error));
    }

    HMODULE handle = nullptr;
   #else
    void* handle = nullptr;
   #endif
};

} // namespace

PluginLoader::PluginLoader()
{
    // The manager takes ownership of the format. As VST3 is the only one added, load scans for
    // nothing else.
    formatManager.addFormat (new juce::VST3PluginFormat());
}

LoadedPlugin PluginLoader::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        throw HostError ("no such bundle: " + path);

    if (! bundle.isDirectory() || ! bundle.hasFileExtension ("vst3"))
        throw HostError (path + " is not a VST3 bundle (expected a directory named *.vst3)");

    const auto moduleFile = moduleFileInBundle (bundle);

    if (! moduleFile.existsAsFile())
        throw HostError (path + " is not a VST3 bundle: missing "
                         + moduleFile.getRelativePathFrom (bundle));

    // The system loader opens the module with a blocking open(): a FIFO there would hang.
    if (const auto problem = bk::files::RegularFile::kindProblem (moduleFile); problem.isNotEmpty())
        throw HostError (path + " is not a VST3 bundle: " + moduleFile.getRelativePathFrom (bundle) + ": " + problem);

    const ModuleProbe probe (moduleFile);

    juce::OwnedArray<juce::PluginDescription> descriptions;

    // JUCE's VST3 hosting opens a bundle folder on Linux and the module file
    // itself on Windows.
   #if JUCE_WINDOWS
    const auto pluginPath = moduleFile.getFullPathName();
   #else
    const auto pluginPath = path;
   #endif

    for (auto* format : formatManager.getFormats())
        format->findAllTypesForFile (descriptions, pluginPath);

    if (descriptions.isEmpty())
        throw HostError (path + " contains no VST3 audio effect or instrument");

    LoadedPlugin loaded;
    loaded.description = *descriptions.getFirst();

    juce::String error;
    loaded.instance = formatManager.createPluginInstance (loaded.description, sampleRate, blockSize, error);

    if (loaded.instance == nullptr)
        throw HostError ("cannot create the plug-in in " + path + ": "
                         + (error.isNotEmpty() ? firstLine (error) : juce::String ("unknown error")));

    return loaded;
}

} // namespace vendrel::host
