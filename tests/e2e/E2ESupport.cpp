#include "E2ESupport.h"

#include "Render.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <vector>

extern char** environ;

namespace vendrel::e2e
{
namespace
{

/** The tests' thread is JUCE's message thread, as in vendrel-host. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

} // namespace

namespace
{

HostRun runProgram (std::vector<std::string> strings, int limitSeconds)
{
    const juce::TemporaryFile outFile, errFile;

    std::vector<char*> argv;

    for (auto& string : strings)
        argv.push_back (string.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFile().getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFile().getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);

    HostRun run;
    pid_t pid = 0;

    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;

        // A generous limit that only turns a hang into a failure.
        for (auto waited = 0;; waited += 10)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                break;

            if (waited >= limitSeconds * 1000)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                run.timedOut = true;
                break;
            }

            usleep (10000);
        }

        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    else
    {
        ADD_FAILURE() << "cannot start " << argv[0];
    }

    posix_spawn_file_actions_destroy (&actions);

    run.out = outFile.getFile().loadFileAsString();
    run.err = errFile.getFile().loadFileAsString();
    return run;
}

} // namespace

juce::AudioBuffer<float> renderThrough (const std::vector<host::ParameterSetting>& settings, const juce::AudioBuffer<float>& input,
                                        double rate, std::vector<int> blockSizes)
{
    LoadedVendrel vendrel;
    host::HostedParameters::forInstance (vendrel.instance()).apply (settings);

    host::RenderSettings renderSettings;
    renderSettings.sampleRate = rate;
    renderSettings.blockSizes = std::move (blockSizes);
    return host::render (vendrel.instance(), input, renderSettings);
}

juce::AudioBuffer<float> sine (double frequency, float amplitude, int numSamples, double rate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }

    return buffer;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp (a.getReadPointer (channel, i), b.getReadPointer (channel, i), sizeof (float)) != 0)
                return i;

    return -1;
}

HostRun runHost (const juce::StringArray& arguments, int limitSeconds)
{
    std::vector<std::string> strings { hostExecutable().getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    return runProgram (std::move (strings), limitSeconds);
}

HostRun runHostWithin (const juce::StringArray& arguments, int limitSeconds, juce::int64 addressSpaceBytes)
{
    std::vector<std::string> strings { "/usr/bin/prlimit", "--as=" + std::to_string (addressSpaceBytes), "--",
                                       hostExecutable().getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    return runProgram (std::move (strings), limitSeconds);
}

HostRun runOtherHost (const juce::File& executable, const juce::StringArray& arguments, int limitSeconds)
{
    std::vector<std::string> strings { executable.getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    return runProgram (std::move (strings), limitSeconds);
}

} // namespace vendrel::e2e
