#include "ui/PresetsMenu.h"

#include "core/AudioProcessorStateHolder.h"
#include "core/DecimalNumber.h"
#include "core/PresetFiles.h"
#include "core/RegularFile.h"
#include "style/Colours.h"
#include "style/Icons.h"
#include "style/Typefaces.h"
#include "ui/HoverIcon.h"
#include "ui/UndoableEdits.h"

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
        // The painter keeps a reference to the holder, so the holder must outlive the button; the
        // icon is captured by value.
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
        // With no message manager the answer is false, and requestLabelRefresh then takes its
        // asynchronous route.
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

    menuButton.setTitle ("Presets");
    menuButton.stateText = [this] { return labelText(); };
    menuButton.tooltip = [this] { return "Preset: " + labelText() + "\nThe presets, Save and Delete"; };
    previousButton.setTitle ("Previous Preset");
    previousButton.tooltip = [] { return juce::String ("Previous preset"); };
    randomButton.setTitle ("Random Preset");
    randomButton.tooltip = [] { return juce::String ("A preset at random"); };
    nextButton.setTitle ("Next Preset");
    nextButton.tooltip = [] { return juce::String ("Next preset"); };

    nameEditor.setFont (style::typefaces::withHeight (labelTypeface, labelHeight));
    nameEditor.setJustification (juce::Justification::centredRight);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha (0.6f));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);
    nameEditor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha (0.35f));
    nameEditor.onClose = [this] (bool save) { nameEditorClosed (save); };
    nameEditor.setTitle ("Preset name");
    addChildComponent (nameEditor);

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
}

// presetFiles follows the order of the items: files directly in the factory folder, then each
// category, then the user's. Each item captures its own file rather than an index, so rebuilding
// the list does not change what an open menu loads.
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

    // PopupMenu ignores a separator that would come first or follow another, so a missing folder
    // leaves no stray line.
    menu.addSeparator();
    menu.addItem ("Save", [this] { showNameEditor(); });

    const auto current = stateHolder->attributes[ids::preset].toString();
    // Only a preset directly inside the user folder can be deleted; with a factory preset or none
    // current the item is greyed out. The path is captured now, so the item stays tied to the
    // preset that was current when the menu was built.
    const auto inUserFolder = current.isNotEmpty() && juce::File (current).getParentDirectory() == user;
    menu.addItem ("Delete", inUserFolder, false, [this, current] { confirmDelete (current); });

    return menu;
}

// Appends to presetFiles and to the menu together, so both keep the same order. The result tells
// the caller whether anything was added; hasCurrent keeps an empty attribute from ticking an item.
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

// The target runs from the left edge of the name to the right edge of the bar, over the bar's full
// height, so the menu opens clear of the whole bar. Its minimum width is the same span: with a bar
// 300 wide and the button at x 120, it is 180.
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

// Wraps at the start of the list: with A, B, C and A current, C is loaded.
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

// Wraps at the end of the list: with A, B, C and C current, A is loaded.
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

    // nextInt gives 0 to size - 1 and needs a size above zero, hence the check for an empty list.
    // The current preset can be drawn again.
    const auto size = (int) presetFiles.size();
    loadPreset (presetFiles[size == 1 ? 0 : (size_t) random.nextInt (size)]);
}

// The lambda captures the file by reference, so recordStateEdit has to run it before returning.
// The reference may point into presetFiles, so nothing that runs during a load may rebuild that
// list.
void PresetsMenu::loadPreset (const juce::File& file)
{
    recordStateEdit (*stateHolder, "Load Preset", [this, &file] { applyPresetFile (file); });
}

void PresetsMenu::applyPresetFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;

    // The file is read and checked in full before the state is touched, so a failure here leaves
    // everything as it was.
    const auto tree = presets::readPresetFile (file);

    if (! tree.isValid())
        return;

    stateHolder->setState (tree);
    // Must follow setState, whose property changes can set the dirty flag through the listener. A
    // new path clears the flag there as well, but loading the current preset again leaves the path
    // unchanged and notifies nobody, so the flag is also cleared explicitly below.
    setAttribute (ids::preset, file.getFullPathName());
    setAttribute (ids::dirty, false);
    file.setLastAccessTime (juce::Time::getCurrentTime());
    refreshLabel();
}

void PresetsMenu::savePreset (const juce::File& file)
{
    if (! presets::writePresetFile (file, stateHolder->getState (false)))
        return;

    // Rebuilt first, so that the list already holds the new file when it becomes current. This
    // clears presetFiles, so `file` must not refer to one of its elements; the callers pass copies
    // of their own.
    buildMenu();
    applyPresetFile (file);
}

void PresetsMenu::showNameEditor()
{
    nameEditor.setBounds (nameLabel.getBounds());
    nameLabel.setVisible (false);
    nameEditor.open (labelText().trimCharactersAtEnd ("*"));
}

void PresetsMenu::closeNameEditor (bool save)
{
    nameEditor.close (save);
}

void PresetsMenu::nameEditorClosed (bool save)
{
    nameLabel.setVisible (true);

    if (save)
        saveAs (nameEditor.getText());

    refreshLabel();
}

void PresetsMenu::saveAs (const juce::String& typedText)
{
    auto name = presets::sanitiseName (typedText);

    if (name.isEmpty())
        name = presets::dateTimeName (juce::Time::getCurrentTime());

    const auto file = presets::presetFile (presets::presetsFolder (true), name);

    if (! file.exists())
        savePreset (file);
    else if (showPopup)
        showPopup (buildOverwriteMenu (name, file));
}

