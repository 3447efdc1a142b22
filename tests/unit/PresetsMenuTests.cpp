// The presets bar on a real processor, with real files in a temporary folder.

#include "core/PresetFiles.h"
#include "support/PresetFolders.h"
#include "support/ProcessorFixture.h"
#include "support/SpecialFiles.h"
#include "support/UiTestHelpers.h"
#include "style/Colours.h"
#include "style/Typefaces.h"
#include "ui/PresetsMenu.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace
{

using namespace vendrel::test;
namespace presets = bk::presets;

/** A menu as text: items by name ("-" a separator, "~" disabled, "+" ticked),
    sub-menus as "Name[...]". */
juce::String describe (const juce::PopupMenu& menu)
{
    // Items are joined in menu order, so a comparison checks order as well as content. A ticked
    // "Deep" inside "Dub" reads "Dub[+Deep]", a disabled item reads "~Delete", and an empty
    // sub-menu reads "User[]".
    juce::StringArray parts;

    // The iterator stays on this level. Sub-menus are reached by the recursive call below, which
    // is what puts the brackets in the right place.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators and sub-menus are told apart before plain items. A sub-menu's own enabled and
        // ticked flags are not written, and a section header comes out like a plain item.
        if (item.isSeparator)
            parts.add ("-");
        else if (item.subMenu != nullptr)
            parts.add (item.text + "[" + describe (*item.subMenu) + "]");
        else
            parts.add ((item.isEnabled ? "" : "~") + juce::String (item.isTicked ? "+" : "") + item.text);
    }

    return parts.joinIntoString (",");
}

/** The item called `text`, searched through sub-menus too. */
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    // The `true` makes the iterator descend into sub-menus. The first match wins if two folders
    // hold the same name, and the pointer leads into `menu`, so it must not outlive that menu.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}

// Fixture with one processor and one bar on it. Member order matters: the folders exist before the
// processor is built, and on the way out the bar goes first, then the processor, then JUCE, then
// the folders.
class PresetsMenuTest : public ::testing::Test
{
protected:
    TemporaryPresetFolders folders;
    // JUCE's message manager has to exist before the processor and the components are made, and
    // must outlast them.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VendrelAudioProcessor> processor = std::make_unique<VendrelAudioProcessor>();
    // The same object as `processor`, seen through its state-holder base; it owns nothing.
    bk::AudioProcessorStateHolder& holder = *processor;
    std::unique_ptr<bk::ui::PresetsMenu> menu;
    // Popups the bar asked to show, oldest first, and not cleared during a test, so the size
    // counts the questions asked so far. A new entry can move the earlier ones, so do not keep a
    // reference from back() across a call that may open another popup.
    std::vector<juce::PopupMenu> shown;

    void SetUp() override { makeMenu(); }

    // Also used by tests to stand for an editor that is closed and opened again. State kept in
    // `holder` survives this; whatever the bar held itself does not.
    void makeMenu()
    {
        // Destroys the old bar before the new one is constructed, so two bars are not attached to
        // the same state at once.
        menu.reset();
        menu = std::make_unique<bk::ui::PresetsMenu> (holder);
        menu->setBounds (0, 0, 400, 40);
        // Takes the place of the on-screen popup, so no test waits for a mouse. It has to be set
        // again on every new bar, which is why it sits here.
        menu->showPopup = [this] (juce::PopupMenu m) { shown.push_back (std::move (m)); };
    }

