#include "PluginLoader.h"

#include "HostError.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace vendrel::host
{
namespace
{

/** The shared object inside a Linux VST3 bundle, where JUCE's loader expects
    it: Contents/<machine>-linux/<bundle name>.so */
juce::File moduleFileInBundle (const juce::File& bundle)
{
    utsname names {};
    const juce::String machine = uname (&names) == 0 ? names.machine : "x86_64";

    return bundle.getChildFile ("Contents")
                 .getChildFile (machine + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

juce::String firstLine (juce::String text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

/** Keeps the bundle's module loaded while JUCE opens it, so that a module that
    cannot be loaded is reported with the dynamic loader's reason instead of
    JUCE's generic failure, and the module is initialised once. */
class ModuleProbe
{
public:
    explicit ModuleProbe (const juce::File& moduleFile)
    {
        handle = dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);

        if (handle == nullptr)
            throw HostError ("cannot load " + moduleFile.getFullPathName() + ": " + firstLine (dlerror()));

        if (dlsym (handle, "GetPluginFactory") == nullptr)
            throw HostError (moduleFile.getFullPathName() + " is not a VST3 module (no GetPluginFactory)");
    }

    ~ModuleProbe()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    ModuleProbe (const ModuleProbe&) = delete;
    ModuleProbe& operator= (const ModuleProbe&) = delete;

private:
    void* handle = nullptr;
};

} // namespace

PluginLoader::PluginLoader()
{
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

    const ModuleProbe probe (moduleFile);

    juce::OwnedArray<juce::PluginDescription> descriptions;

    for (auto* format : formatManager.getFormats())
        format->findAllTypesForFile (descriptions, path);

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
