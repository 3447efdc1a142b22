/*
 * Tests the plugin's top bar: where the logo button and the presets bar sit, what the logo menu
 * lists and does, and how a newer version shows in the menu and on the painted button. linesOf()
 * flattens a menu into MenuLine values so that whole menus compare in one step, and item actions
 * are called directly, without showing a popup. The update tests rebuild the processor while an
 * environment variable points it at a local HTTP server. The oversampling tests go through a full
 * editor and record what the host hears and what the undo history holds.
 */
#include "support/EditorFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessorFixture.h"
#include "support/UiTestHelpers.h"

#include "core/VersionManager.h"
#include "style/Colours.h"
#include "style/Typefaces.h"
#include "ui/TopBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{

using vendrel::test::EditorFixture;
using vendrel::test::VendrelFixture;
using vendrel::test::dispatchPendingMessages;
using vendrel::test::isNear;
using bk::test::LoopbackHttpServer;

/** Sets VENDREL_UPDATE_ENDPOINT for a scope and restores it afterwards. */
class ScopedEndpoint
{
public:
    explicit ScopedEndpoint (const juce::String& value)
    {
        // The old value is copied into a string before set() runs, because the pointer getenv
        // returns may not survive a change to the variable.
        if (const auto* existing = std::getenv (name))
            previous = existing;

        set (value.toStdString());
    }

    ~ScopedEndpoint() { set (previous.value_or (std::string())); }

private:
    static void set (const std::string& value)
    {
       #ifdef _WIN32
        _putenv_s (name, value.c_str());
       #else
        ::setenv (name, value.c_str(), 1);
       #endif
    }

    static constexpr const char* name = "VENDREL_UPDATE_ENDPOINT";
    std::optional<std::string> previous;
};

// The parts of a popup menu item the tests compare, copied out so that they stay valid after the
// menu is gone.
struct MenuLine
{
    juce::String text;
    bool enabled, ticked, separator;

    bool operator== (const MenuLine& other) const
    {
        return text == other.text && enabled == other.enabled && ticked == other.ticked && separator == other.separator;
    }

    // googletest prints a MenuLine through this operator when a comparison fails, for example
    // "Website (ticked)", or "----" for a separator.
    friend std::ostream& operator<< (std::ostream& out, const MenuLine& line)
    {
        return out << (line.separator ? "----" : line.text.toStdString()) << (line.enabled ? "" : " (disabled)")
                   << (line.ticked ? " (ticked)" : "");
    }
};

std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.text, item.isEnabled, item.isTicked, item.isSeparator });
    }

    return lines;
}

class TopBarTest : public VendrelFixture
{
protected:
    // Works out the unclipped button width independently of the bar: the name's width rounded up,
    // plus 1.1 times the button height. A bar 40 high leaves a button of 30 between its margins of
    // 5, so 33 pixels are added to the text.
    static int expectedLogoWidth (int barHeight)
    {
        const auto font = bk::style::typefaces::withHeight (7, 28.0f);
        const auto textWidth = (int) std::ceil (font.getStringWidthFloat ("Vendrel"));
        return (int) ((float) textWidth + 1.1f * (float) (barHeight - 10));
    }
};

//==============================================================================
TEST_F (TopBarTest, LogoButtonAtTheLeftAndThePresetsBarFromItsRightMargin)
{
    // The logo button starts at x = 5 but the presets bar at x = logoWidth, so the two overlap by
    // 5. At width 60 the button spans 5 to 55 and the presets bar 50 to 60.
    struct { int width; int logoWidth; int presetsWidth; } const table[] {
        { 500, expectedLogoWidth (40), 500 - expectedLogoWidth (40) },
        { 60, 50, 10 },   // too narrow for the name: the button is clipped to the bar minus 10
        { 8, 0, 10 },     // narrower than the margins: no button, the presets bar keeps its 10
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.width);
        bk::ui::TopBar bar (*processor);
        bar.setBounds (0, 0, row.width, 40);

        EXPECT_EQ (bar.logoButton.getBounds(), juce::Rectangle<int> (5, 5, row.logoWidth, 30));
        EXPECT_EQ (bar.presetsMenu.getBounds(),
                   juce::Rectangle<int> (row.logoWidth, 0, row.presetsWidth, 40));
        (void) bar.createComponentSnapshot (bar.getLocalBounds());
    }

    // The name label of the presets bar (inset by 5) begins where the logo button ends.
    bk::ui::TopBar bar (*processor);
    bar.setBounds (0, 0, 500, 40);
    EXPECT_EQ (bar.presetsMenu.getX() + 5, bar.logoButton.getRight());
    EXPECT_EQ (bar.getName(), "TopBar");
    EXPECT_EQ (bar.presetsMenu.getName(), "Presets");
    EXPECT_TRUE (bar.logoButton.animator.enabled);
}

