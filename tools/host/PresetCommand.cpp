#include "PresetCommand.h"

#include "HostError.h"
#include "PluginLoader.h"
#include "PluginState.h"

#include "core/PresetFiles.h"
#include "core/RegularFile.h"

namespace vendrel::host
{
namespace
{

juce::File userPresetFile (const juce::String& name)
{
    return bk::presets::presetFile (bk::presets::presetsFolder (true), name);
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
    const auto kind = bk::files::kindOf (file);

    // Checked before the plug-in is loaded; writePresetFile refuses these too.
    if (kind == bk::files::Kind::folder || kind == bk::files::Kind::special)
        throw HostError ("cannot save the preset " + file.getFullPathName() + ": that name is taken by "
                         + (kind == bk::files::Kind::folder ? "a folder" : "a FIFO, device or socket"));

    if (bk::presets::isReadOnly (file))
        throw HostError ("the preset " + file.getFullPathName() + " is read-only; it is not replaced");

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
    const auto read = bk::presets::readPreset (file);

    if (! read.state.isValid())
        throw HostError ("cannot read a preset from " + file.getFullPathName() + ": " + read.problem);

    const auto preset = read.state.createXml();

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

    if (const auto kind = bk::files::kindOf (file); kind != bk::files::Kind::regular)
        throw HostError (kind == bk::files::Kind::missing ? "no preset " + file.getFullPathName()
                                                          : file.getFullPathName() + " is not a preset file: "
                                                                + bk::files::describe (bk::files::statusOf (kind), 0));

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
