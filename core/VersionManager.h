#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace bk
{

/** The update check: once per process, a background thread asks the update
    endpoint for the latest released version of Vendrel and sets
    newVersionAvailable when that version is newer than this build.

    Every plug-in instance keeps the shared_ptr it got from getInstance(), so
    while at least one instance exists there is one manager and one request.
    A new check happens only after all instances were destroyed.

    Once a request is under way, the binary that holds this code stays loaded
    until the process ends: neither this thread nor the name lookup that
    libcurl may leave running can be stopped at will, and a host that unloads
    the plug-in right after destroying it must not unmap code under them.

    The endpoint base is the build setting VENDREL_UPDATE_ENDPOINT, overridden
    at run time by a non-empty environment variable of the same name. Only
    http:// and https:// bases are used; any other value switches the check
    off. Failures are silent: they only leave the flag false.

    Never used from the audio thread. */
class VersionManager : private juce::Thread
{
public:
    /** Returns the live manager, or creates one and starts its check. */
    static std::shared_ptr<VersionManager> getInstance();

    /** True when remote, the endpoint's answer, names a newer version than local.
        Only digits and dots are accepted; components are compared as numbers
        from the left, an empty component counting as 0. */
    static bool isNewerVersion (const juce::String& remote, const juce::String& local);

    /** The endpoint base in effect: the environment override or the build setting. */
    static juce::String getEndpointBase();

    /** The request for an endpoint base, or an empty string when the base is
        not an http:// or https:// URL. */
    static juce::String makeRequestUrl (const juce::String& endpointBase);

    /** True once the background check has ended, whatever its outcome (at
        once when the check is off: then no thread is started). */
    bool isCheckFinished() const noexcept { return ! isThreadRunning(); }

    /** This build's version and product name, as the build defines them. */
    static const char* getCurrentVersion() noexcept;
    static const char* getProductName() noexcept;

    /** Longest answer read; a longer body is not a version. */
    static constexpr int maxAnswerLength = 64;

    /** How long releasing the last instance waits for the thread to end. */
    static constexpr int stopTimeoutMs = 1000;

    /** Set to true at most once, by the background check. */
    std::atomic<bool> newVersionAvailable { false };

private:
    VersionManager();
    ~VersionManager() override;

    /** The deleter of every shared_ptr to a manager: see VersionManager.cpp. */
    static void stopAndDelete (VersionManager*);

    void run() override;

    /** The body of a successful (status 200) answer, or an empty string. */
    juce::String fetchAnswer();

    const juce::String requestUrl;

    // No leak detector: a manager whose thread cannot be stopped is leaked on purpose.
    JUCE_DECLARE_NON_COPYABLE (VersionManager)
};

} // namespace bk
