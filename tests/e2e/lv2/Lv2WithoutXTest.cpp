// An LV2 host with no UI must not depend on an X server: Xlib ends a process
// whose connection is lost, so a plug-in that connects when it is created
// takes the host down with the server. vendrel-lv2-probe (a host with no UI,
// in a process of its own) renders an echo and counts the connections to an
// X display it sees; each case gives it a different display.

#include "support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vendrel::e2e
{
namespace
{

/** A fresh temporary folder, deleted with everything in it at the end. */
struct Folder
{
    Folder() { directory.createDirectory(); }
    ~Folder() { directory.deleteRecursively(); }
    const juce::File& get() const { return directory; }
    juce::File directory = test::uniqueTemporaryFolder ("vendrel-lv2-probe");
};

struct Spawned
{
    pid_t pid = -1;
    int status = 0;
    bool finished = false;

    /** Waits until the process ends, at most `limitMs` (a generous limit
        that only turns a hang into a failure); false when it did not. */
    bool wait (int limitMs)
    {
        for (int waited = 0; ! finished; waited += 10)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                finished = true;
            else if (waited >= limitMs)
                return false;
            else
                usleep (10000);
        }
        return true;
    }

    void stop (int signal)
    {
        if (pid > 0 && ! finished)
        {
            kill (pid, signal);
            waitpid (pid, &status, 0);
            finished = true;
        }
    }

    ~Spawned() { stop (SIGKILL); }
};

/** Starts the program with the environment changed as listed (a value of
    nullopt removes the variable); standard output and error go to the files. */
void spawn (Spawned& spawned, const std::vector<std::string>& arguments, const std::map<std::string, std::optional<std::string>>& changes,
            const juce::File& out, const juce::File& err, int extraFd = -1, const juce::File& extraFile = {})
{
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            environment.push_back (name + "=" + *value);

    std::vector<char*> argv, envp;
    auto strings = arguments;
    for (auto& string : strings)
        argv.push_back (string.data());
    argv.push_back (nullptr);
    for (auto& string : environment)
        envp.push_back (string.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (extraFd >= 0)
        posix_spawn_file_actions_addopen (&actions, extraFd, extraFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const auto result = posix_spawnp (&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
    {
        spawned.pid = -1;
        ADD_FAILURE() << "cannot start " << arguments[0];
    }
}

bool haveProgram (const char* name)
{
    return juce::File::createFileWithoutCheckingPath ("/usr/bin").getChildFile (name).existsAsFile();
}

/** A private Xvfb display, gone when this is. */
struct PrivateXvfb
{
    explicit PrivateXvfb (const juce::File& folder)
    {
        const auto displayFile = folder.getChildFile ("display");

        // A display number well away from :0, which every JUCE process
        // without DISPLAY connects to: other tests running beside this one
        // must not find this server and lose it when it goes away. A number
        // in use makes Xvfb end at once; the next one is tried.
        for (int attempt = 0; attempt < 20 && display.empty(); ++attempt)
        {
            server.stop (SIGKILL);
            server = {};
            const auto number = std::to_string (400 + (int) ((getpid() + attempt * 37) % 500));
            spawn (server, { "Xvfb", ":" + number, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24" }, {},
                   folder.getChildFile ("xvfb.out"), folder.getChildFile ("xvfb.err"), 3, displayFile);

            // Xvfb writes its display number once it accepts connections.
            for (int waited = 0; waited < 30000 && server.pid > 0 && ! server.finished; waited += 10)
            {
                const auto written = displayFile.loadFileAsString().trim();
                if (written.isNotEmpty())
                {
                    display = (":" + written).toStdString();
                    break;
                }
                if (waitpid (server.pid, &server.status, WNOHANG) == server.pid)
                    server.finished = true;
                usleep (10000);
            }
        }
    }

    /** Ends the server and waits until it is gone. */
    void goAway() { server.stop (SIGTERM); }

    Spawned server;
    std::string display;
};

/** A TCP listener where X display 127.0.0.1:N would be (port 6000 + N). It
    accepts nothing; a connection attempt stays pending and is seen. */
struct StandInDisplay
{
    StandInDisplay()
    {
        for (int number = 120; number < 180 && display.empty(); ++number)
            if (listener.createListener (6000 + number, "127.0.0.1"))
                display = ("127.0.0.1:" + juce::String (number)).toStdString();
    }

    bool wasContacted() { return listener.waitUntilReady (true, 0) == 1; }

    juce::StreamingSocket listener;
    std::string display;
};

struct ProbeResult
{
    bool finished = false;
    int exitCode = -1;
    juce::String out, err;

    int xConnections() const { return out.fromFirstOccurrenceOf ("x-connections ", false, false).getIntValue(); }
    bool hasXConnectionLine() const { return out.contains ("x-connections "); }
    int echoAt() const { return out.fromFirstOccurrenceOf ("echo ", false, false).upToFirstOccurrenceOf (" ", false, false).getIntValue(); }
    float echoLevel() const { return out.fromFirstOccurrenceOf ("echo ", false, false).fromFirstOccurrenceOf (" ", false, false).getFloatValue(); }
};

/** Runs the probe on the built bundle; `whilePaused`, when given, runs
    after its first block and before the rest. */
ProbeResult runProbe (const juce::File& folder, std::map<std::string, std::optional<std::string>> environment,
                      std::vector<std::string> extraArguments, const std::function<void()>& whilePaused = {})
{
    std::vector<std::string> arguments { VENDREL_LV2_PROBE, VENDREL_LV2_BUNDLE_PATH, VENDREL_LV2_URI };
    if (whilePaused)
        extraArguments.insert (extraArguments.end(), { "--pause", folder.getFullPathName().toStdString() });
    arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
    environment["VENDREL_UPDATE_ENDPOINT"] = "off";

    const auto out = folder.getChildFile ("probe.out"), err = folder.getChildFile ("probe.err");
    Spawned probe;
    spawn (probe, arguments, environment, out, err);

    ProbeResult result;
    if (probe.pid <= 0)
        return result;

    if (whilePaused)
    {
        for (int waited = 0; ! folder.getChildFile ("ready").exists() && waited < 60000 && ! probe.finished; waited += 10)
            if (waitpid (probe.pid, &probe.status, WNOHANG) == probe.pid)
                probe.finished = true;
            else
                usleep (10000);

        if (! probe.finished)
        {
            whilePaused();
            folder.getChildFile ("go").create();
        }
    }

    result.finished = probe.wait (60000);
    if (result.finished)
        result.exitCode = WIFEXITED (probe.status) ? WEXITSTATUS (probe.status) : 128 + WTERMSIG (probe.status);
    result.out = out.loadFileAsString();
    result.err = err.loadFileAsString();
    return result;
}

void expectRenderedWithoutX (const ProbeResult& result)
{
    ASSERT_TRUE (result.finished) << "the host hung";
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NEAR (result.echoAt(), 4800, 8) << result.out;   // the tape stages delay its peak by a few samples
    EXPECT_GT (result.echoLevel(), 0.1f) << result.out;
    EXPECT_TRUE (result.hasXConnectionLine()) << result.out;
    EXPECT_EQ (result.xConnections(), 0) << "connections to an X display";
}

//==============================================================================
TEST (Lv2HostWithoutUi, NeverContactsTheDisplayItIsGiven)
{
    StandInDisplay standIn;
    ASSERT_FALSE (standIn.display.empty()) << "no free port for a stand-in display";
    const Folder folder;

    const auto result = runProbe (folder.get(), { { "DISPLAY", standIn.display } }, {});

    expectRenderedWithoutX (result);
    EXPECT_FALSE (standIn.wasContacted()) << "connected to DISPLAY=" << standIn.display;
}

TEST (Lv2HostWithoutUi, MakesNoXConnectionWithoutADisplay)
{
    // Without DISPLAY JUCE would try :0.0; the probe refuses every X
    // connection, so a server there (if any) is never reached either.
    const Folder folder;
    expectRenderedWithoutX (runProbe (folder.get(), { { "DISPLAY", std::nullopt } }, { "--refuse-x" }));
}

TEST (Lv2HostWithoutUi, KeepsRenderingWhenItsXServerGoesAway)
{
    if (! haveProgram ("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";

    const Folder folder;
    PrivateXvfb xvfb (folder.get());
    ASSERT_FALSE (xvfb.display.empty()) << "Xvfb did not start: " << folder.get().getChildFile ("xvfb.err").loadFileAsString();

    bool wentAway = false;
    const auto result = runProbe (folder.get(), { { "DISPLAY", xvfb.display } }, {}, [&]
    {
        xvfb.goAway();
        wentAway = true;
    });

    EXPECT_TRUE (wentAway) << "the host ended before its first block: " << result.err;
    expectRenderedWithoutX (result);
}

} // namespace
} // namespace vendrel::e2e
