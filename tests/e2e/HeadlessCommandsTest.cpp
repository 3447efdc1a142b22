// Commands that open no editor must not depend on an X server: a server that
// goes away would end the process (Xlib exits on a lost connection). DISPLAY
// names a listening socket that stands in for a server; the commands must
// succeed without ever connecting to it.

#include "E2ESupport.h"
#include "support/PresetFolders.h"

#include <gtest/gtest.h>

namespace vendrel::e2e
{
namespace
{

/** A TCP listener where X display 127.0.0.1:N would be (port 6000 + N). It
    accepts nothing; a connection attempt stays pending and is seen. */
struct StandInDisplay
{
    StandInDisplay()
    {
        for (int number = 60; number < 120 && display.isEmpty(); ++number)
            if (listener.createListener (6000 + number, "127.0.0.1"))
                display = "127.0.0.1:" + juce::String (number);
    }

    bool wasContacted() { return listener.waitUntilReady (true, 0) == 1; }

    juce::StreamingSocket listener;
    juce::String display;
};

struct HeadlessCommand
{
    const char* name;
    juce::StringArray arguments;   // <bundle> and <out> stand for paths
};

void PrintTo (const HeadlessCommand& command, std::ostream* os) { *os << command.name; }

class HeadlessCommandNeedsNoDisplay : public ::testing::TestWithParam<HeadlessCommand> {};

TEST_P (HeadlessCommandNeedsNoDisplay, SucceedsWithoutConnectingToTheDisplay)
{
    StandInDisplay standIn;
    ASSERT_TRUE (standIn.display.isNotEmpty()) << "no free port for a stand-in display";

    const test::TemporaryPresetFolders folders;
    test::ScopedEnvironment environment;
    environment.set ("DISPLAY", standIn.display);

    juce::StringArray arguments;

    for (const auto& argument : GetParam().arguments)
        arguments.add (argument.replace ("<bundle>", bundleFile().getFullPathName())
                               .replace ("<out>", folders.root.getChildFile ("out.wav").getFullPathName()));

    const auto run = runHost (arguments, 60);

    EXPECT_FALSE (run.timedOut);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_FALSE (standIn.wasContacted()) << "connected to DISPLAY=" << standIn.display;
}

INSTANTIATE_TEST_SUITE_P (VendrelHost, HeadlessCommandNeedsNoDisplay, ::testing::Values (
    HeadlessCommand { "Render", { "render", "<bundle>", "--signal", "sine", "--seconds", "0.2", "--out", "<out>" } },
    HeadlessCommand { "State", { "state", "<bundle>", "--set", setting (params::tapeDrive, "30") } },
    HeadlessCommand { "Info", { "info", "<bundle>" } },
    HeadlessCommand { "PresetsSave", { "presets", "<bundle>", "--save", "Headless" } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
} // namespace vendrel::e2e
