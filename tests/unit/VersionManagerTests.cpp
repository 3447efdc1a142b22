/*
 * Exercises VersionManager first through its static functions (version comparison, request URL,
 * endpoint choice) and then through whole checks against a loopback HTTP server. A whole check
 * follows one path: ScopedEnvironmentVariable points the endpoint variable at the server,
 * getInstance() yields a manager, waitUntil() polls until the check ends, and the test compares
 * the flag with what the server recorded. The environment is process-wide, so the variable is set
 * before getInstance() and declared before the manager, which makes it outlive the manager. The
 * last tests release a manager in mid-check and time how long that takes.
 */
#include "core/VersionManager.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

using bk::VersionManager;
using bk::test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

const char* const endpointVariable = "VENDREL_UPDATE_ENDPOINT";
const juce::String productVersionTarget = "/product_version?product=Vendrel";

//==============================================================================
struct ComparisonCase
{
    std::string remote;
    juce::String local;
    bool newer;
};

// Pads versions to an exact length: "99.1" plus 30 times ".0" is 4 + 60 = 64 characters, and
// "99.10" padded the same way is 65.
juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

TEST (VersionManagerComparison, FlagsOnlyNumericallyNewerVersions)
{
    // The comparison itself, against a fixed local version.
    const juce::String current = "1.0.0";

    // Columns are remote, local and whether remote counts as newer. Missing components compare as
    // 0, so "1.1" is read as 1.1.0 and beats 1.0.0. A remote text with anything but digits and
    // dots, or with more than 64 characters, is expected to give false even where its number would
    // be higher.
    const std::vector<ComparisonCase> cases {
        { "1.0.0",      current, false },
        { "1.0.0.0",    current, false },
        { "1.0",        current, false },
        { "1.0.",       current, false },   // empty component counts as 0
        { "0.9.9",      current, false },
        { "0.99",       current, false },
        { "1.0.1",      current, true  },
        { "1.1",        current, true  },
        { "2",          current, true  },
        { "1.0.0.1",    current, true  },
        { "1..1",       current, true  },   // empty middle component counts as 0
        { "1.0.0.0.1",  current, false },   // only the first extra component counts
        { "1.2.10",     "1.2.9", true  },   // numbers, not text
        { "1.2.9",      "1.2.10", false },
        { "1.0.18446744073709551616", current, true  },   // 2^64: saturates, never wraps to 0
        { "v1.0.1",     current, false },
        { "1.0.1a",     current, false },
        { "1.0 .1",     current, false },
        { " 1.0.1",     current, false },
        { "1.0.1\n",    current, false },
        { "1.0.1\r\n",  current, false },
        { "",           current, false },
        { (juce::String ("99.1") + repeated (".0", 30)).toStdString(),  current, true  },   // 64 characters
        { (juce::String ("99.10") + repeated (".0", 30)).toStdString(), current, false },   // 65 characters
        { (juce::String ("2") + repeated (".0", 500)).toStdString(),      current, false },
    };

    for (const auto& c : cases)
    {
        // Names the failing row in the output, since all rows share one EXPECT_EQ.
        SCOPED_TRACE ("remote \"" + c.remote + "\", local \"" + c.local.toStdString() + "\"");
        EXPECT_EQ (VersionManager::isNewerVersion (juce::String (c.remote), c.local), c.newer);
    }
}

// The base is expected to be used exactly as written: a trailing slash stays and yields a double
// slash, and the scheme matches in any letter case. An empty result stands for a base that gives
// no request, which includes one with a leading space.
TEST (VersionManagerRequest, AppendsProductPathToHttpBasesOnly)
{
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "https://updates.example.com",  "https://updates.example.com/product_version?product=Vendrel" },
        { "http://127.0.0.1:8080/api/",   "http://127.0.0.1:8080/api//product_version?product=Vendrel" },
        { "HTTPS://updates.example.com",  "HTTPS://updates.example.com/product_version?product=Vendrel" },
        { "ftp://updates.example.com",    "" },
        { "file:///tmp/version",          "" },
        { "updates.example.com",          "" },
        { " https://updates.example.com", "" },
        { "off",                          "" },
        { "",                             "" },
    };

    for (const auto& [base, expected] : cases)
    {
        SCOPED_TRACE (base);
        EXPECT_EQ (VersionManager::makeRequestUrl (base), expected);
    }
}

