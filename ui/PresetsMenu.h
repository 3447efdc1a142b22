#pragma once

#include "ui/Button.h"
#include "ui/Component.h"
#include "ui/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace bk::ui
{

/** The presets bar: the current preset's name (with "*" once the state has
    changed since it was loaded or saved), previous / random / next buttons,
    and a menu of the factory presets (with one level of category
    sub-folders), the user's presets, "Save" and "Delete". The current preset
    and the changed flag are the "preset" and "dirty" attributes of the state,
    so they outlive the editor. The folders are scanned each time the menu is
    built. */
class PresetsMenu : public bk::Component,
                    private juce::ValueTree::Listener
{
public:
    explicit PresetsMenu (bk::AudioProcessorStateHolder& stateHolder);
    ~PresetsMenu() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The menu of all presets; refills presetFiles in menu order. */
    juce::PopupMenu buildMenu();

    void selectPrevious();
    void selectNext();
    void selectRandom();

    /** Applies the preset in `file` like a host restore and makes it the
        current, unchanged preset, as one step of the undo history. A file
        that is missing, oversized or not a valid preset changes nothing. */
    void loadPreset (const juce::File& file);

    /** Writes the state without attributes to `file` and loads it; a failed
        write leaves any existing file as it was and loads nothing. */
    void savePreset (const juce::File& file);

    /** Moves the preset at `path` to the user's trash; when it was the
        current preset, its neighbour in the list is loaded. A file that
        cannot be moved stays in the list. */
    void deletePreset (const juce::String& path);

    /** Saves under `typedText` filtered to a file name (the date and time
        when nothing is left), asking before overwriting. */
    void saveAs (const juce::String& typedText);

    /** Opens the name editor over the label with the current name, all of
        it selected, and gives it the keyboard focus, as the "Save" item does:
        what is typed replaces the name. Return saves under the typed name,
        Escape (or a click anywhere else in the editor) closes it without
        saving. */
    void showNameEditor();

    /** Whether the name editor is open. */
    bool isEditingName() const { return nameEditor.isOpen(); }

    /** Closes the name editor, saving what was typed when `save` is true. */
    void closeNameEditor (bool save);

    /** `name` with "*" when `changed`, shortened with an ellipsis before the
        "*" so that the whole text fits `width` pixels in `font`. */
    static juce::String fitName (const juce::String& name, bool changed, const juce::Font& font, float width);

    /** The pop-ups for an existing name and for deleting `path`. */
    juce::PopupMenu buildOverwriteMenu (const juce::String& name, const juce::File& file);
    juce::PopupMenu buildDeleteMenu (const juce::String& path);

    /** The shown name: the current preset's, or "Default", with "*" when changed. */
    juce::String labelText() const;

    juce::Random random;
    juce::Label nameLabel;
    TextField nameEditor;
    Button menuButton, previousButton, nextButton, randomButton;

    /** Every preset file of the last menu build, in menu order. */
    std::vector<juce::File> presetFiles;

    /** Shows a menu or confirmation; by default asynchronously, below the
        name. Tests replace it to inspect and pick items. */
    std::function<void (juce::PopupMenu)> showPopup;

    juce::PopupMenu::Options menuOptions();

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void applyPresetFile (const juce::File& file);

    void showMenu();
    void confirmDelete (const juce::String& path);
    void refreshLabel();
    void requestLabelRefresh();
    void nameEditorClosed (bool save);
    void layoutMenuButton();
    bool addPresetItems (const juce::File& folder, juce::PopupMenu& menu);
    void setAttribute (const juce::Identifier& key, const juce::var& value);

    /** Hands label refreshes requested on other threads (a host restoring
        its state) to the message thread. */
    struct LabelRefresher : juce::AsyncUpdater
    {
        explicit LabelRefresher (std::function<void()> refreshToRun) : refresh (std::move (refreshToRun)) {}
        void handleAsyncUpdate() override { refresh(); }
        std::function<void()> refresh;
    };

    LabelRefresher labelRefresher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsMenu)
};

} // namespace bk::ui
