/*
 * Runs the registered clients' pending work in turn on one polling thread, which starts with
 * construction and stops with destruction.
 */
#include "core/processing/LineGrowthWorker.h"

#include <algorithm>

LineGrowthWorker::LineGrowthWorker()
    : juce::Thread ("Echo line growth")
{
    startThread (juce::Thread::Priority::normal);
}

LineGrowthWorker::~LineGrowthWorker()
{
    stopThread (10000);
}

void LineGrowthWorker::add (Client& client)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (std::find (clients.begin(), clients.end(), &client) == clients.end())
        clients.push_back (&client);
}

void LineGrowthWorker::remove (Client& client)
{
    const std::lock_guard<std::mutex> guard (lock);
    clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
}

void LineGrowthWorker::run()
{
    while (! threadShouldExit())
    {
        {
            // The mutex is not recursive, so a client's work must not call add() or remove().
            const std::lock_guard<std::mutex> guard (lock);

            for (auto* client : clients)
                client->runPendingWork();
        }

        // Sleeps unlocked so that add() and remove() can get in; stopThread() cuts the wait short.
        wait (pollIntervalMs);
    }
}