//==============================================================================
/** Sets an environment variable for a scope and restores the previous state. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* nameToUse, const juce::String& value)
        : name (nameToUse)
    {
        // Copied into a std::string before setenv(), because the pointer getenv() returns may stop
        // being valid once the variable changes.
        if (const auto* existing = std::getenv (name))
            previous = existing;

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        // A variable that was unset must be removed again; setting it to an empty text would leave
        // it present.
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* const name;
    // Empty when the variable did not exist, which differs from existing with an empty value.
    std::optional<std::string> previous;
};

// The inner block ends before the second override is made, so each object restores what it found.
// An override that is set but empty is expected to fall back to the compiled-in endpoint.
TEST (VersionManagerEndpoint, NonEmptyEnvironmentOverrideWins)
{
    {
        const ScopedEnvironmentVariable endpoint (endpointVariable, "http://127.0.0.1:9/override");
        EXPECT_EQ (VersionManager::getEndpointBase(), "http://127.0.0.1:9/override");
    }

    const ScopedEnvironmentVariable endpoint (endpointVariable, "");
    EXPECT_EQ (VersionManager::getEndpointBase(), juce::String (VENDREL_UPDATE_ENDPOINT));
}

//==============================================================================
/** Runs the real check against servers on 127.0.0.1. */
class VersionManagerCheck : public ::testing::Test
{
protected:
    // Polls every 5 ms and tests the condition before looking at the clock, so a condition that
    // already holds succeeds without sleeping. Returns false once the timeout has passed, leaving
    // the caller to fail the test.
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    /** Runs one check against the endpoint base; the flag it left, or nothing if it never ended. */
    static std::optional<bool> runCheck (const juce::String& endpointBase)
    {
        // Set before getInstance() so the check sees this endpoint. Locals are destroyed in
        // reverse order, so the manager goes first and the variable is restored after it.
        const ScopedEnvironmentVariable endpoint (endpointVariable, endpointBase);
        const auto manager = VersionManager::getInstance();

        // A check that never ends gives nullopt, which equals neither true nor false, so a hang
        // cannot pass for an expected false.
        if (! waitUntil ([&] { return manager->isCheckFinished(); }))
            return std::nullopt;

        // Read only after the check has finished; an earlier read could see false merely because
        // no answer had come yet.
        return manager->newVersionAvailable.load();
    }

    /** Releases the last instance; returns how long that took. Fails the test
        if anything was logged meanwhile, such as JUCE reporting that it had
        to kill the thread because it outlived stopThread()'s grace. */
    static double millisecondsToRelease (std::shared_ptr<VersionManager>& manager)
    {
        // Collects messages instead of printing them, so that the release can be judged by whether
        // anything was logged.
        struct CapturingLogger final : public juce::Logger
        {
            void logMessage (const juce::String& message) override { messages.add (message); }
            juce::StringArray messages;
        };

        CapturingLogger logger;
        auto* const previousLogger = juce::Logger::getCurrentLogger();
        // The current logger is global and held as a plain pointer, so it must be put back before
        // the local logger goes out of scope.
        juce::Logger::setCurrentLogger (&logger);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Measures the real shutdown only if the caller holds the last reference; with another one
        // alive, reset() would merely drop a count. The caller's pointer is null afterwards.
        manager.reset();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        juce::Logger::setCurrentLogger (previousLogger);
        EXPECT_EQ (logger.messages.joinIntoString ("\n"), juce::String());
        return elapsed;
    }
};

