#pragma once

#include "ui/Button.h"
#include "ui/Component.h"
#include "ui/PresetsMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace bk::ui
{

/** The strip along the top of the editor: the logo button (badge disc, logo
    mark, product name and a dot when a newer version is known) with its menu
    of version, links and settings, and the presets bar to its right. */
class TopBar : public bk::Component
{
public:
    explicit TopBar (AudioProcessorStateHolder& stateHolder);
    ~TopBar() override;

    void resized() override;

    /** Called while the logo menu is built, after its settings; adds nothing here. */
    virtual void addMenuItems (juce::PopupMenu& menu);

    /** The logo menu as it is shown now: version line, web site, chat,
        separator, settings, extras. */
    juce::PopupMenu buildMenu();

    /** The settings the logo menu offers, in order. Each is a section: its
        name as a line that cannot be chosen, then one item per choice with the
        current one ticked. Choosing another sets the parameter as one host
        gesture and one step of the undo history. */
    std::vector<juce::AudioParameterChoice*> menuSettings;

    /** Whether the update check has found a newer version (read, never watched). */
    bool isNewVersionAvailable() const;

    static constexpr const char* productName = "Vendrel";
    static constexpr float nameHeight = 28.0f;
    static constexpr int nameTypeface = 7;

    /** The build's addresses of the maker's web site and chat invitation. */
    static juce::URL getWebsiteUrl();
    static juce::URL getChatUrl();

    Button logoButton;
    PresetsMenu presetsMenu;

    /** Opens a menu item's address; the default browser unless replaced (tests). */
    std::function<void (const juce::URL&)> openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

private:
    void showTopMenu();
    void addSettingSection (juce::PopupMenu& menu, juce::AudioParameterChoice& setting);
    void paintLogoButton (juce::Graphics& g, Button& button);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace bk::ui
