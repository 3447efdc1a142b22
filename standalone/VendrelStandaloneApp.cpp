// The standalone app: JUCE's standalone plug-in window around Vendrel. On its
// first start (no audio settings saved yet) it plays through JACK when a JACK
// server is running; otherwise JUCE's first device type with devices (ALSA on
// Linux) is used. Settings are saved where JUCE's standalone app saves them
// (~/.config/Vendrel.settings on Linux), in its format, by SettingsFile, which
// reads whatever is there within bounds and moves a damaged file aside.

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "SettingsFile.h"
#include "core/RegularFile.h"

#include <iostream>

namespace vendrel
{
namespace
{

/** Switches to JACK if a JACK server answers (JUCE lists JACK devices only then). */
void preferJack (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != "JACK")
            continue;

        type->scanForDevices();

        if (! type->getDeviceNames (false).isEmpty() && manager.getCurrentAudioDeviceType() != type->getTypeName())
            manager.setCurrentAudioDeviceType (type->getTypeName(), true);
    }
}

/** JUCE's standalone window, whose Options menu loads a saved state through
    the bounded regular-file reader: JUCE's own item reads whatever file is
    chosen whole, so a FIFO there would hang the app and a device fill its
    memory. The other items are JUCE's. */
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    enum MenuItem { audioSettings = 1, saveState, loadState, resetState };

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (
            +[] (int result, StandaloneWindow* window)
            {
                if (window == nullptr || result == 0)
                    return;

                if (result == loadState)
                    window->askUserToLoadState();
                else
                    window->handleMenuResult (result);
            }, this));
    }

    void askUserToLoadState()
    {
        chooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), pluginHolder->getLastFile());

        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chosen)
        {
            const auto file = chosen.getResult();

            if (file == juce::File())
                return;

            pluginHolder->setLastFile (chosen);
            const auto contents = bk::files::readRegularFile (file, (size_t) SettingsFile::maximumStateBytes);

            if (! contents.ok())
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                        TRANS ("Couldn't read from the specified file!") + "\n"
                                                            + file.getFullPathName() + ": " + contents.problemText);
                return;
            }

            if (auto* processor = getAudioProcessor())
                processor->setStateInformation (contents.data.getData(), (int) contents.data.getSize());
        });
    }

    std::unique_ptr<juce::FileChooser> chooser;
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    /** Where JUCE's standalone app keeps its settings on each platform. */
    static juce::File settingsLocation()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        return options.getDefaultFile();
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = std::make_unique<SettingsFile> (settingsLocation());
        reportDamage (*settings);

        const auto firstStart = settings->getXmlValue ("audioSetup") == nullptr;

        window = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);

        if (firstStart)
            preferJack (window->pluginHolder->deviceManager);

        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    static void reportDamage (const SettingsFile& file)
    {
        if (file.getOutcome() != SettingsFile::Outcome::damaged)
            return;

        std::cerr << "Vendrel: the settings file " << file.getFile().getFullPathName() << " is damaged ("
                  << file.getDamage() << "); ";

        if (file.getMovedAsideFile() != juce::File())
            std::cerr << "moved it to " << file.getMovedAsideFile().getFullPathName()
                      << " and started with the default settings" << std::endl;
        else
            std::cerr << "it could not be moved aside, so it is left as it is and the settings are not saved" << std::endl;
    }

    std::unique_ptr<SettingsFile> settings;
    std::unique_ptr<StandaloneWindow> window;
};

} // namespace
} // namespace vendrel

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new vendrel::StandaloneApp(); }
