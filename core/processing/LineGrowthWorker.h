#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

/** A background thread, one per process, that runs the pending work of its
    clients: the echo lines ask it for bigger storage.

    The audio thread may not signal a thread (JUCE's WaitableEvent::signal
    locks a mutex, and any signal is a system call), so a client only raises
    an atomic flag and the worker polls every client a few hundred times a
    second; a poll that finds nothing to do costs one atomic load per client.
    Share it through juce::SharedResourcePointer<LineGrowthWorker>: the thread
    runs while at least one pointer exists. */
class LineGrowthWorker : private juce::Thread
{
public:
    struct Client
    {
        virtual ~Client() = default;

        /** Does the client's pending work, if any, on the worker thread. */
        virtual void runPendingWork() = 0;
    };

    LineGrowthWorker();
    ~LineGrowthWorker() override;

    /** Starts polling `client`. Never from the audio thread. */
    void add (Client& client);

    /** Stops polling `client`; waits for its work if it is running, so that
        the client may be destroyed afterwards. Never from the audio thread. */
    void remove (Client& client);

    static constexpr int pollIntervalMs = 5;

private:
    void run() override;

    std::mutex lock;   // held while clients change and while their work runs
    std::vector<Client*> clients;
};