TEST_F (TopBarTest, MenuItemsOpenTheWebSiteAndTheChat)
{
    bk::ui::TopBar bar (*processor);
    std::vector<juce::String> opened;
    // Replaces the opening of links with a recorder, so running the actions launches no browser.
    bar.openUrl = [&] (const juce::URL& url) { opened.push_back (url.toString (true)); };

    // The iterator keeps a reference to the menu: the menu must outlive it.
    const auto menu = bar.buildMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().action)
            it.getItem().action();

    // The order matters as well as the content: the website comes before the chat, and any further
    // link opened by an item would make the lists differ.
    EXPECT_EQ (opened, (std::vector<juce::String> { bk::ui::TopBar::getWebsiteUrl().toString (true),
                                                     bk::ui::TopBar::getChatUrl().toString (true) }));
    EXPECT_TRUE (bk::ui::TopBar::getWebsiteUrl().toString (false).startsWith ("http"));
    EXPECT_TRUE (bk::ui::TopBar::getChatUrl().toString (false).startsWith ("http"));
}

//==============================================================================
struct UpdateCase
{
    const char* name;
    std::optional<std::string> servedVersion;   // none: the check is off
    bool newer;
};

// Found by googletest through the argument's namespace; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo (const UpdateCase& c, std::ostream* out) { *out << c.name; }

class TopBarUpdateTest : public TopBarTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P (TopBarUpdateTest, DotAndWebsiteItemTellOfANewerVersion)
{
    const auto& param = GetParam();

    // The update check runs once per set of live instances: release the
    // fixture's instance first, so that the new one asks the test's server.
    processor.reset();

    // Declared outside the endpoint's scope because the server must still be there to answer after
    // the processor is constructed, while the check is awaited. The variable is overridden only
    // during construction, so the endpoint has to be picked up there.
    std::optional<LoopbackHttpServer> server;
    if (param.servedVersion.has_value())
    {
        server.emplace (LoopbackHttpServer::Reply::answer (200, *param.servedVersion));
        ASSERT_TRUE (server->isListening());
    }

    {
        const ScopedEndpoint endpoint (server.has_value() ? server->getBaseUrl() : juce::String ("off"));
        processor = std::make_unique<VendrelAudioProcessor>();
    }

    // Waits up to 2000 * 5 ms = 10 s. The assertion after the loop tells a finished check from a
    // timeout, and holds for the switched-off case too.
    for (int i = 0; i < 2000 && ! processor->versionManager->isCheckFinished(); ++i)
        juce::Thread::sleep (5);   // a guard against a hang, not a measurement

    ASSERT_TRUE (processor->versionManager->isCheckFinished());
    ASSERT_EQ (processor->versionManager->newVersionAvailable.load(), param.newer);

    processor->attributes.setProperty (bk::ids::colour, "ffe65a00", nullptr);
    bk::ui::TopBar bar (*processor);
    bar.setBounds (0, 0, 500, 40);

    // The version line is a disabled heading, and the tick on the website item is the menu's sign
    // of a newer version. The separator is listed as enabled with an empty text, and nothing
    // follows it in a bar built without an editor.
    const std::vector<MenuLine> expected {
        { std::string ("v") + bk::VersionManager::getCurrentVersion(), false, false, false },
        { param.newer ? "Website (New Version Available!)" : "Website", true, param.newer, false },
        { "Discord", true, false, false },
        { {}, true, false, true },
    };
    EXPECT_EQ (linesOf (bar.buildMenu()), expected);

