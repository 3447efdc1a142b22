#include "Render.h"

#include "HostError.h"
#include "PlayHead.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace vendrel::host
{
namespace
{

juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** Runs the job on a new thread while this, the message thread, dispatches
    messages until the job is done. Rethrows what the job threw. */
void runWhileDispatchingMessages (const std::function<void()>& job)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::atomic<bool> finished { false };
    std::exception_ptr failure;

    std::thread worker ([&]
    {
        try
        {
            job();
        }
        catch (...)
        {
            failure = std::current_exception();
        }

        finished = true;
    });

    auto* messageManager = juce::MessageManager::getInstance();

    while (! finished)
        messageManager->runDispatchLoopUntil (5);

    worker.join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

/** Calls processBlock block by block, cycling through the block sizes. */
class BlockProcessor
{
public:
    BlockProcessor (juce::AudioPluginInstance& instanceIn, const RenderSettings& settingsIn, int maxBlockSize)
        : instance (instanceIn),
          settings (settingsIn),
          playHead (settingsIn.sampleRate, settingsIn.bpm, settingsIn.tempoChanges),
          buffer (std::max ({ instanceIn.getTotalNumInputChannels(), instanceIn.getTotalNumOutputChannels(), 1 }),
                  maxBlockSize),
          channelPointers ((size_t) buffer.getNumChannels())
    {
        instance.setPlayHead (&playHead);
    }

    ~BlockProcessor() { instance.setPlayHead (nullptr); }

    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        const auto total = input.getNumSamples();
        const auto channels = output.getNumChannels();
        size_t blockIndex = 0, nextSwitch = 0;
        auto* bypass = instance.getBypassParameter();
        bool bypassed = false;

        if (! settings.bypassSwitches.empty() && bypass == nullptr)
            throw HostError ("the plug-in has no bypass parameter");

        for (int start = 0; start < total;)
        {
            auto size = std::min (settings.blockSizes[blockIndex++ % settings.blockSizes.size()], total - start);

            // The host's bypass changes between two blocks: the switch due
            // here goes in first, and a block never runs past the next one.
            for (; nextSwitch < settings.bypassSwitches.size() && settings.bypassSwitches[nextSwitch] <= start; ++nextSwitch)
            {
                bypassed = ! bypassed;
                bypass->setValue (bypassed ? 1.0f : 0.0f);
            }

            if (nextSwitch < settings.bypassSwitches.size())
                size = std::min (size, settings.bypassSwitches[nextSwitch] - start);
            buffer.clear();

            for (int channel = 0; channel < channels; ++channel)
                buffer.copyFrom (channel, 0, input, channel, start, size);

            for (size_t channel = 0; channel < channelPointers.size(); ++channel)
                channelPointers[channel] = buffer.getWritePointer ((int) channel);

            for (const auto& automation : settings.automations)
                automation.parameter->setValue (automation.normalisedValues[(blockIndex - 1) % automation.normalisedValues.size()]);

            juce::AudioBuffer<float> block (channelPointers.data(), buffer.getNumChannels(), size);
            midi.clear();
            instance.processBlock (block, midi);

            for (int channel = 0; channel < channels; ++channel)
                output.copyFrom (channel, start, block, channel, 0, size);

            playHead.advance (size);
            start += size;
        }
    }

private:
    juce::AudioPluginInstance& instance;
    const RenderSettings& settings;
    OfflinePlayHead playHead;
    juce::AudioBuffer<float> buffer;
    std::vector<float*> channelPointers;
    juce::MidiBuffer midi;
};

} // namespace

void configureMainLayout (juce::AudioPluginInstance& instance, int numChannels)
{
    const auto set = channelSetFor (numChannels);

    auto withMainBuses = [&] (juce::AudioProcessor::BusesLayout layout, bool disableOthers)
    {
        for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        {
            if (buses->isEmpty())
                continue;

            buses->getReference (0) = set;

            if (disableOthers)
                for (int i = 1; i < buses->size(); ++i)
                    buses->getReference (i) = juce::AudioChannelSet::disabled();
        }

        return layout;
    };

    const auto current = instance.getBusesLayout();

    if (instance.setBusesLayout (withMainBuses (current, true)) || instance.setBusesLayout (withMainBuses (current, false)))
        return;

    throw HostError ("the plug-in does not accept a " + juce::String (numChannels == 1 ? "mono" : "stereo")
                     + " layout");
}

juce::AudioBuffer<float> fitAudio (const juce::AudioBuffer<float>& source, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> result (numChannels, numSamples);
    result.clear();

    const auto sourceChannels = source.getNumChannels();
    const auto length = std::min (numSamples, source.getNumSamples());

    if (sourceChannels == 0 || length == 0)
        return result;

    if (sourceChannels > numChannels)
    {
        // Mix the surplus channels down: channel c gets the mean of the source channels c, c + n, ...
        for (int channel = 0; channel < numChannels; ++channel)
        {
            int count = 0;

            for (int from = channel; from < sourceChannels; from += numChannels, ++count)
                result.addFrom (channel, 0, source, from, 0, length);

            result.applyGain (channel, 0, length, 1.0f / (float) count);
        }
    }
    else
    {
        for (int channel = 0; channel < numChannels; ++channel)
            result.copyFrom (channel, 0, source, channel % sourceChannels, 0, length);
    }

    return result;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance,
                                 const juce::AudioBuffer<float>& input,
                                 const RenderSettings& settings)
{
    jassert (! settings.blockSizes.empty());
    jassert (input.getNumChannels() == settings.numChannels);

    configureMainLayout (instance, settings.numChannels);

    const auto maxBlockSize = *std::max_element (settings.blockSizes.begin(), settings.blockSizes.end());

    instance.setNonRealtime (! settings.realtime);
    instance.prepareToPlay (settings.sampleRate, maxBlockSize);

    juce::AudioBuffer<float> output (settings.numChannels, input.getNumSamples());
    output.clear();

    {
        BlockProcessor processor (instance, settings, maxBlockSize);
        runWhileDispatchingMessages ([&] { processor.process (input, output); });
    }

    instance.releaseResources();
    return output;
}

} // namespace vendrel::host
