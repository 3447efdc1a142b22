/*
 * Answers HTTP requests from tests with replies a handler chooses, using one background thread.
 * The thread accepts a connection, reads up to the blank line that ends the headers, records the
 * target, asks the handler and writes the reply. Connections are served one after another, so a
 * hanging reply holds up those behind it. Tests may read the count and the targets meanwhile,
 * through an atomic and a lock.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace bk::test
{

/** A minimal HTTP/1.1 server on 127.0.0.1 for tests. Each connection gets
    the reply the handler returns for its request target, then is closed.
    Counts connections and records every request target. */
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;           // may hold any bytes, NUL included
        juce::String extraHeaders;  // each line ends with "\r\n"
        bool hang = false;          // read the request, never answer

        static Reply answer (int status, std::string body)  { return { status, std::move (body), {}, false }; }
        static Reply redirect (const juce::String& location) { return { 302, {}, "Location: " + location + "\r\n", false }; }
        // The status 200 is not sent: serve() returns on `hang` before it builds a response.
        static Reply never()                                 { return { 200, {}, {}, true }; }
    };

    using Handler = std::function<Reply (const juce::String& target)>;

    // The handler runs on the server thread, so state it shares with the test needs its own
    // synchronisation.
    explicit LoopbackHttpServer (Handler handlerToUse)
        : juce::Thread ("Loopback HTTP server"),
          handler (std::move (handlerToUse))
    {
        // Port 0 lets the system pick a free port. If binding fails, the thread does not start and
        // isListening() is false.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    /** A server giving every request the same reply. */
    explicit LoopbackHttpServer (Reply reply)
        : LoopbackHttpServer ([reply] (const juce::String&) { return reply; })
    {
    }

    ~LoopbackHttpServer() override
    {
        // The exit flag comes first, so a thread woken from a hanging reply finds it set when it
        // returns to run(). The listener closes after the thread has had time to stop using it.
        signalThreadShouldExit();
        releaseHangingReplies.signal();
        stopThread (5000);
        listener.close();
    }

    bool isListening() const        { return isThreadRunning(); }
    int getPort() const noexcept    { return listener.getBoundPort(); }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (getPort()); }

    int getNumConnections() const noexcept { return numConnections; }

    juce::StringArray getRequestTargets() const
    {
        const juce::ScopedLock sl (targetsLock);
        return targets;
    }

    /** A loopback port nothing listens on (it was free a moment ago). */
    static int findClosedPort()
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        const auto port = socket.getBoundPort();
        socket.close();
        return port;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // The 20 ms limit makes the loop look at the exit flag regularly even when no client
            // connects.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
            {
                // Counted before reading, so a client that sends no complete request adds to the
                // count but not to the targets.
                ++numConnections;
                serve (*connection);
            }
        }
    }

    void serve (juce::StreamingSocket& connection)
    {
        std::string request;
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;

        // Searches all bytes so far, because the blank line may be split between two reads.
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            if (threadShouldExit() || request.size() > 16384 || juce::Time::getMillisecondCounter() > deadline)
                return;

            const auto ready = connection.waitUntilReady (true, 20);

            if (ready < 0)
                return;

            if (ready == 0)
                continue;

            char buffer[1024];
            // `false` takes the bytes that have arrived instead of blocking until the buffer is
            // full.
            const auto numRead = connection.read (buffer, static_cast<int> (sizeof (buffer)), false);

            if (numRead <= 0)
                return;

            request.append (buffer, static_cast<size_t> (numRead));
        }

        // "GET /a?x=1 HTTP/1.1" gives three tokens, and the target is "/a?x=1".
        const auto requestLine = juce::StringArray::fromTokens (juce::String (request.substr (0, request.find ("\r\n"))), " ", "");
        const auto target = requestLine[1];

        {
            // Recorded before replying, so a client holding its reply can already find its target
            // in the list.
            const juce::ScopedLock sl (targetsLock);
            targets.add (target);
        }

        const auto reply = handler (target);

        if (reply.hang)
        {
            releaseHangingReplies.wait (30000);
            return;
        }

        std::string response = ("HTTP/1.1 " + juce::String (reply.status) + " " + reasonPhrase (reply.status) + "\r\n"
                                + "Content-Length: " + juce::String (static_cast<int> (reply.body.size())) + "\r\n"
                                + "Connection: close\r\n"
                                + reply.extraHeaders
                                + "\r\n").toStdString();
        // Appended as bytes after the header text is converted, so a NUL in the body survives.
        response += reply.body;
        connection.write (response.data(), static_cast<int> (response.size()));
    }

    static juce::String reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }

    const Handler handler;
    juce::StreamingSocket listener;
    // Manual reset: once signalled it stays so, and a later hanging reply returns at once.
    juce::WaitableEvent releaseHangingReplies { true };
    std::atomic<int> numConnections { 0 };
    juce::CriticalSection targetsLock;
    juce::StringArray targets;
};

} // namespace bk::test