    const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    // Without a newer version nothing may be painted at this point, so the snapshot stays
    // transparent there.
    const auto dot = image.getPixelAt (5 + 2, 5 + 2);   // the logo button's top-left corner, outside the disc
    EXPECT_TRUE (isNear (dot, param.newer ? juce::Colours::white : juce::Colour (0x00000000), 40)) << dot.toDisplayString (true);

    const auto badge = bk::style::ThemeColours (juce::Colour (0xffe65a00)).badgeColour;
    // The button is 30 high and starts at y = 5, so 5 + 15 is its vertical middle.
    const auto disc = image.getPixelAt (5 + 3, 5 + 15);   // inside the disc, left of the logo mark
    EXPECT_TRUE (isNear (disc, badge, 8)) << disc.toDisplayString (true) << " " << badge.toDisplayString (true);

    if (server.has_value())
    {
        // One connection shows that the result came from this server and that the check asked it
        // just once.
        EXPECT_EQ (server->getNumConnections(), 1);
    }
}

// The newer version is the current one with a further component: 1.2.0 would become 1.2.0.1.
// Deriving both served versions from the current one keeps the cases valid when it changes.
INSTANTIATE_TEST_SUITE_P (Checks, TopBarUpdateTest, ::testing::Values (
    UpdateCase { "CheckOff", std::nullopt, false },
    UpdateCase { "SameVersion", std::string (bk::VersionManager::getCurrentVersion()), false },
    UpdateCase { "NewerVersion", std::string (bk::VersionManager::getCurrentVersion()) + ".1", true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// The editor's logo menu offers the tape stages' oversampling.

/** What the host hears of one parameter: value changes and gesture ends, in order. */
class HostRecorder : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (int parameterIndexIn) : parameterIndex (parameterIndexIn) {}

    // newValue is normalised to 0..1, so the three choices arrive as 0.00, 0.50 and 1.00. Two
    // decimals make the recorded text exact enough to compare.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        if (index == parameterIndex)
            events.push_back ("value " + juce::String (newValue, 2));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
            events.push_back ("begin");
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
            events.push_back ("end");
    }

    // The listener interface declares this one pure virtual, so it needs a body even though
    // nothing is recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<juce::String> events;

private:
    const int parameterIndex;
};

class OversamplingMenu : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        // Drops whatever opening the editor may have recorded, so that each test starts with
        // nothing to undo.
        processor->undoManager.clearUndoHistory();
    }

    juce::RangedAudioParameter& oversampling() { return *processor->parameterState.getParameter (params::tapeOversampling.id); }

    int oversamplingIndex() { return (int) rawValue (params::tapeOversampling.id); }

    /** The logo menu's lines after its separator. */
    std::vector<MenuLine> settingsLines()
    {
        auto lines = linesOf (editor->topBar.buildMenu());
        const auto separator = std::find_if (lines.begin(), lines.end(), [] (const MenuLine& l) { return l.separator; });
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. The return below therefore handles a missing separator itself and yields an empty
        // list, never stepping past the end.
        EXPECT_NE (separator, lines.end());
        return { separator == lines.end() ? lines.end() : std::next (separator), lines.end() };
    }

    /** Runs the action of the logo menu's item called `text`, as a click or Return on it does. */
    bool pick (const juce::String& text)
    {
        // Kept in a named variable because the iterator refers to it. Disabled lines and lines
        // without an action are passed over, so the "Oversampling" heading can't be picked and
        // gives false.
        const auto menu = editor->topBar.buildMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().isEnabled && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }

        return false;
    }
};

class OversamplingMenuTicks : public OversamplingMenu, public ::testing::WithParamInterface<int> {};

