#include "core/VersionManager.h"

#include <VendrelVersion.h>

#include <limits>
#include <string>

#ifndef VENDREL_UPDATE_ENDPOINT
 #define VENDREL_UPDATE_ENDPOINT "https://updates.brennick.audio"
#endif

// Where JUCE fetches URLs through libcurl, the check drives libcurl itself.
// JUCE's curl stream waits in select() for as long as libcurl's next timer:
// up to the whole connection timeout while a connection is being set up and
// about a second while an answer is awaited, and cancelling the stream from
// another thread does not wake that wait, so the thread could outlive the
// grace that releasing the last instance grants. Driving the transfer here wakes
// at least every pollIntervalMs to look at threadShouldExit(). Elsewhere the
// check uses JUCE's stream and cancels it when the thread is asked to stop.
#ifndef VENDREL_UPDATE_CHECK_USES_LIBCURL
 #define VENDREL_UPDATE_CHECK_USES_LIBCURL ((JUCE_LINUX || JUCE_BSD) && JUCE_USE_CURL)
#endif

#if VENDREL_UPDATE_CHECK_USES_LIBCURL
 #include <curl/curl.h>
#endif

#include "core/WindowsHeaders.h"

#if ! JUCE_WINDOWS
 #include <dlfcn.h>
#endif

namespace bk
{

namespace
{
    const char* const environmentVariable = "VENDREL_UPDATE_ENDPOINT";
    const char* const managerThreadName = "Vendrel - Version Manager";

    // Long enough for a slow network, short enough that a dead endpoint does
    // not keep a thread busy for the whole session.
    constexpr int connectionTimeoutMs = 5000;

    // Redirects are followed, as JUCE does by default: the endpoint may move
    // (new host, http to https) and whatever it redirects to must still answer
    // 200 with a bare version number, which can only set the flag.
    constexpr int maxRedirects = 5;

    using Component = juce::int64;

    // The number in a component's leading digits (0 if none), saturating
    // instead of overflowing on long digit runs.
    Component readComponent (const juce::String& component) noexcept
    {
        constexpr auto maxValue = std::numeric_limits<Component>::max();
        Component value = 0;

        for (auto p = component.getCharPointer(); juce::CharacterFunctions::isDigit (*p); ++p)
        {
            const auto digit = static_cast<Component> (*p - '0');

            if (value > (maxValue - digit) / 10)
                return maxValue;

            value = value * 10 + digit;
        }

        return value;
    }

    bool isHttpUrl (const juce::String& text)
    {
        return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
    }

    // Makes the binary that holds this code (the plug-in module, or the
    // executable it is linked into) stay loaded until the process ends. Once
    // the check thread has run, the host may unload the module at any time
    // after the last instance is gone: the thread may still be finishing (or,
    // if it could not be stopped, still working), and libcurl may have left
    // its resolver thread inside getaddrinfo(), which nothing can interrupt.
    // Unmapping the module (and libcurl with it) under those threads would
    // crash the host seconds later. Joining the resolver instead would make
    // destroying the last instance wait for the system's lookup timeout.
    // Best effort: if the module cannot be pinned nothing else changes.
    void keepThisModuleLoaded()
    {
        static const bool pinned = []
        {
           #if JUCE_WINDOWS
            HMODULE module = nullptr;
            return GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                       reinterpret_cast<LPCWSTR> (&keepThisModuleLoaded), &module) != 0;
           #else
            Dl_info info {};

            if (dladdr (reinterpret_cast<void*> (&keepThisModuleLoaded), &info) == 0 || info.dli_fname == nullptr)
                return false;

            // RTLD_NOLOAD only promotes the object already loaded (it never
            // loads a second copy, for example of an executable); the handle
            // is never closed.
            return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
           #endif
        }();

        juce::ignoreUnused (pinned);
    }

    juce::String textFromBody (const std::string& body)
    {
        // A NUL byte would end the text early and could hide trailing garbage.
        if (body.find ('\0') != std::string::npos)
            return {};

        return juce::String::fromUTF8 (body.data(), static_cast<int> (body.size()));
    }

   #if VENDREL_UPDATE_CHECK_USES_LIBCURL
    static_assert (LIBCURL_VERSION_NUM >= 0x074200, "curl_multi_poll needs libcurl 7.66.0");

