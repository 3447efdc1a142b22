#pragma once

#include "core/AudioProcessor.h"
#include "plugin/VendrelAudioProcessor.h"

#include <atomic>
#include <vector>

namespace vendrel::test
{

/** A plug-in shell whose chain records what it is handed. */
class RecordingProcessor : public bk::AudioProcessor
{
public:
    RecordingProcessor() : bk::AudioProcessor (VendrelAudioProcessor::createParameterLayout())
    {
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
        while (holdPrepare)
            juce::Thread::yield();

        preparedSpec = spec;
        inPrepare = false;
        enableIdleTimer();
    }

    void process (bk::ProcessBlock<float>& block) override
    {
        ++processCalls;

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

    using bk::AudioProcessor::blockDurationMs;
    using bk::AudioProcessor::stallThresholdMs;

    std::atomic<bool> holdPrepare { false };
    std::atomic<bool> inPrepare { false };
    std::atomic<int> processCalls { 0 };
    bool recordBlocks = true;
    bk::ProcessSpec preparedSpec;
    std::vector<int> blockSizes, mainChannels, sidechainChannels;
    std::vector<float> firstMainSamples, firstSidechainSamples;
};

} // namespace vendrel::test