    // Takes a value in the parameter's own units and converts it, because the host call expects 0
    // to 1. The bar's changed mark follows the parameter tree, so tests call flushParameters()
    // before they expect a star.
    void setDrive (float plain)
    {
        auto* parameter = processor->parameterState.getParameter (params::tapeDrive.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Reads the live parameter value in plain units, so it is right even before a flush.
    float drive() const { return processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(); }

    /** Writes a preset through the plug-in's own save path with TapeDrive at `plain`. */
    juce::File writePreset (const juce::File& file, float plain)
    {
        // The current value is remembered and put back below, so writing a file does not leave the
        // drive at the preset's value. The preset is written but not made current.
        const auto before = drive();
        setDrive (plain);
        // EXPECT rather than ASSERT, since a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_TRUE (presets::writePresetFile (file, holder.getState (false)));
        setDrive (before);
        holder.parameterState.copyState();   // flush, as the parameter state's timer would
        return file;
    }

    /** Runs the parameter state's flush of parameter values into its tree. */
    void flushParameters() { holder.getState (true); }

    // A missing attribute gives a void var, whose string is empty, so "" means that no preset is
    // current.
    juce::String currentPreset() const { return holder.attributes[bk::ids::preset].toString(); }
    // A missing attribute converts to false, so a state without the flag counts as unchanged.
    bool dirty() const { return (bool) holder.attributes[bk::ids::dirty]; }
    juce::String label() const { return menu->nameLabel.getText(); }

    // Bare file names with extension, in the given order, so comparisons check the list's order
    // too.
    juce::StringArray names (const std::vector<juce::File>& files)
    {
        juce::StringArray result;
        for (const auto& f : files)
            result.add (f.getFileName());
        return result;
    }

    // Runs an item's action directly. The enabled check is needed because calling the action
    // bypasses what a real menu would enforce. A failed ASSERT here leaves only this helper, and
    // the calling test goes on.
    void pick (const juce::PopupMenu& popup, const juce::String& itemText)
    {
        const auto* item = findItem (popup, itemText);
        ASSERT_NE (item, nullptr) << itemText;
        ASSERT_TRUE (item->isEnabled) << itemText;
        ASSERT_TRUE (item->action != nullptr) << itemText;
        item->action();
    }

    // Not for names that start with "~"; those tests build the path with presets::presetFile.
    juce::File user (const char* name) const { return folders.userFolder().getChildFile (name); }
};

// --- the menu ------------------------------------------------------------------

struct MenuCase
{
    const char* what;
    std::vector<const char*> factoryFiles;   // relative to the factory folder; "Name/" makes an empty folder
    std::vector<const char*> userFiles;
    // Written in the notation of describe().
    const char* expected;
};

class PresetsMenuLayout : public PresetsMenuTest,
                          public ::testing::WithParamInterface<MenuCase> {};

TEST_P (PresetsMenuLayout, ListsRootFilesCategoriesUserSaveAndDelete)
{
    for (auto path : GetParam().factoryFiles)
    {
        // The trailing slash marks an empty folder, since the list has no other way to name one.
        if (juce::String (path).endsWithChar ('/'))
            folders.factory.getChildFile (path).createDirectory();
        else
            writePreset (folders.factory.getChildFile (path), 20.0f);
    }

    for (auto path : GetParam().userFiles)
        writePreset (user (path), 30.0f);

    // The bar was made in SetUp, before these files existed, so the expected text also proves that
    // buildMenu() reads the folders afresh.
    EXPECT_EQ (describe (menu->buildMenu()), juce::String (GetParam().expected)) << GetParam().what;
}

// The first case names its files out of order and expects them sorted. "notes.txt" holds a real
// preset but is left out for its extension, while .preset and .flavor both count and lose their
// extension in the menu. Delete is disabled throughout, as no preset is current.
INSTANTIATE_TEST_SUITE_P (Folders, PresetsMenuLayout, ::testing::Values (
    MenuCase { "root files, two categories, user presets",
               { "b.preset", "a.preset", "CatB/z.preset", "CatA/y.flavor", "CatA/x.preset", "CatA/notes.txt" },
               { "Mine.preset" },
               "a,b,-,CatA[x,y],CatB[z],-,User[Mine],-,Save,~Delete" },
    MenuCase { "no root files: no leading separator; an empty category is still listed",
               { "CatA/x.preset", "Empty/" },
               {},
               "CatA[x],Empty[],-,User[],-,Save,~Delete" },
    MenuCase { "no factory presets at all (a menu drops a leading separator)",
               {},
               { "b.preset", "a.flavor" },
               "User[a,b],-,Save,~Delete" }));

// Arrows and random choice work on `presetFiles`, so its order has to match what the user sees in
// the menu.
TEST_F (PresetsMenuTest, PresetFilesFollowMenuOrderAcrossFolders)
{
    for (auto path : { "r.preset", "CatB/z.preset", "CatA/y.preset" })
        writePreset (folders.factory.getChildFile (path), 20.0f);
    writePreset (user ("u.preset"), 20.0f);

    menu->buildMenu();
    // Root files come first, then CatA before CatB, then the user folder. Plain sorting by name
    // would put "u" before "y", so this tells menu order from name order.
    EXPECT_EQ (names (menu->presetFiles), (juce::StringArray { "r.preset", "y.preset", "z.preset", "u.preset" }));
}

TEST_F (PresetsMenuTest, AFactoryFolderThatCannotExistLeavesOnlyTheUserPart)
{
    // A regular file stands where the parent folder should be, so "Presets" cannot be created
    // below it whatever the permissions are.
    const auto blocker = writeTextFile (folders.root.getChildFile ("blocker"), "x");
    folders.environment.set (presets::factoryFolderVariable, blocker.getChildFile ("Presets").getFullPathName());

    EXPECT_EQ (describe (menu->buildMenu()), "User[],-,Save,~Delete");
}

TEST_F (PresetsMenuTest, CurrentPresetIsTickedAndOnlyAUserPresetCanBeDeleted)
{
    const auto factory = writePreset (folders.factory.getChildFile ("Dub/Deep.preset"), 20.0f);
    const auto mine = writePreset (user ("Mine.preset"), 30.0f);

    // Loading works here without a buildMenu() first; the tick and the Delete state are worked out
    // when the menu is built afterwards.
    menu->loadPreset (factory);
    EXPECT_EQ (describe (menu->buildMenu()), "Dub[+Deep],-,User[Mine],-,Save,~Delete");

    menu->loadPreset (mine);
    // Kept in a variable so that the menu described and the menu picked from are the same one.
    const auto built = menu->buildMenu();
    EXPECT_EQ (describe (built), "Dub[Deep],-,User[+Mine],-,Save,Delete");

    // Delete in the main menu removes nothing by itself. It opens a second popup that names the
    // preset, and only that popup's own Delete acts.
    pick (built, "Delete");
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (describe (shown.back()), "Confirm Delete: Mine,Delete,Cancel");

    pick (shown.back(), "Cancel");
    EXPECT_TRUE (mine.existsAsFile());
}

// --- loading ---------------------------------------------------------------------

TEST_F (PresetsMenuTest, LoadAppliesTheStateAndMakesThePresetCurrentAndClean)
{
    const auto file = writePreset (folders.factory.getChildFile ("Lo-Fi/Worn Cassette.flavor"), 77.0f);
    // An editor attribute, which belongs to the window and not to the sound. It must come through
    // the load unchanged, as checked at the end.
    holder.attributes.setProperty (bk::ids::colour, "ff112233", nullptr);
    // A value far from the preset's 77, so the check after loading cannot pass by accident.
    setDrive (5.0f);
    flushParameters();
    // With no current preset the label reads "Default", and the flushed drive change adds the
    // star.
    EXPECT_EQ (label(), "Default*");

    menu->buildMenu();
    // The item sits inside the "Lo-Fi" sub-menu; pick() finds it because the search goes through
    // sub-menus.
    pick (menu->buildMenu(), "Worn Cassette");

    EXPECT_FLOAT_EQ (drive(), 77.0f);
    EXPECT_EQ (currentPreset(), file.getFullPathName());
    EXPECT_FALSE (dirty());
    EXPECT_EQ (label(), "Worn Cassette");
    EXPECT_EQ (holder.attributes[bk::ids::colour].toString(), "ff112233");

    // The parameter state's flush after the load does not mark it changed.
    flushParameters();
    dispatchPendingMessages();
    EXPECT_FALSE (dirty());
    EXPECT_EQ (label(), "Worn Cassette");
}

// `bytes` is a std::string because the content may hold null bytes, which would end a C string
// early.
struct Hostile { const char* what; std::string bytes; };

class PresetsMenuRefusedFile : public PresetsMenuTest,
                               public ::testing::WithParamInterface<Hostile> {};

// A file that is refused must leave no trace. The test first builds a recognisable state (preset
// Good, drive moved from 33 to 44, changed flag set), so a partial load would show in at least one
// of them.
TEST_P (PresetsMenuRefusedFile, ChangesNothing)
{
    const auto good = writePreset (user ("Good.preset"), 33.0f);
    menu->loadPreset (good);
    setDrive (44.0f);
    flushParameters();
    ASSERT_EQ (label(), "Good*");
    const auto before = holder.getState (true);

    const auto bad = user ("Bad.preset");
    // "<oversized>" is a marker that selects this branch and is not written to the file.
    if (GetParam().bytes == "<oversized>")
    {
        // Pads a good preset with as many spaces as the size limit, just before the closing tag.
        // The text is still well-formed and its content unchanged, so its size is the one reason
        // left to refuse it.
        auto text = good.loadFileAsString();
        writeTextFile (bad, text.replace ("</State>", juce::String::repeatedString (" ", (int) presets::maximumFileBytes) + "</State>"));
    }
    else
        bad.replaceWithData (GetParam().bytes.data(), GetParam().bytes.size());

    menu->loadPreset (bad);

    EXPECT_TRUE (holder.getState (true).isEquivalentTo (before)) << GetParam().what;
    EXPECT_FLOAT_EQ (drive(), 44.0f);
    EXPECT_EQ (label(), "Good*");
}

// The binary case passes its length because the first byte is null. In the broken UTF-8 case 0xC3
// opens a two-byte character but a quote follows. The last case is well-formed XML with usable
// parameters, and only its root name differs from "State".
INSTANTIATE_TEST_SUITE_P (Files, PresetsMenuRefusedFile, ::testing::Values (
    Hostile { "empty", "" },
    Hostile { "oversized", "<oversized>" },
    Hostile { "binary", std::string ("\x00\x01\xff\xfe<State/>", 10) },
    Hostile { "broken UTF-8", "<State><Parameters><PARAM id=\"TapeDrive\" value=\"1\xc3\"/></Parameters></State>" },
    Hostile { "entity expansion", "<!DOCTYPE State [<!ENTITY x \"<Parameters/>\">]><State>&x;</State>" },
    Hostile { "cut off", "<State><Parameters><PARAM id=\"TapeDrive\" value=\"1\"/></Parameters" },
    Hostile { "other root", "<Preset><Parameters><PARAM id=\"TapeDrive\" value=\"1\"/></Parameters></Preset>" }));

TEST_F (PresetsMenuTest, MissingOrFolderPathsLoadNothing)
{
    const auto good = writePreset (user ("Good.preset"), 33.0f);
    menu->loadPreset (good);

    // Three kinds of path with no file to read: a name that does not exist, a folder that does,
    // and the empty path. The good preset has to stay current and unchanged after them.
    menu->loadPreset (user ("Gone.preset"));
    menu->loadPreset (folders.userFolder());
    menu->loadPreset (juce::File());

    EXPECT_EQ (currentPreset(), good.getFullPathName());
    EXPECT_EQ (label(), "Good");
}

// --- stepping ----------------------------------------------------------------------

struct StepCase { const char* current; bool next; const char* expected; };

class PresetsMenuStep : public PresetsMenuTest,
                        public ::testing::WithParamInterface<StepCase> {};

TEST_P (PresetsMenuStep, WrapsAroundAndStartsAtAnEndWithoutACurrentPreset)
{
    for (auto name : { "a.preset", "b.preset", "c.preset" })
        writePreset (user (name), 10.0f);

    // Needed to fill the list, as the files were written after the bar was made. Without it the
    // arrows would have nothing to step through.
    menu->buildMenu();
    // The attribute is set directly and nothing is loaded, so it can name "deleted.preset", which
    // was never written. An empty name is passed as an empty string, because user("") would be the
    // folder itself.
    holder.attributes.setProperty (bk::ids::preset, juce::String (GetParam().current).isEmpty()
                                                       ? juce::String()
                                                       : user (GetParam().current).getFullPathName(), nullptr);

    GetParam().next ? menu->selectNext() : menu->selectPrevious();

    EXPECT_EQ (currentPreset(), user (GetParam().expected).getFullPathName());
}

// With a listed current preset the steps wrap: next from c gives a, previous from a gives c. With
// none, or one that is not listed, next goes to the last entry and previous to the first.
INSTANTIATE_TEST_SUITE_P (Steps, PresetsMenuStep, ::testing::Values (
    StepCase { "a.preset", true, "b.preset" },
    StepCase { "c.preset", true, "a.preset" },
    StepCase { "", true, "c.preset" },
    StepCase { "deleted.preset", true, "c.preset" },
    StepCase { "b.preset", false, "a.preset" },
    StepCase { "a.preset", false, "c.preset" },
    StepCase { "", false, "a.preset" },
    StepCase { "deleted.preset", false, "a.preset" }));

TEST_F (PresetsMenuTest, RandomPicksListedPresetsAndNothingWhenThereAreNone)
{
    // With an empty list all three commands must return without picking an index, and the current
    // preset stays empty.
    menu->buildMenu();
    menu->selectRandom();
    menu->selectNext();
    menu->selectPrevious();
    EXPECT_EQ (currentPreset(), "");

    writePreset (user ("only.preset"), 10.0f);
    menu->buildMenu();
    menu->selectRandom();
    EXPECT_EQ (currentPreset(), user ("only.preset").getFullPathName());

    for (auto name : { "a.preset", "b.preset" })
        writePreset (user (name), 10.0f);
    menu->buildMenu();
    // A fixed seed makes the draws the same on every run. With 60 even draws from three files, the
    // chance of missing one is about 3 × (2/3)^60, so the set below is in practice sure to fill.
    menu->random.setSeed (7);

    std::set<juce::String> seen;
    for (int i = 0; i < 60; ++i)
    {
        menu->selectRandom();
        seen.insert (juce::File (currentPreset()).getFileName());
    }

    // Equality works both ways: every listed preset was reached, and nothing outside the list was.
    EXPECT_EQ (seen, (std::set<juce::String> { "a.preset", "b.preset", "only.preset" }));
}

// --- saving ------------------------------------------------------------------------

TEST_F (PresetsMenuTest, SaveFiltersTheNameAndMakesTheNewPresetCurrent)
{
    setDrive (61.0f);
    flushParameters();
    // The colon and the star are dropped and the outer spaces trimmed, which leaves "Tape Wash".
    menu->saveAs ("  Tape: Wash* ");

    const auto file = user ("Tape Wash.preset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (currentPreset(), file.getFullPathName());
    EXPECT_FALSE (dirty());
    EXPECT_EQ (label(), "Tape Wash");
    // No buildMenu() call comes before this, so saveAs() itself must have refreshed the list.
    EXPECT_EQ (names (menu->presetFiles), (juce::StringArray { "Tape Wash.preset" }));

    const auto saved = presets::readPresetFile (file);
    // Editor attributes such as the colour stay out of the preset file, so loading a preset cannot
    // change another user's window.
    EXPECT_FALSE (saved.getChildWithName (bk::ids::attributes).isValid());
    // The file stores the plain value, 61, and not the 0 to 1 form used with the host.
    EXPECT_FLOAT_EQ ((float) saved.getChildWithName (bk::ids::parameters).getChildWithProperty ("id", params::tapeDrive.id)["value"], 61.0f);
}

class PresetsMenuUnnamedSave : public PresetsMenuTest,
                               public ::testing::WithParamInterface<const char*> {};

// The fallback applies to the name after filtering, not just to an empty field: spaces, forbidden
// characters and accented letters all leave nothing to name the file with.
TEST_P (PresetsMenuUnnamedSave, UsesTheDateAndTime)
{
    menu->saveAs (GetParam());

    const auto files = folders.userFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    // The pattern accepts one or two digits for day and time parts, and the parts are joined by
    // hyphens because a colon would not survive the name filter.
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(),
                                   std::regex (R"(\d{1,2}-[A-Z][a-z]{2}-\d{4}-\d{1,2}-\d{1,2}-\d{1,2}\.preset)")))
        << files[0].getFileName();
    EXPECT_EQ (currentPreset(), files[0].getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (Names, PresetsMenuUnnamedSave, ::testing::Values ("", "  ", ":*", "\xc3\xa9\xc3\xa9"));

TEST_F (PresetsMenuTest, SavingOverAnExistingNameAsksAndCancelKeepsTheFile)
{
    // The file holds 12 while the processor is set to 88 below, so reading the file back shows
    // which of the two states it contains.
    const auto file = writePreset (user ("Echo.preset"), 12.0f);
    const auto before = file.loadFileAsString();
    setDrive (88.0f);
    flushParameters();

    menu->saveAs ("Echo");
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (describe (shown.back()), "Preset Already Exists: Echo,Overwrite,Cancel");
    // The question is a header and not a choice. This needs its own check because describe()
    // prints headers like ordinary items.
    EXPECT_TRUE (findItem (shown.back(), "Preset Already Exists: Echo")->isSectionHeader);

    pick (shown.back(), "Cancel");
    // Cancel must leave both the file and the current preset alone; the latter is still empty
    // because writePreset() does not load what it writes.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (currentPreset(), "");

    menu->saveAs ("Echo*");   // the "*" of a changed preset is dropped: same name
    // The count goes to two because the first popup is still in `shown`. It proves that the bar
    // asked again instead of writing at once.
    ASSERT_EQ (shown.size(), 2u);
    pick (shown.back(), "Overwrite");
    EXPECT_FLOAT_EQ ((float) presets::readPresetFile (file).getChildWithName (bk::ids::parameters)
                         .getChildWithProperty ("id", params::tapeDrive.id)["value"], 88.0f);
    EXPECT_EQ (currentPreset(), file.getFullPathName());
    EXPECT_EQ (label(), "Echo");
}

TEST_F (PresetsMenuTest, TheNameEditorSavesWhatWasTypedAndThenShowsThePresetName)
{
    // Save in the menu writes nothing yet; it opens the name field, filled with the name now on
    // the label.
    pick (menu->buildMenu(), "Save");
    ASSERT_TRUE (menu->isEditingName());
    auto& editor = menu->nameEditor;
    EXPECT_EQ (editor.getText(), "Default");
    EXPECT_EQ (editor.getJustificationType(), juce::Justification::centredRight);
    // The whole name is selected, so typing replaces it.
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, editor.getText().length()));

    editor.insertTextAtCaret ("Night: Drive*");   // as typed keys insert it
    // The field keeps the text exactly as typed. Filtering happens when the name is saved, which
    // is why the file and the label below read "Night Drive".
    EXPECT_EQ (editor.getText(), "Night: Drive*");
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchPendingMessages();   // the field reports Return asynchronously

    EXPECT_FALSE (menu->isEditingName());
    EXPECT_TRUE (user ("Night Drive.preset").existsAsFile());
    EXPECT_EQ (label(), "Night Drive");
}

TEST_F (PresetsMenuTest, EscapeClosesTheNameEditorWithoutSaving)
{
    menu->showNameEditor();
    // The `false` suppresses the change notification, so the text is just put in place.
    menu->nameEditor.setText ("Never", false);
    menu->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape is handled through the message queue like Return, so the field is still open until
    // messages have run.
    dispatchPendingMessages();

    EXPECT_FALSE (menu->isEditingName());
    EXPECT_FALSE (user ("Never.preset").exists());
    EXPECT_EQ (label(), "Default");
}

// `name` becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct FitCase { const char* name; const char* text; bool changed; float width; };

class PresetNameFit : public ::testing::TestWithParam<FitCase> {};

// fitName() is static, so these cases need no processor and no bar.
TEST_P (PresetNameFit, KeepsTheChangeMarkAndFitsTheWidth)
{
    const auto& param = GetParam();
    const auto font = bk::style::typefaces::withHeight (7, 28.0f);
    const auto shown = bk::ui::PresetsMenu::fitName (param.text, param.changed, font, param.width);

    EXPECT_LE (font.getStringWidthFloat (shown), param.width) << shown;
    EXPECT_EQ (shown.endsWithChar ('*'), param.changed) << shown;
    // What stands before the ellipsis, less any star, must be the start of the real name: "A Very
    // Lo…*" is reduced to "A Very Lo". Without an ellipsis the whole text is kept and just the
    // star is trimmed.
    EXPECT_TRUE (juce::String (param.text).startsWith (shown.upToFirstOccurrenceOf (juce::String::charToString (0x2026), false, false)
                                                            .trimCharactersAtEnd ("*")))
        << shown;

    const auto whole = juce::String (param.text) + (param.changed ? "*" : "");
    // Measured with the same font instead of being written into the cases, so the test holds
    // whatever the glyph widths are. The name must be shortened exactly when the whole text, star
    // included, is too wide.
    const auto fits = font.getStringWidthFloat (whole) <= param.width;
    EXPECT_EQ (shown == whole, fits) << shown;
    EXPECT_EQ (shown.containsChar (0x2026), ! fits) << shown;
}

INSTANTIATE_TEST_SUITE_P (Names, PresetNameFit, ::testing::Values (
    FitCase { "ShortChanged", "Echo", true, 270.0f },
    FitCase { "ShortUnchanged", "Echo", false, 270.0f },
    FitCase { "LongChanged", "A Very Long Preset Name For A Slow Tape Echo", true, 270.0f },
    FitCase { "LongUnchanged", "A Very Long Preset Name For A Slow Tape Echo", false, 270.0f },
    FitCase { "NarrowChanged", "Spring Reverb Wash", true, 60.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (PresetsMenuTest, ALongChangedPresetNameKeepsItsStarOnTheLabel)
{
    // At this size the name label is 270 pixels wide, too narrow for the name used here.
    menu->setBounds (0, 0, 400, 50);
    const auto file = writePreset (user ("A Very Long Preset Name For A Slow Tape Echo.preset"), 25.0f);
    menu->loadPreset (file);
    setDrive (90.0f);
    flushParameters();
    dispatchPendingMessages();
    ASSERT_TRUE (dirty());

    EXPECT_TRUE (label().endsWithChar ('*')) << label();
    EXPECT_TRUE (label().containsChar (0x2026)) << label();
    // The text has to fit inside the label's own border, so the room is the label's width less the
    // left and right border.
    EXPECT_LE (menu->nameLabel.getFont().getStringWidthFloat (label()),
               (float) (menu->nameLabel.getWidth() - menu->nameLabel.getBorderSize().getLeftAndRight()));
}

// --- deleting ------------------------------------------------------------------------

struct DeleteCase { const char* current; const char* deleted; const char* loadedAfter; };

class PresetsMenuDelete : public PresetsMenuTest,
                          public ::testing::WithParamInterface<DeleteCase> {};

TEST_P (PresetsMenuDelete, MovesToTheTrashAndLoadsTheNeighbourOfTheCurrentPreset)
{
    for (auto name : { "a.preset", "b.preset", "c.preset" })
        writePreset (user (name), 10.0f);

    menu->buildMenu();
    // Makes the case's preset current, so that the deleted one can be the same or a different
    // file.
    menu->loadPreset (user (GetParam().current));
    const auto deleted = user (GetParam().deleted);

    // The confirmation menu is built directly for a given path, which allows deleting a preset
    // that is not current; the main menu's Delete acts on the current one.
    pick (menu->buildDeleteMenu (deleted.getFullPathName()), "Delete");

    EXPECT_FALSE (deleted.exists());
    // The trash keeps the file itself under "files" and a record named after it, with ".trashinfo"
    // added, under "info". Both must be there for a desktop to list and restore it.
    EXPECT_TRUE (folders.trash().getChildFile ("files").getChildFile (deleted.getFileName()).existsAsFile());
    EXPECT_TRUE (folders.trash().getChildFile ("info").getChildFile (deleted.getFileName() + ".trashinfo").existsAsFile());
    EXPECT_FALSE (std::count (menu->presetFiles.begin(), menu->presetFiles.end(), deleted));
    EXPECT_EQ (currentPreset(), user (GetParam().loadedAfter).getFullPathName());
    EXPECT_EQ (label(), presets::displayName (user (GetParam().loadedAfter)));
}

// The preset that moves into the deleted one's place is loaded: b gives c, a gives b. At the end
// of the list there is none, so c gives b. Deleting c while a is current leaves a loaded.
INSTANTIATE_TEST_SUITE_P (Positions, PresetsMenuDelete, ::testing::Values (
    DeleteCase { "b.preset", "b.preset", "c.preset" },
    DeleteCase { "c.preset", "c.preset", "b.preset" },
    DeleteCase { "a.preset", "a.preset", "b.preset" },
    DeleteCase { "a.preset", "c.preset", "a.preset" }));

TEST_F (PresetsMenuTest, DeletingTheLastPresetShowsDefault)
{
    const auto only = writePreset (user ("only.preset"), 10.0f);
    menu->loadPreset (only);
    // Calls the deletion itself, without the confirming popup.
    menu->deletePreset (only.getFullPathName());

    EXPECT_TRUE (menu->presetFiles.empty());
    EXPECT_FALSE (only.exists());
    EXPECT_EQ (label(), "Default");
}

TEST_F (PresetsMenuTest, APresetThatCannotBeTrashedStaysListedAndCurrent)
{
    const auto file = writePreset (user ("Kept.preset"), 10.0f);
    menu->buildMenu();
    menu->loadPreset (file);
    // A regular file occupies the trash folder's path, so the move has nowhere to go and must
    // fail.
    writeTextFile (folders.trash(), "a file where the trash folder should be");

    menu->deletePreset (file.getFullPathName());

    EXPECT_TRUE (file.existsAsFile());
    // After a failed move the entry stays in the list and the preset stays current, so the bar
    // still matches what is on disk.
    EXPECT_EQ (names (menu->presetFiles), (juce::StringArray { "Kept.preset" }));
    EXPECT_EQ (currentPreset(), file.getFullPathName());
    EXPECT_EQ (label(), "Kept");
}

// --- files that are not presets, odd names, read-only presets --------------------------

constexpr int generousSeconds = 30;

// Opening a FIFO for reading blocks until something writes to it, which would freeze the message
// thread. Hence the steps run under a time limit instead of being called directly.
TEST_F (PresetsMenuTest, TheArrowsStepOverAFifoNamedLikeAPresetAndNeverBlockOnOne)
{
    writePreset (user ("a.preset"), 11.0f);
    writePreset (user ("c.preset"), 33.0f);
    const auto fifo = user ("b.preset");
    ASSERT_TRUE (makeFifo (fifo));

    // The editor opens with the FIFO in the folder: it is not in the list.
    makeMenu();
    EXPECT_EQ (names (menu->presetFiles), (juce::StringArray { "a.preset", "c.preset" }));
    EXPECT_EQ (findItem (menu->buildMenu(), "b"), nullptr);

    menu->loadPreset (user ("a.preset"));
    ASSERT_TRUE (endsWithin (generousSeconds, [this] { menu->selectNext(); }, fifo));
    EXPECT_EQ (currentPreset(), user ("c.preset").getFullPathName());
    EXPECT_EQ (drive(), 33.0f);

    // A listed preset swapped for a FIFO after the list was made: the step
    // ends at once and changes nothing.
    menu->loadPreset (user ("a.preset"));
    // The list is not rebuilt after the swap, so it still names "c.preset" and the step really
    // tries to load it.
    ASSERT_TRUE (user ("c.preset").deleteFile());
    ASSERT_TRUE (makeFifo (user ("c.preset")));
    ASSERT_TRUE (endsWithin (generousSeconds, [this] { menu->selectNext(); }, user ("c.preset")));
    EXPECT_EQ (currentPreset(), user ("a.preset").getFullPathName());
    EXPECT_EQ (drive(), 11.0f);
    // The type 'p' shows that the FIFO is still there and was not replaced by a regular file.
    EXPECT_EQ (typeOf (user ("c.preset")), 'p');
}

TEST_F (PresetsMenuTest, DeletingAPresetWhoseNameStartsWithATildeMovesItToTheTrash)
{
    const auto workingFolder = folders.root.getChildFile ("working");
    // Relative paths resolve against this empty folder for the rest of the test, so anything
    // created through a wrongly joined name would turn up in it.
    const ScopedWorkingFolder scoped (workingFolder);
    // Joined literally: JUCE's getChildFile would read "~draft" as a home folder.
    const auto draft = writePreset (presets::presetFile (folders.userFolder(), "~draft"), 44.0f);
    // Gives the bar a neighbour to load once the draft is gone.
    writePreset (user ("other.preset"), 10.0f);
    menu->buildMenu();
    menu->loadPreset (draft);
    EXPECT_EQ (label(), "~draft");

    pick (menu->buildMenu(), "Delete");
    ASSERT_FALSE (shown.empty());
    pick (shown.back(), "Delete");

    EXPECT_FALSE (draft.exists());
    EXPECT_TRUE (presets::presetFile (folders.trash().getChildFile ("files"), "~draft").existsAsFile());
    // Built by joining strings for the same reason as above: the name begins with a tilde.
    EXPECT_TRUE (juce::File (folders.trash().getFullPathName() + "/info/~draft.preset.trashinfo").existsAsFile());
    EXPECT_EQ (workingFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (currentPreset(), user ("other.preset").getFullPathName());
}

TEST_F (PresetsMenuTest, SavingOverAReadOnlyPresetOffersNoOverwriteAndKeepsTheFile)
{
    const auto locked = writePreset (user ("Locked.preset"), 12.0f);
    const auto before = locked.loadFileAsString();
    // Takes write permission from everyone, the owner included.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);
    setDrive (88.0f);

    menu->saveAs ("Locked");

    ASSERT_EQ (shown.size(), 1u);
    // The popup has Cancel as its one choice, and its heading gives the reason.
    EXPECT_EQ (describe (shown.back()), "Preset Is Read-Only: Locked,Cancel");
    EXPECT_EQ (locked.loadFileAsString(), before);

    // A FIFO under the typed name is not offered for overwriting either.
    ASSERT_TRUE (makeFifo (user ("Piped.preset")));
    // saveAs() must recognise the FIFO without opening it, or this call would block.
    ASSERT_TRUE (endsWithin (generousSeconds, [this] { menu->saveAs ("Piped"); }, user ("Piped.preset")));
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (describe (shown.back()), "Not A Preset File: Piped,Cancel");
    EXPECT_EQ (typeOf (user ("Piped.preset")), 'p');
}

TEST_F (PresetsMenuTest, DamagedEditorAttributesInARestoredStateReadAsTheirDefaults)
{
    // JUCE's own readers wrap the exponent (50) and read the flag's digits
    // through an int ("5"): the scale would be 50 and the preset changed.
    const juce::String text = "<State><Parameters/><Attributes dirty=\"5e4294967297\" scale=\"5e4294967297\"/></State>";
    // The blob is put together by hand: two integers, the text, and a closing zero byte. This way
    // the attribute strings reach the restore code exactly as written above.
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the zero byte that follows.
    blob.writeInt ((int) text.getNumBytesAsUTF8());
    blob << text;
    blob.writeByte (0);

    processor->setStateInformation (blob.getData(), (int) blob.getDataSize());
    // Called directly because the bounds have not changed, so JUCE would not call it by itself.
    menu->resized();

    // Proves that the damaged text survived the restore. The defaults checked below therefore come
    // from how the values are read, not from a cleaned state.
    ASSERT_EQ (holder.attributes["scale"].toString(), "5e4294967297");
    EXPECT_EQ (bk::style::getScale (holder), 1.0f);
    EXPECT_EQ (label(), "Default");
}

// --- the changed flag ------------------------------------------------------------------

TEST_F (PresetsMenuTest, AKnobMoveOrAPropertyMarksTheStateChangedButAnEditorAttributeDoesNot)
{
    const auto file = writePreset (user ("Clean.preset"), 10.0f);
    menu->loadPreset (file);
    ASSERT_EQ (label(), "Clean");

    // Colour and window width describe the editor, so neither may add the star.
    holder.attributes.setProperty (bk::ids::colour, "ff445566", nullptr);
    menu->stateTree.setProperty ("width", 300, nullptr);
    EXPECT_EQ (label(), "Clean");

    setDrive (50.0f);
    flushParameters();
    EXPECT_TRUE (dirty());
    EXPECT_EQ (label(), "Clean*");

    menu->loadPreset (file);
    EXPECT_EQ (label(), "Clean");

    // Entries in `properties` count as part of the sound's state. The star appears at once, with
    // no flush, because this is not a parameter value.
    holder.properties.setProperty ("anything", 1, nullptr);
    EXPECT_EQ (label(), "Clean*");

    // A new "preset" clears the flag.
    holder.attributes.setProperty (bk::ids::preset, "", nullptr);
    EXPECT_FALSE (dirty());
    EXPECT_EQ (label(), "Default");
}

TEST_F (PresetsMenuTest, ARebuiltBarShowsThePresetAndFlagKeptInTheState)
{
    const auto file = writePreset (user ("Kept.preset"), 10.0f);
    menu->loadPreset (file);
    setDrive (60.0f);
    flushParameters();

    // The new bar has seen none of the earlier events, so its label and star must come from the
    // attributes, and its file list from its own construction.
    makeMenu();
    EXPECT_EQ (label(), "Kept*");
    EXPECT_EQ (names (menu->presetFiles), (juce::StringArray { "Kept.preset" }));
}

// --- layout ------------------------------------------------------------------------------

TEST_F (PresetsMenuTest, ButtonsAreSquaresAtTheRightAndTheClickAreaCoversTheName)
{
    menu->setBounds (0, 0, 400, 50);

    // Each square is 30 wide, the height of 50 less 10 above and below. The first starts at 400 -
    // 10 - 30 = 360, and the others follow 40 further left, which leaves gaps of 10.
    EXPECT_EQ (menu->nextButton.getBounds(), juce::Rectangle<int> (360, 10, 30, 30));
    EXPECT_EQ (menu->randomButton.getBounds(), juce::Rectangle<int> (320, 10, 30, 30));
    EXPECT_EQ (menu->previousButton.getBounds(), juce::Rectangle<int> (280, 10, 30, 30));
    // Starts at 5 and ends at 275, which is 5 short of the previous button at 280.
    EXPECT_EQ (menu->nameLabel.getBounds(), juce::Rectangle<int> (5, 5, 270, 40));

    const auto button = menu->menuButton.getBounds();
    EXPECT_EQ (button.getRight(), 275);
    // The width follows the text and so depends on the font; a range is checked instead of an
    // exact figure.
    EXPECT_GT (button.getWidth(), 40);   // "Default" plus a margin
    EXPECT_LT (button.getWidth(), 200);
    // Both start as true, so the test passes only if the label really reports false. It lies over
    // the menu button and has to let clicks through.
    bool clicks = true, childClicks = true;
    menu->nameLabel.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
}

// --- threads -------------------------------------------------------------------------------

TEST_F (PresetsMenuTest, OffThreadHostRestoreRefreshesTheLabelOnTheMessageThread)
{
    const auto file = writePreset (user ("Restored.preset"), 25.0f);
    menu->loadPreset (file);
    // Taken while "Restored" is current, so the blob carries that preset's path along with its
    // parameters.
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    menu->loadPreset (writePreset (user ("Other.preset"), 35.0f));
    ASSERT_EQ (label(), "Other");

    std::atomic<bool> restored { false };
    // The thread captures locals by reference, so it must be joined before they go out of scope.
    std::thread host ([&] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); restored = true; });

    // The message thread keeps reading the label while the host restores.
    juce::String seen;
    // The loop dispatches no messages on purpose; a refresh posted by the restore stays queued
    // until the explicit dispatch below.
    while (! restored)
        seen = label();
    host.join();

    EXPECT_EQ (label(), "Other");   // not touched from the host's thread
    dispatchPendingMessages();
    EXPECT_EQ (label(), "Restored");
    EXPECT_EQ (currentPreset(), file.getFullPathName());
}

} // namespace
