#pragma once

// Points the per-user folders (XDG_CONFIG_HOME, XDG_DATA_HOME) and the
// factory presets folder at a fresh temporary folder for one test, and puts
// the environment back afterwards: tests never touch the real user folders.

#include "core/PresetFiles.h"
#include "support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vendrel::test
{

class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second.has_value())
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
        }
    }

    void set (const char* name, const juce::String& value)
    {
        const auto* previous = std::getenv (name);
        saved.emplace_back (name, previous != nullptr ? std::optional<std::string> (previous) : std::nullopt);
        ::setenv (name, value.toRawUTF8(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

struct TemporaryPresetFolders
{
    TemporaryPresetFolders()
    {
        root.createDirectory();
        environment.set ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName());
        environment.set ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName());
        environment.set (bk::presets::factoryFolderVariable, factory.getFullPathName());
    }

    ~TemporaryPresetFolders() { root.deleteRecursively(); }

    juce::File userFolder() const
    {
        return root.getChildFile ("config").getChildFile ("Brennick").getChildFile ("Vendrel").getChildFile ("Presets");
    }

    juce::File trash() const { return root.getChildFile ("data").getChildFile ("Trash"); }

    const juce::File root = uniqueTemporaryFolder ("vendrel-presets-test");
    const juce::File factory = root.getChildFile ("factory");
    ScopedEnvironment environment;
};

/** A file holding `text` exactly, with its parent folders created. */
inline juce::File writeTextFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, nullptr);
    return file;
}

} // namespace vendrel::test
