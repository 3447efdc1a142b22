#include "ui/PresetsMenu.h"

#include "core/AudioProcessorStateHolder.h"
#include "core/PresetFiles.h"
#include "style/Colours.h"
#include "style/Icons.h"
#include "style/Typefaces.h"
#include "ui/HoverIcon.h"

#include <algorithm>
#include <cmath>

namespace bk::ui
{

namespace
{
    constexpr int labelTypeface = 7;   // Montserrat Light
    constexpr float labelHeight = 28.0f;

    void setUpIconButton (Button& button, AudioProcessorStateHolder& holder, style::Icon icon)
    {
        button.onPaint = [&holder, icon] (juce::Graphics& g, Button& b)
        {
            drawHoverIcon (holder, g, b, style::getIcon (icon));
        };
    }

    void setUpAnimator (Button& button)
    {
        button.animator.frameRateHz = 60.0f;
        button.animator.fadeInMs = 60.0f;
        button.animator.fadeOutMs = 150.0f;
        button.animator.enabled = true;
    }

    bool isMessageThread()
    {
        const auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

PresetsMenu::PresetsMenu (AudioProcessorStateHolder& holder)
    : bk::Component (holder, "Presets"),
      random (juce::Time::currentTimeMillis()),
      labelRefresher ([this] { refreshLabel(); })
{
    nameLabel.setFont (style::typefaces::withHeight (labelTypeface, labelHeight));
    nameLabel.setJustificationType (juce::Justification::centredRight);
    nameLabel.setInterceptsMouseClicks (false, false);
    nameLabel.setEditable (false, false, false);
    refreshLabel();

    menuButton.onClick = [this] { showMenu(); };
    setUpIconButton (previousButton, holder, style::Icon::previous);
    previousButton.onClick = [this] { selectPrevious(); };
    setUpIconButton (randomButton, holder, style::Icon::dice);
    randomButton.onClick = [this] { selectRandom(); };
    setUpIconButton (nextButton, holder, style::Icon::next);
    nextButton.onClick = [this] { selectNext(); };

    for (auto* button : { &menuButton, &previousButton, &nextButton, &randomButton })
        setUpAnimator (*button);

    nameLabel.addListener (this);

    showPopup = [this] (juce::PopupMenu menu)
    {
        menu.setLookAndFeel (&getLookAndFeel());
        menu.showMenuAsync (menuOptions());
    };

    buildMenu();

    addAndMakeVisible (menuButton);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (randomButton);
    addAndMakeVisible (nextButton);

    holder.parameterState.state.addListener (this);
    holder.properties.addListener (this);
    holder.attributes.addListener (this);
}

PresetsMenu::~PresetsMenu()
{
    stateHolder->parameterState.state.removeListener (this);
    stateHolder->properties.removeListener (this);
    stateHolder->attributes.removeListener (this);
    labelRefresher.cancelPendingUpdate();
    nameLabel.removeListener (this);
}

juce::PopupMenu PresetsMenu::buildMenu()
{
    presetFiles.clear();
    juce::PopupMenu menu;

    const auto factory = presets::presetsFolder (false);

    if (factory.isDirectory())
    {
        if (addPresetItems (factory, menu))
            menu.addSeparator();

        for (const auto& category : presets::findCategoryFolders (factory))
        {
            juce::PopupMenu sub;
            addPresetItems (category, sub);
            menu.addSubMenu (presets::displayName (category), sub);
        }
    }

    const auto user = presets::presetsFolder (true);

    if (user.isDirectory())
    {
        menu.addSeparator();
        juce::PopupMenu sub;
        addPresetItems (user, sub);
        menu.addSubMenu ("User", sub);
    }

    menu.addSeparator();
    menu.addItem ("Save", [this] { showNameEditor(); });

    const auto current = stateHolder->attributes[ids::preset].toString();
    const auto inUserFolder = current.isNotEmpty() && juce::File (current).getParentDirectory() == user;
    menu.addItem ("Delete", inUserFolder, false, [this, current] { confirmDelete (current); });

    return menu;
}

bool PresetsMenu::addPresetItems (const juce::File& folder, juce::PopupMenu& menu)
{
    const auto files = presets::findPresetFiles (folder);
    const juce::File current { stateHolder->attributes[ids::preset].toString() };
    const auto hasCurrent = stateHolder->attributes[ids::preset].toString().isNotEmpty();

    for (const auto& file : files)
    {
        presetFiles.push_back (file);
        menu.addItem (presets::displayName (file), true, hasCurrent && file == current,
                      [this, file] { loadPreset (file); });
    }

    return ! files.isEmpty();
}

void PresetsMenu::showMenu()
{
    if (showPopup)
        showPopup (buildMenu());
}

juce::PopupMenu::Options PresetsMenu::menuOptions()
{
    const auto buttonOnScreen = menuButton.getScreenBounds();
    const auto barOnScreen = getScreenBounds();
    const auto area = juce::Rectangle<int>::leftTopRightBottom (buttonOnScreen.getX(), barOnScreen.getY(),
                                                                barOnScreen.getRight(), barOnScreen.getBottom());

    return juce::PopupMenu::Options()
        .withTargetScreenArea (area)
        .withMinimumWidth (getWidth() - menuButton.getX())
        .withStandardItemHeight (28)
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
}

void PresetsMenu::selectPrevious()
{
    if (presetFiles.empty())
        return;

    const juce::File current { stateHolder->attributes[ids::preset].toString() };
    const auto found = std::find (presetFiles.begin(), presetFiles.end(), current);

    if (found == presetFiles.end())
        loadPreset (presetFiles.front());
    else
        loadPreset (found == presetFiles.begin() ? presetFiles.back() : *std::prev (found));
}

void PresetsMenu::selectNext()
{
    if (presetFiles.empty())
        return;

    const juce::File current { stateHolder->attributes[ids::preset].toString() };
    const auto found = std::find (presetFiles.begin(), presetFiles.end(), current);

    if (found == presetFiles.end())
        loadPreset (presetFiles.back());
    else
        loadPreset (std::next (found) == presetFiles.end() ? presetFiles.front() : *std::next (found));
}

void PresetsMenu::selectRandom()
{
    if (presetFiles.empty())
        return;

    const auto size = (int) presetFiles.size();
    loadPreset (presetFiles[size == 1 ? 0 : (size_t) random.nextInt (size)]);
}

void PresetsMenu::loadPreset (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;

    const auto tree = presets::readPresetFile (file);

    if (! tree.isValid())
        return;

    stateHolder->setState (tree);
    setAttribute (ids::preset, file.getFullPathName());
    setAttribute (ids::dirty, false);
    file.setLastAccessTime (juce::Time::getCurrentTime());
    refreshLabel();
}

void PresetsMenu::savePreset (const juce::File& file)
{
    if (! presets::writePresetFile (file, stateHolder->getState (false)))
        return;

    buildMenu();
    loadPreset (file);
}

void PresetsMenu::showNameEditor()
{
    nameLabel.showEditor();

    if (auto* editor = nameLabel.getCurrentTextEditor())
    {
        editor->grabKeyboardFocus();
        editor->moveCaretToEnd();
    }
}

void PresetsMenu::saveAs (const juce::String& typedText)
{
    auto name = presets::sanitiseName (typedText);

    if (name.isEmpty())
        name = presets::dateTimeName (juce::Time::getCurrentTime());

    const auto file = presets::presetsFolder (true).getChildFile (name + presets::extension);

    if (! file.exists())
        savePreset (file);
    else if (showPopup)
        showPopup (buildOverwriteMenu (name, file));
}

juce::PopupMenu PresetsMenu::buildOverwriteMenu (const juce::String& name, const juce::File& file)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Preset Already Exists: " + name);
    menu.addItem ("Overwrite", [this, file] { savePreset (file); });
    menu.addItem ("Cancel", [] {});
    return menu;
}

void PresetsMenu::confirmDelete (const juce::String& path)
{
    if (showPopup)
        showPopup (buildDeleteMenu (path));
}

juce::PopupMenu PresetsMenu::buildDeleteMenu (const juce::String& path)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Confirm Delete: " + presets::displayName (juce::File (path)));
    menu.addItem ("Delete", [this, path] { deletePreset (path); });
    menu.addItem ("Cancel", [] {});
    return menu;
}

void PresetsMenu::deletePreset (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file { path };

    if (! file.existsAsFile() || ! presets::moveToTrash (file))
        return;   // still on disk: stays in the list

    const auto found = std::find (presetFiles.begin(), presetFiles.end(), file);
    const auto listed = found != presetFiles.end();
    const auto position = (size_t) std::distance (presetFiles.begin(), found);

    if (listed)
        presetFiles.erase (found);

    const juce::File current { stateHolder->attributes[ids::preset].toString() };

    // The preset that took the deleted one's place becomes current (the one
    // before it when the last went); an empty list leaves "Default" shown.
    if (listed && file == current && ! presetFiles.empty())
        loadPreset (presetFiles[std::min (position, presetFiles.size() - 1)]);

    refreshLabel();
}

juce::String PresetsMenu::labelText() const
{
    const auto path = stateHolder->attributes[ids::preset].toString();
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    auto text = file != juce::File() && file.existsAsFile() ? presets::displayName (file) : juce::String ("Default");

    if ((bool) stateHolder->attributes[ids::dirty])
        text << "*";

    return text;
}

void PresetsMenu::refreshLabel()
{
    nameLabel.setText (labelText(), juce::dontSendNotification);
    layoutMenuButton();
}

void PresetsMenu::requestLabelRefresh()
{
    if (isMessageThread())
    {
        labelRefresher.cancelPendingUpdate();
        refreshLabel();
    }
    else
    {
        labelRefresher.triggerAsyncUpdate();
    }
}

void PresetsMenu::layoutMenuButton()
{
    const auto font = style::typefaces::withHeight (labelTypeface, labelHeight);
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (nameLabel.getText()));
    const auto w = std::max (randomButton.getWidth(), textWidth + 10);
    const auto label = nameLabel.getBounds();