    // The connection timeout bounds setting up the connection; this bounds
    // the whole transfer, redirects included.
    constexpr int transferTimeoutMs = 10000;
    constexpr int pollIntervalMs = 50;

    // Collects the body, aborting the transfer once it outgrows a version number.
    size_t appendToBody (char* data, size_t size, size_t count, void* userData)
    {
        auto& body = *static_cast<std::string*> (userData);
        const auto numBytes = size * count;

        if (body.size() + numBytes > static_cast<size_t> (VersionManager::maxAnswerLength))
            return 0;   // anything but numBytes makes libcurl fail with CURLE_WRITE_ERROR

        body.append (data, numBytes);
        return numBytes;
    }

    // One GET on a multi handle, so the caller decides when to wait and when to stop.
    struct CurlTransfer
    {
        CurlTransfer()
            : easy (curl_easy_init()),
              multi (curl_multi_init())
        {
            if (easy != nullptr && multi != nullptr)
                added = curl_multi_add_handle (multi, easy) == CURLM_OK;
        }

        ~CurlTransfer()
        {
            if (added)
                curl_multi_remove_handle (multi, easy);

            if (easy != nullptr)
                curl_easy_cleanup (easy);

            if (multi != nullptr)
                curl_multi_cleanup (multi);
        }

        bool setOptions (const juce::String& url, std::string& body)
        {
            static const auto userAgent = juce::String (VersionManager::getProductName()) + "/" + VersionManager::getCurrentVersion();

            // libcurl copies string options, so the temporaries may go.
            if (curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8()) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_MAXREDIRS, static_cast<long> (maxRedirects)) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (connectionTimeoutMs)) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, static_cast<long> (transferTimeoutMs)) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, appendToBody) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_WRITEDATA, &body) != CURLE_OK)
                return false;

           #if LIBCURL_VERSION_NUM >= 0x075500 // 7.85.0
            if (curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
                return false;
           #else
            if (curl_easy_setopt (easy, CURLOPT_PROTOCOLS, static_cast<long> (CURLPROTO_HTTP | CURLPROTO_HTTPS)) != CURLE_OK
                || curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long> (CURLPROTO_HTTP | CURLPROTO_HTTPS)) != CURLE_OK)
                return false;
           #endif

           #if LIBCURL_VERSION_NUM >= 0x075700 // 7.87.0
            // Cleaning up must not wait for a host name lookup that hangs:
            // libcurl then leaves its resolver thread to finish on its own,
            // which is safe because the module is never unloaded once a
            // request has started.
            if (curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) != CURLE_OK)
                return false;
           #endif

            return true;
        }

        CURL* const easy;
        CURLM* const multi;
        bool added = false;
    };
   #endif
} // namespace

//==============================================================================
std::shared_ptr<VersionManager> VersionManager::getInstance()
{
    static juce::SpinLock lock;
    static std::weak_ptr<VersionManager> instance;

    const juce::SpinLock::ScopedLockType sl (lock);

    if (auto existing = instance.lock())
        return existing;

    std::shared_ptr<VersionManager> created (new VersionManager(), &VersionManager::stopAndDelete);

    // With the check off there is nothing to run.
    if (created->requestUrl.isNotEmpty())
    {
        keepThisModuleLoaded();

        // Not Priority::background: that is SCHED_IDLE on Linux (where JUCE
        // applies thread priorities) and THREAD_PRIORITY_IDLE on Windows,
        // which get little or no time while the machine is busy (a host
        // rendering), and a thread that never runs cannot notice that it
        // should stop. Low is an ordinary time-sharing priority that the
        // scheduler never starves.
        created->startThread (juce::Thread::Priority::low);
    }

    instance = created;
    return created;
}

VersionManager::VersionManager()
    : juce::Thread (managerThreadName),
      requestUrl (makeRequestUrl (getEndpointBase()))
{
}

VersionManager::~VersionManager()
{
    jassert (! isThreadRunning());
}

// The thread looks at threadShouldExit() at least every pollIntervalMs, so it
// normally ends at once. If it has not ended within stopTimeoutMs (starved, or
// stuck in a call that cannot be cut short), the manager is leaked on purpose:
// deleting it would free the object the thread still runs on, and
// juce::Thread::stopThread() would kill the thread in the middle of a network
// call, leaving libcurl's or the system's locks taken. The thread has been
// asked to exit and ends by itself later; the module stays loaded for it.
void VersionManager::stopAndDelete (VersionManager* manager)
{
    manager->signalThreadShouldExit();

    if (manager->waitForThreadToExit (stopTimeoutMs))
        delete manager;
}