TEST_F (VersionManagerCheck, FlagFollowsTheServedAnswer)
{
    struct AnswerCase
    {
        const char* name;
        Reply reply;
        bool flag;
    };

    // Appending ".1" to the current version makes a newer one whatever that version is: 1.0.0
    // would become 1.0.0.1. The 404 and 500 answers carry well-formed versions so that the status
    // is tested and not the body. The NUL case passes its length of 2 explicitly, as a plain
    // literal would end at the NUL and serve just "2".
    const std::vector<AnswerCase> cases {
        { "newer version",        Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1"), true  },
        { "same version",         Reply::answer (200, VersionManager::getCurrentVersion()),  false },
        { "not found",            Reply::answer (404, "2.0.0"),                  false },
        { "server error",         Reply::answer (500, "2.0.0"),                  false },
        { "trailing line break",  Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1\n"), false },
        { "empty body",           Reply::answer (200, ""),                       false },
        { "NUL after a version",  Reply::answer (200, std::string ("2\0", 2)),  false },
        { "64-byte version",      Reply::answer (200, (juce::String ("99.1") + repeated (".0", 30)).toStdString()), true },
        { "65-byte version",      Reply::answer (200, (juce::String ("99.10") + repeated (".0", 30)).toStdString()), false },
        { "long page",            Reply::answer (200, "2" + std::string (100000, '0')), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh server for each case starts with an empty request record, so the targets
        // compared below belong to this case alone.
        LoopbackHttpServer server (c.reply);
        ASSERT_TRUE (server.isListening());

        EXPECT_EQ (runCheck (server.getBaseUrl()), std::optional<bool> (c.flag));
        // Joining the targets also checks their number: a second request would add a space and
        // another target.
        EXPECT_EQ (server.getRequestTargets().joinIntoString (" "), productVersionTarget);
    }
}

TEST_F (VersionManagerCheck, RequestsProductPathBelowTheBaseAsWritten)
{
    LoopbackHttpServer server (Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1"));
    ASSERT_TRUE (server.isListening());

    // The base ends in a slash and the product path starts with one, so the expected target begins
    // with "/api//product_version".
    EXPECT_EQ (runCheck (server.getBaseUrl() + "/api/"), std::optional<bool> (true));
    EXPECT_EQ (server.getRequestTargets().joinIntoString (" "), "/api/" + productVersionTarget);
}

TEST_F (VersionManagerCheck, FollowsRedirectsToTheFinalAnswer)
{
    // The endpoint may move; whatever it redirects to must still answer 200
    // with a version number.
    struct RedirectCase
    {
        const char* name;
        LoopbackHttpServer::Handler handler;
        bool flag;
        // Counts the first request too: one redirect makes 2, and five followed redirects make 1 +
        // 5 = 6.
        int numRequests;
    };

    // Each handler answers by target. The first two redirect everything except "/latest", and the
    // last sends every target back to itself, so only the client's own limit ends that loop.
    const std::vector<RedirectCase> cases {
        { "to a newer version",
          [] (const juce::String& target) { return target == "/latest" ? Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1") : Reply::redirect ("/latest"); },
          true, 2 },
        { "to an error status",
          [] (const juce::String& target) { return target == "/latest" ? Reply::answer (404, "2.0.0") : Reply::redirect ("/latest"); },
          false, 2 },
        { "in a loop, given up after five",
          [] (const juce::String& target) { return Reply::redirect (target); },
          false, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackHttpServer server (c.handler);
        ASSERT_TRUE (server.isListening());

        EXPECT_EQ (runCheck (server.getBaseUrl()), std::optional<bool> (c.flag));
        EXPECT_EQ (server.getRequestTargets().size(), c.numRequests);
    }
}

// A refused connection must still end the check; the expected value is false and not nullopt.
TEST_F (VersionManagerCheck, ClosedPortSetsNothing)
{
    EXPECT_EQ (runCheck ("http://127.0.0.1:" + juce::String (LoopbackHttpServer::findClosedPort())),
               std::optional<bool> (false));
}

TEST_F (VersionManagerCheck, NonHttpEndpointMakesNoRequest)
{
    LoopbackHttpServer server (Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1"));
    ASSERT_TRUE (server.isListening());
    const auto hostAndPort = "127.0.0.1:" + juce::String (server.getPort());

    // The second base has no scheme at all. All three name a port that is really listening, so a
    // stray connection would be counted below.
    for (const auto& base : { "ftp://" + hostAndPort, hostAndPort, "telnet://" + hostAndPort })
    {
        SCOPED_TRACE (base);
        EXPECT_EQ (runCheck (base), std::optional<bool> (false));
    }

    EXPECT_EQ (server.getNumConnections(), 0);
}

TEST_F (VersionManagerCheck, InstancesAliveTogetherShareOneCheck)
{
    LoopbackHttpServer server (Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1"));
    ASSERT_TRUE (server.isListening());
    // Stays set for the whole test, so both getInstance() calls run under the same endpoint.
    const ScopedEnvironmentVariable endpoint (endpointVariable, server.getBaseUrl());

    const auto first = VersionManager::getInstance();
    const auto second = VersionManager::getInstance();

    // Compares the pointers, so both names must refer to one object; the connection count then
    // shows that the second call started no further check.
    EXPECT_EQ (first, second);
    ASSERT_TRUE (waitUntil ([&] { return first->isCheckFinished(); }));
    EXPECT_TRUE (second->newVersionAvailable);
    EXPECT_EQ (server.getNumConnections(), 1);
}

TEST_F (VersionManagerCheck, NewInstanceAfterAllReleasedChecksAgain)
{
    LoopbackHttpServer server (Reply::answer (200, std::string (VersionManager::getCurrentVersion()) + ".1"));
    ASSERT_TRUE (server.isListening());
    const ScopedEnvironmentVariable endpoint (endpointVariable, server.getBaseUrl());

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        // Local to the loop body, so it is released at the end of each round and the next
        // getInstance() has to start anew. The total of connections therefore equals the round
        // number.
        const auto manager = VersionManager::getInstance();
        ASSERT_TRUE (waitUntil ([&] { return manager->isCheckFinished(); }));
        EXPECT_EQ (server.getNumConnections(), round);
    }
}

TEST_F (VersionManagerCheck, ReleasingWhileTheServerNeverAnswersReturnsPromptly)
{
    LoopbackHttpServer server (Reply::never());
    ASSERT_TRUE (server.isListening());
    const ScopedEnvironmentVariable endpoint (endpointVariable, server.getBaseUrl());

    auto manager = VersionManager::getInstance();
    // Waits until the request has arrived, so that the release below happens while the check is
    // waiting for an answer and not before it has connected.
    ASSERT_TRUE (waitUntil ([&] { return server.getRequestTargets().size() == 1; }));
    EXPECT_FALSE (manager->isCheckFinished());
    EXPECT_FALSE (manager->newVersionAvailable);

    EXPECT_LT (millisecondsToRelease (manager), 1500.0);
}

/** A loopback port whose accept queue is full, so a new connection attempt
    stays unanswered (its SYN is dropped) instead of being refused. */
class UnacceptingPort
{
public:
    // Any failed step returns early with port still 0, which isConnectionHanging() reports as
    // false.
    UnacceptingPort()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        // The port in the address stays 0, so the system picks a free one; getsockname() then
        // reads back which.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (listener < 0
            || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 0) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;

        port = ntohs (address.sin_port);

        // A backlog of 0 queues one connection; the following ones hang.
        for (int i = 0; i < 2; ++i)
        {
            // Non-blocking, because connect() on the attempt that finds the queue full would
            // otherwise stall the constructor.
            const auto filler = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect (filler, reinterpret_cast<sockaddr*> (&address), sizeof (address));
            fillers.push_back (filler);
        }
    }

    ~UnacceptingPort()
    {
        for (auto fd : fillers)
            ::close (fd);

        if (listener >= 0)
            ::close (listener);
    }

    /** True when the last queued attempt is still connecting after a while. */
    bool isConnectionHanging() const
    {
        // A port of 0 means no filler was made, and back() on an empty vector is undefined.
        if (port == 0)
            return false;

        pollfd waiting { fillers.back(), POLLOUT, 0 };
        // The socket turns writable when the connection completes, and an error also wakes poll().
        // Only 0, nothing within 200 ms, means the attempt is still pending.
        return ::poll (&waiting, 1, 200) == 0;
    }

    // Stays 0 unless the listener was set up completely.
    int port = 0;

private:
    int listener = -1;
    std::vector<int> fillers;
};

TEST_F (VersionManagerCheck, ReleasingWhileTheConnectionHangsReturnsPromptly)
{
    const UnacceptingPort unaccepting;
    ASSERT_TRUE (unaccepting.isConnectionHanging());
    const ScopedEnvironmentVariable endpoint (endpointVariable, "http://127.0.0.1:" + juce::String (unaccepting.port));

    // Let the attempt run well into the wait for the connection.
    auto manager = VersionManager::getInstance();
    // A fixed sleep, as the hanging connection gives the test no event to wait for.
    juce::Thread::sleep (1200);
    EXPECT_FALSE (manager->isCheckFinished());

    EXPECT_LT (millisecondsToRelease (manager), 1500.0);
}

} // namespace