    menuButton.setBounds (label.getRight() - w, label.getY(), std::max (w, 0), label.getHeight());
}

void PresetsMenu::resized()
{
    auto w = std::max (getWidth() - 10, 0);
    const auto h = std::max (getHeight() - 10, 0);

    for (auto* button : { &nextButton, &randomButton, &previousButton })
    {
        const auto side = std::min (w, h);
        w -= side;
        button->setBounds (w + 10, 10, std::max (side - 10, 0), std::max (h - 10, 0));
    }

    nameLabel.setBounds (5, 5, w, h);
    layoutMenuButton();
}

void PresetsMenu::paint (juce::Graphics&)
{
    nameLabel.setColour (juce::Label::textColourId,
                         style::getHoverTint (style::getAccentColour (*stateHolder), menuButton.animator.value));
}

void PresetsMenu::editorShown (juce::Label*, juce::TextEditor& editor)
{
    if (editor.getJustificationType() != juce::Justification::centredRight)
    {
        editor.setJustification (juce::Justification::centredRight);
        editor.resized();
        editor.repaint();
    }
}

void PresetsMenu::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // Called before the label takes the editor's text, so the typed name is
    // read from the editor itself.
    saveAs (editor.getText());
}

void PresetsMenu::labelTextChanged (juce::Label*)
{
    // The label copies the editor's text into itself after the editor has
    // gone; it shows the current preset's name again.
    refreshLabel();
}

void PresetsMenu::setAttribute (const juce::Identifier& key, const juce::var& value)
{
    // setProperty notifies listeners only when the value changes.
    stateHolder->attributes.setProperty (key, value, nullptr);
}

void PresetsMenu::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    auto& attributes = stateHolder->attributes;

    if (tree == attributes)
    {
        if (property == ids::dirty)
            requestLabelRefresh();
        else if (property == ids::preset)
        {
            setAttribute (ids::dirty, false);
            requestLabelRefresh();
        }

        return;
    }

    // The editor's own sub-trees of "Attributes" are not part of the sound.
    if (tree.isAChildOf (attributes))
        return;

    setAttribute (ids::dirty, true);
}

} // namespace bk::ui
