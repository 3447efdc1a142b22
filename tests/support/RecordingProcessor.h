#pragma once

#include "core/AudioProcessor.h"
#include "plugin/VendrelAudioProcessor.h"

#include <atomic>
#include <functional>
#include <vector>

namespace vendrel::test
{

/** A plug-in shell whose chain records what it is handed.

    Its stall timer is ticked by the test (tickStallTimer()) on a clock the test
    sets (clockMs); with `useRealTimer` the timer thread runs as in the plug-in. */
class RecordingProcessor : public bk::AudioProcessor
{
public:
    RecordingProcessor() : bk::AudioProcessor (VendrelAudioProcessor::createParameterLayout())
    {
        setStallClock ([this] { return clockMs.load(); });

        // Room for every block a test makes, so that recording never allocates on the audio path.
        for (auto* record : { &blockSizes, &mainChannels, &sidechainChannels })
            record->reserve (4096);

        firstMainSamples.reserve (16);
        firstSidechainSamples.reserve (16);
    }
    ~RecordingProcessor() override { stopProcessing(); }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void prepare (const bk::ProcessSpec& spec) override
    {
        inPrepare = true;
        timerRanDuringPrepare = timerPeriodMs != 0;
        while (holdPrepare)
            juce::Thread::yield();

        preparedSpec = spec;
        inPrepare = false;
        enableIdleTimer();
    }

    void process (bk::ProcessBlock<float>& block) override
    {
        ++processCalls;

        if (onProcess != nullptr)
            onProcess (block);

        if (recordBlocks && blockSizes.size() < blockSizes.capacity())
        {
            blockSizes.push_back (block.numSamples);
            mainChannels.push_back ((int) block.block.getNumChannels());
            sidechainChannels.push_back ((int) block.sidechain.getNumChannels());
            firstMainSamples.clear();
            firstSidechainSamples.clear();

            for (size_t channel = 0; channel < block.block.getNumChannels(); ++channel)
                firstMainSamples.push_back (block.block.getSample ((int) channel, 0));

            for (size_t channel = 0; channel < block.sidechain.getNumChannels(); ++channel)
                firstSidechainSamples.push_back (block.sidechain.getSample ((int) channel, 0));
        }
    }

    /** One tick of the stall timer, as the timer thread would run it. */
    void tickStallTimer() { processIdleBlock(); }

    void startStallTimer (int periodMs) override
    {
        timerPeriodMs = periodMs;
        if (useRealTimer)
            bk::AudioProcessor::startStallTimer (periodMs);
    }

    void stopStallTimer() override
    {
        timerPeriodMs = 0;
        if (useRealTimer)
            bk::AudioProcessor::stopStallTimer();
    }

    using bk::AudioProcessor::stallTimer;
    using bk::AudioProcessor::isHostActive;
    using bk::AudioProcessor::setStallClock;

    /** The stall clock while the test has not replaced it. */
    std::atomic<juce::int64> clockMs { 0 };

    /** Period of the stall timer as last started, 0 while it is stopped. */
    std::atomic<int> timerPeriodMs { 0 };
    bool useRealTimer = false;

    /** Runs inside every chain call, before it is recorded. */
    std::function<void (bk::ProcessBlock<float>&)> onProcess;

    /** Whether the timer was running when the chain was last prepared. */
    bool timerRanDuringPrepare = false;

    std::atomic<bool> holdPrepare { false };
    std::atomic<bool> inPrepare { false };
    std::atomic<int> processCalls { 0 };
    bool recordBlocks = true;
    bk::ProcessSpec preparedSpec;
    std::vector<int> blockSizes, mainChannels, sidechainChannels;
    std::vector<float> firstMainSamples, firstSidechainSamples;
};

} // namespace vendrel::test
