// 100 instances of the whole plug-in with the host stopped, their stall
// timers ticked as the timer thread ticks them (one silent block of 512
// samples at 48 kHz per tick), against the same instances playing noise
// through processBlock. Prints the CPU time of each as percent of one core
// for real time, and the ratios, all measured in this one run:
//   playing       host blocks of noise;
//   stopped-ring  the host stopped while 100 % feedback keeps the echoes
//                 ringing: every tick runs the chain (as every tick did
//                 before the silence gate);
//   stopped-idle  the host stopped once the echoes have died: the gate is
//                 closed and a tick only moves the generators on.
// Usage: vendrel_idle_bench [seconds of audio per measurement, default 2]

#include "plugin/VendrelAudioProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512, numInstances = 100;

/** The plug-in with its stall timer ticked by hand on a clock that always finds a stall. */
class TickedVendrel : public VendrelAudioProcessor
{
public:
    TickedVendrel() { setStallClock ([this] { return clockMs += 1000; }); }

    void startStallTimer (int) override {}
    void stopStallTimer() override {}
    void tick() { processIdleBlock(); }
    bool gateClosed() const { return isSilenceGateClosed(); }

    juce::int64 clockMs = 0;
};

double cpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

std::vector<std::unique_ptr<TickedVendrel>> makeInstances (float feedbackPercent)
{
    std::vector<std::unique_ptr<TickedVendrel>> instances;

    for (int i = 0; i < numInstances; ++i)
    {
        auto processor = std::make_unique<TickedVendrel>();
        processor->prepareToPlay (sampleRate, blockSize);
        auto* feedback = processor->parameterState.getParameter (params::delayFeedback.id);
        feedback->setValueNotifyingHost (feedback->convertTo0to1 (feedbackPercent));
        processor->settle();
        instances.push_back (std::move (processor));
    }

    return instances;
}

void play (std::vector<std::unique_ptr<TickedVendrel>>& instances, int numBlocks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (int b = 0; b < numBlocks; ++b)
        for (auto& processor : instances)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

            processor->processBlock (block, midi);
        }
}

void tick (std::vector<std::unique_ptr<TickedVendrel>>& instances, int numBlocks)
{
    for (int b = 0; b < numBlocks; ++b)
        for (auto& processor : instances)
            processor->tick();
}

/** Percent of one core that `run` takes for `numBlocks` blocks of real time. */
template <typename Run>
double percentOfCore (int numBlocks, Run&& run)
{
    const auto start = cpuSeconds();
    run (numBlocks);
    const auto audioSeconds = numBlocks * blockSize / sampleRate;
    return 100.0 * (cpuSeconds() - start) / audioSeconds;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 2.0;
    const auto numBlocks = std::max (1, (int) (seconds * sampleRate / blockSize));

    auto ringing = makeInstances (100.0f);
    auto dying = makeInstances (50.0f);

    play (ringing, 10);
    play (dying, 10);

    const auto playing = percentOfCore (numBlocks, [&] (int n) { play (dying, n); });

    // Stopped until the echoes of the 50 % instances have died and their gates closed.
    const auto countClosed = [&]
    {
        int count = 0;
        for (auto& processor : dying)
            count += processor->gateClosed() ? 1 : 0;
        return count;
    };

    for (int i = 0; i < 10000 && countClosed() < numInstances; ++i)
        tick (dying, 1);

    const auto closed = countClosed();

    const auto stoppedRinging = percentOfCore (numBlocks, [&] (int n) { tick (ringing, n); });
    const auto stoppedIdle = percentOfCore (numBlocks, [&] (int n) { tick (dying, n); });

    std::printf ("%d instances, %d-sample blocks at %.0f Hz, %.1f s of audio each (gates closed: %d of %d)\n",
                 numInstances, blockSize, sampleRate, seconds, closed, numInstances);
    std::printf ("playing         %8.2f %% of a core\n", playing);
    std::printf ("stopped-ring    %8.2f %% of a core  (%.1f %% of playing)\n", stoppedRinging, 100.0 * stoppedRinging / playing);
    std::printf ("stopped-idle    %8.2f %% of a core  (%.2f %% of playing)\n", stoppedIdle, 100.0 * stoppedIdle / playing);
    return 0;
}