juce::String VersionManager::getEndpointBase()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    return overridden.isNotEmpty() ? overridden : juce::String (VENDREL_UPDATE_ENDPOINT);
}

juce::String VersionManager::makeRequestUrl (const juce::String& endpointBase)
{
    if (! isHttpUrl (endpointBase))
        return {};

    return endpointBase + "/product_version" + "?product=" + getProductName();
}

//==============================================================================
const char* VersionManager::getCurrentVersion() noexcept { return vendrel::build::version; }
const char* VersionManager::getProductName() noexcept { return vendrel::build::productName; }

bool VersionManager::isNewerVersion (const juce::String& remote, const juce::String& local)
{
    if (! remote.containsOnly ("0123456789.") || remote.length() > maxAnswerLength)
        return false;

    const auto remoteComponents = juce::StringArray::fromTokens (remote, ".", "");
    const auto localComponents = juce::StringArray::fromTokens (local, ".", "");
    const auto numShared = juce::jmin (remoteComponents.size(), localComponents.size());

    for (int i = 0; i < numShared; ++i)
    {
        const auto remoteValue = readComponent (remoteComponents[i]);
        const auto localValue = readComponent (localComponents[i]);

        if (localValue != remoteValue)
            return localValue < remoteValue;
    }

    // Only the first component past the local version's length counts.
    return remoteComponents.size() > numShared && readComponent (remoteComponents[numShared]) > 0;
}

//==============================================================================
void VersionManager::run()
{
    if (requestUrl.isEmpty())
        return;

    const auto answer = fetchAnswer();

    if (! threadShouldExit() && isNewerVersion (answer, getCurrentVersion()))
        newVersionAvailable = true;
}

#if VENDREL_UPDATE_CHECK_USES_LIBCURL

juce::String VersionManager::fetchAnswer()
{
    std::string body;
    CurlTransfer transfer;

    if (! transfer.added || ! transfer.setOptions (requestUrl, body))
        return {};

    for (int running = 1; running > 0;)
    {
        if (threadShouldExit()
            || curl_multi_perform (transfer.multi, &running) != CURLM_OK
            || (running > 0 && curl_multi_poll (transfer.multi, nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK))
            return {};
    }

    auto result = CURLE_FAILED_INIT;
    int numQueued = 0;

    while (auto* message = curl_multi_info_read (transfer.multi, &numQueued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy)
            result = message->data.result;

    long status = 0;

    if (result != CURLE_OK
        || curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
        || status != 200)
        return {};

    return textFromBody (body);
}

#else

juce::String VersionManager::fetchAnswer()
{
    juce::WebInputStream stream (juce::URL (requestUrl), false);
    stream.withConnectionTimeout (connectionTimeoutMs)
          .withNumRedirectsToFollow (maxRedirects);

    // stopAndDelete() signals from the releasing thread; cancelling the stream
    // there ends a blocking connect or read.
    struct Canceller final : public juce::Thread::Listener
    {
        explicit Canceller (juce::WebInputStream& s) : streamToCancel (s) {}
        void exitSignalSent() override { streamToCancel.cancel(); }
        juce::WebInputStream& streamToCancel;
    };

    Canceller canceller (stream);
    addListener (&canceller);
    const juce::ScopeGuard removeCanceller { [&] { removeListener (&canceller); } };

    if (threadShouldExit() || ! stream.connect (nullptr) || stream.isError() || stream.getStatusCode() != 200)
        return {};

    std::string body;
    char buffer[maxAnswerLength + 1];

    while (! stream.isExhausted() && ! threadShouldExit())
    {
        const auto numRead = stream.read (buffer, static_cast<int> (sizeof (buffer)));

        if (numRead <= 0)
            break;

        body.append (buffer, static_cast<size_t> (numRead));

        if (body.size() > static_cast<size_t> (maxAnswerLength))
            return {};
    }

    if (stream.isError() || threadShouldExit())
        return {};

    return textFromBody (body);
}

#endif

} // namespace bk