TEST_P (OversamplingMenuTicks, ASectionWithTheThreeChoicesAndOnlyTheCurrentOneTicked)
{
    const auto current = GetParam();
    setParameter (params::tapeOversampling.id, (float) current);

    const std::vector<MenuLine> expected {
        { "Oversampling", false, false, false },
        { "Off", true, current == 0, false },
        { "2x", true, current == 1, false },
        { "4x", true, current == 2, false },
    };
    // Comparing the whole section also catches an extra line or a second tick.
    EXPECT_EQ (settingsLines(), expected);
}

INSTANTIATE_TEST_SUITE_P (Settings, OversamplingMenuTicks, ::testing::Values (0, 1, 2),
                          [] (const auto& testInfo) { return std::string (std::array<const char*, 3> { "Off", "Twice", "FourTimes" }[(size_t) testInfo.param]); });

TEST_F (OversamplingMenu, ABareTopBarOffersNoSettings)
{
    bk::ui::TopBar bar (*processor);
    const auto lines = linesOf (bar.buildMenu());
    // Stops the test on an empty list, where back() would be undefined.
    ASSERT_FALSE (lines.empty());
    EXPECT_TRUE (lines.back().separator);
}

// from and to are choice indices, 0 to 2, while item is the text shown in the menu.
struct PickCase
{
    const char* name;
    int from;
    const char* item;
    int to;
};

void PrintTo (const PickCase& c, std::ostream* out) { *out << c.name; }

class OversamplingMenuPick : public OversamplingMenu, public ::testing::WithParamInterface<PickCase> {};

TEST_P (OversamplingMenuPick, SetsTheParameterAsOneHostGestureAndOneUndoStep)
{
    const auto& row = GetParam();
    setParameter (params::tapeOversampling.id, (float) row.from);
    // Pending messages are delivered before the history is cleared and the recorder is attached,
    // so that setting the starting value counts neither as an undo step nor as a host event.
    dispatchPendingMessages();
    processor->undoManager.clearUndoHistory();

    HostRecorder host (oversampling().getParameterIndex());
    processor->addListener (&host);

    ASSERT_TRUE (pick (row.item));
    dispatchPendingMessages();
    EXPECT_EQ (oversamplingIndex(), row.to);

    if (row.from == row.to)
    {
        // The current choice again: nothing for the host, nothing to undo.
        EXPECT_TRUE (host.events.empty());
        EXPECT_FALSE (processor->undoManager.canUndo());
    }
    else
    {
        // Picking "4x" sets choice 2, heard as 2 / 2 = "1.00"; "2x" is heard as "0.50". The value
        // must lie between the begin and the end of a single gesture.
        const std::vector<juce::String> gesture { "begin", "value " + juce::String (row.to / 2.0f, 2), "end" };
        EXPECT_EQ (host.events, gesture);
        EXPECT_EQ (processor->undoManager.getUndoDescription(), "Oversampling");

        // Undo and redo reach the host as gestures too.
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_EQ (oversamplingIndex(), row.from);
        // A single undo empties the history, which proves the pick was recorded as one step.
        EXPECT_FALSE (processor->undoManager.canUndo());
        editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
        EXPECT_EQ (oversamplingIndex(), row.to);
        // The pick, the undo and the redo each add a begin, a value and an end: nine events in
        // all.
        EXPECT_EQ (host.events.size(), 3u * 3u);

        const auto lines = settingsLines();
        ASSERT_EQ (lines.size(), 4u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (lines[(size_t) i + 1].ticked, i == row.to) << lines[(size_t) i + 1];
    }

    // The recorder is a local that goes away before the fixture's processor, which would otherwise
    // keep a pointer to it.
    processor->removeListener (&host);
}

INSTANTIATE_TEST_SUITE_P (Settings, OversamplingMenuPick, ::testing::Values (
    PickCase { "OffToFourTimes", 0, "4x", 2 },
    PickCase { "FourTimesToTwice", 2, "2x", 1 },
    PickCase { "TwiceToOff", 1, "Off", 0 },
    PickCase { "TheCurrentOneChangesNothing", 1, "2x", 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
