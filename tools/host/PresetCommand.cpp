#include "PresetCommand.h"

#include "HostError.h"
#include "PluginLoader.h"
#include "PluginState.h"

#include "core/PresetFiles.h"

namespace vendrel::host
{
namespace
{

juce::File userPresetFile (const juce::String& name)
{
    return bk::presets::presetsFolder (true).getChildFile (name + bk::presets::extension);
}

void listPresets (std::ostream& out)
{
    namespace presets = bk::presets;

    for (const auto& file : presets::findPresetFiles (presets::presetsFolder (true)))
        out << "user: " << presets::displayName (file) << "\n";

    const auto factory = presets::presetsFolder (false);

    for (const auto& file : presets::findPresetFiles (factory))
        out << "factory: " << presets::displayName (file) << "\n";

    for (const auto& category : presets::findCategoryFolders (factory))
        for (const auto& file : presets::findPresetFiles (category))
            out << "factory: " << presets::displayName (category) << "/" << presets::displayName (file) << "\n";
}

void savePreset (const PresetsOptions& options, std::ostream& out)
{
    const auto file = userPresetFile (options.name);
    const auto state = options.stateFile.has_value() ? std::optional<juce::MemoryBlock> (readStateFile (*options.stateFile))
                                                     : std::nullopt;

    PluginLoader loader;
    auto plugin = loader.load (*options.bundle);

    if (state.has_value())
        loadHostState (*plugin.instance, *state);

    if (! options.settings.empty())
        HostedParameters::forInstance (*plugin.instance).apply (options.settings);

    auto xml = pluginStateXml (saveHostState (*plugin.instance));

    if (xml == nullptr)
        throw HostError ("the plug-in's state is not JUCE XML");

    // A preset is the plug-in's state without the editor's attributes.
    xml->deleteAllChildElementsWithTagName ("Attributes");

    if (! bk::presets::writePresetFile (file, juce::ValueTree::fromXml (*xml)))
        throw HostError ("cannot write the preset " + file.getFullPathName());

    out << "saved " << file.getFullPathName() << "\n";
}

void loadPreset (const PresetsOptions& options, std::ostream& out)
{
    const auto file = userPresetFile (options.name);
    const auto tree = bk::presets::readPresetFile (file);

    if (! tree.isValid())
        throw HostError ("cannot read a preset from " + file.getFullPathName());

    const auto preset = tree.createXml();

    PluginLoader loader;
    auto plugin = loader.load (*options.bundle);
    loadHostState (*plugin.instance, hostStateWithPreset (saveHostState (*plugin.instance), *preset, file));

    const auto xml = pluginStateXml (saveHostState (*plugin.instance));

    if (xml == nullptr)
        throw HostError ("the plug-in's state is not JUCE XML");

    out << xml->toString();
}

void deletePreset (const PresetsOptions& options, std::ostream& out)
{
    const auto file = userPresetFile (options.name);

    if (! file.existsAsFile())
        throw HostError ("no preset " + file.getFullPathName());

    if (! bk::presets::moveToTrash (file))
        throw HostError ("cannot move " + file.getFullPathName() + " to the trash");

    out << "moved " << file.getFullPathName() << " to the trash\n";
}

} // namespace

void runPresets (const PresetsOptions& options, std::ostream& out)
{
    using Action = PresetsOptions::Action;

    switch (options.action)
    {
        case Action::where:
            out << "user: " << bk::presets::presetsFolder (true).getFullPathName() << "\n"
                << "factory: " << bk::presets::presetsFolder (false).getFullPathName() << "\n";
            break;

        case Action::list:   listPresets (out); break;
        case Action::save:   savePreset (options, out); break;
        case Action::load:   loadPreset (options, out); break;
        case Action::remove: deletePreset (options, out); break;
    }
}

} // namespace vendrel::host