juce::PopupMenu PresetsMenu::buildOverwriteMenu (const juce::String& name, const juce::File& file)
{
    juce::PopupMenu menu;

    // A read-only preset, or a folder, FIFO or device under its name, is
    // never replaced: there is nothing to confirm.
    const auto regular = files::kindOf (file) == files::Kind::regular;

    if (! regular || presets::isReadOnly (file))
    {
        menu.addSectionHeader ((regular ? "Preset Is Read-Only: " : "Not A Preset File: ") + name);
        menu.addItem ("Cancel", [] {});
        return menu;
    }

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
    // Rejects an empty or relative path, from which a juce::File should not be built.
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file { path };

    if (! file.existsAsFile() || ! presets::moveToTrash (file))
        return;   // still on disk: stays in the list

    const auto found = std::find (presetFiles.begin(), presetFiles.end(), file);
    const auto listed = found != presetFiles.end();
    // Taken before erase() invalidates the iterator. With A, B, C, deleting B gives position 1,
    // and in the remaining A, C that is C. Deleting C gives position 2, which is limited to 1 and
    // so picks B. For an unlisted file it equals the size and is not used.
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

    if (switchFrom (stateHolder->attributes[ids::dirty], false))
        text << "*";

    return text;
}

juce::String PresetsMenu::fitName (const juce::String& name, bool changed, const juce::Font& font, float width)
{
    const juce::String mark = changed ? "*" : "";
    const auto full = name + mark;

    if (font.getStringWidthFloat (full) <= width)
        return full;

    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    // The longest start of the name that fits with the ellipsis and the mark.
    auto length = name.length();

    // If each character were 10 pixels wide, "Warm Pad" with the mark would need 90. For a width
    // of 60 the loop stops at length 5: "Warm " loses its trailing space, and four letters,
    // ellipsis and mark make exactly 60. At length 0 the loop ends whatever the width.
    while (length > 0 && font.getStringWidthFloat (name.substring (0, length).trimEnd() + ellipsis + mark) > width)
        --length;

    return name.substring (0, length).trimEnd() + ellipsis + mark;
}

void PresetsMenu::refreshLabel()
{
    const auto text = labelText();
    // The mark is split off so that fitName can shorten the name alone and put the mark back after
    // the ellipsis.
    const auto changed = text.endsWithChar ('*');
    const auto name = changed ? text.dropLastCharacters (1) : text;
    const auto width = (float) juce::jmax (0, nameLabel.getWidth() - nameLabel.getBorderSize().getLeftAndRight());

    nameLabel.setText (nameLabel.getWidth() > 0 ? fitName (name, changed, nameLabel.getFont(), width) : text,
                       juce::dontSendNotification);
    // Has to follow setText, because the button's width is measured from the text the label now
    // shows.
    layoutMenuButton();
}

void PresetsMenu::requestLabelRefresh()
{
    if (isMessageThread())
    {
        // The refresh below reads the latest attributes, so one still queued from another thread
        // would only repeat it.
        labelRefresher.cancelPendingUpdate();
        refreshLabel();
    }
    else
    {
        labelRefresher.triggerAsyncUpdate();
    }
}

// Makes the clickable area hug the right-aligned text instead of filling the label. With the label
// from x 5 to 205 and text 80 wide, w is 90 and the button starts at 115. A short name still gets
// at least the width of the random button.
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

    // Places squares from the right edge leftwards, each taking its side from the width left for
    // the label. At 310 by 50, w starts at 300 and h is 40: next goes to x 270, random to 230 and
    // previous to 190, each 30 by 30, and the label keeps a width of 180. When the width runs out,
    // side becomes 0.
    for (auto* button : { &nextButton, &randomButton, &previousButton })
    {
        const auto side = std::min (w, h);
        w -= side;
        button->setBounds (w + 10, 10, std::max (side - 10, 0), std::max (h - 10, 0));
    }

    nameLabel.setBounds (5, 5, w, h);
    nameEditor.setBounds (nameLabel.getBounds());
    refreshLabel();
}

void PresetsMenu::paint (juce::Graphics&)
{
    // Nothing is drawn here. Children are painted after their parent, so the label picks up this
    // tint in the same pass.
    nameLabel.setColour (juce::Label::textColourId,
                         style::getHoverTint (style::getAccentColour (*stateHolder), menuButton.animator.value));
}

// No undo manager is passed, so these writes add no undo steps of their own.
void PresetsMenu::setAttribute (const juce::Identifier& key, const juce::var& value)
{
    // setProperty notifies listeners only when the value changes.
    stateHolder->attributes.setProperty (key, value, nullptr);
}

// Can run on whichever thread changes the tree, so the label is refreshed only through
// requestLabelRefresh.
void PresetsMenu::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    auto& attributes = stateHolder->attributes;

    if (tree == attributes)
    {
        if (property == ids::dirty)
            requestLabelRefresh();
        else if (property == ids::preset)
        {
            // This write calls the listener again, with dirty as the property, if the flag was
            // set. A path changed from elsewhere therefore also counts as an unchanged preset.
            setAttribute (ids::dirty, false);
            requestLabelRefresh();
        }

        return;
    }

    // The editor's own sub-trees of "Attributes" are not part of the sound.
    if (tree.isAChildOf (attributes))
        return;

    // Reached for changes outside the attributes. The write re-enters this method with the
    // attributes tree, and that nested call refreshes the label; while the flag is already true,
    // nothing more happens.
    setAttribute (ids::dirty, true);
}

} // namespace bk::ui
