#include "core/AudioProcessor.h"

#include "core/StateBlob.h"

#include <cmath>
#include <limits>

namespace bk
{

AudioProcessor::AudioProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      AudioProcessorStateHolder (*this, std::move (layout)),
      Processor (*this, "AudioProcessor", "Audio Processor")
{
}

AudioProcessor::~AudioProcessor()
{
    stopProcessing();
}

const juce::String AudioProcessor::getName() const
{
    return "Vendrel";
}

const juce::String AudioProcessor::getProgramName (int)
{
    // Hosts and validators expect the single program to carry a name.
    return "Default";
}

bool AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void AudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::SpinLock::ScopedLockType lock (prepareLock);

    const auto maximumBlockSize = juce::jmax (0, maximumExpectedSamplesPerBlock);
    const auto numChannels = getTotalNumOutputChannels();

    currentSpec.sampleRate = sampleRate;
    currentSpec.maximumBlockSize = (std::uint32_t) maximumBlockSize;
    currentSpec.numChannels = (std::uint32_t) numChannels;

    if (idleBuffer.getNumChannels() != numChannels || idleBuffer.getNumSamples() != maximumBlockSize)
        idleBuffer.setSize (numChannels, maximumBlockSize);

    prepare (currentSpec);

    const auto duration = sampleRate > 0.0 ? (int) (maximumBlockSize * 1000.0 / sampleRate) : 0;
    blockDurationMs = duration;
    stallThresholdMs = juce::jmax ((juce::int64) 10, (juce::int64) (2 * duration + 1));

    if (timerEnabled)
        startIdleTimer (duration);
}

void AudioProcessor::enableIdleTimer()
{
    timerEnabled = true;
    startIdleTimer (blockDurationMs);
}

void AudioProcessor::startIdleTimer (int periodMs)
{
    // JUCE's timer would run a period of 0 at 1 ms; 0 means no timer here.
    if (periodMs > 0)
        startTimer (periodMs);
    else
        stopTimer();
}

void AudioProcessor::stopProcessing()
{
    stopTimer();
    timerEnabled = false;

    const juce::SpinLock::ScopedLockType waitForBlockInFlight (processLock);
}

//==============================================================================
void AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VENDREL_NONBLOCKING
{
    updatePlayHead();
    processAudio (buffer);
    lastHostBlockMs = juce::Time::currentTimeMillis();
}

void AudioProcessor::hiResTimerCallback()
{
    // An offline render is paced by the host, not by the clock: a pause
    // between its blocks is no stall, and silent blocks slipped in between
    // would shift everything that follows.
    if (isNonRealtime())
        return;

    if (juce::Time::currentTimeMillis() - lastHostBlockMs <= stallThresholdMs)
        return;   // the host is delivering blocks

    idleBuffer.clear();
    updatePlayHead();
    processAudio (idleBuffer);
}

void AudioProcessor::updatePlayHead() noexcept
{
    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return;

    if (const auto position = hostPlayHead->getPosition())
    {
        if (const auto ppq = position->getPpqPosition())
            hostPpqPosition = *ppq;

        if (const auto bpm = position->getBpm())
            hostBpm = *bpm;
    }
}

void AudioProcessor::processAudio (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::SpinLock::ScopedLockType lock (processLock);
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(), (size_t) numSamples);

    if (! prepareLock.tryEnter())
    {
        block.clear();   // a prepare is running
        return;
    }

    const auto maximumBlockSize = (int) currentSpec.maximumBlockSize;

    if (maximumBlockSize <= 0 || buffer.getNumChannels() < (int) currentSpec.numChannels)
    {
        block.clear();   // not prepared, or a buffer that does not match the prepared layout
    }
    else
    {
        // A host that sends more samples than it announced gets them processed
        // in pieces the stages were sized for.
        for (int start = 0; start < numSamples; start += maximumBlockSize)
            processSubdivided (block.getSubBlock ((size_t) start, (size_t) juce::jmin (maximumBlockSize, numSamples - start)));
    }

    prepareLock.exit();
}

void AudioProcessor::processSubdivided (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto ppq = (float) hostPpqPosition.load();
    const auto bpm = (float) hostBpm.load();

    auto next = std::ceil (ppq * 4.0f) * 0.25f;

    if (next == ppq)
        next += 0.25f;

    const auto splitTime = (double) ((next - ppq) * 60.0f / bpm) * currentSpec.sampleRate;
    const auto numSamples = (int) block.getNumSamples();

    int split = 0;

    if (std::isfinite (splitTime) && std::abs (splitTime) < (double) std::numeric_limits<int>::max())
        split = (int) splitTime - 1;

    if (split <= 0 || split >= numSamples)
    {
        auto whole = makeProcessBlock (block);
        process (whole);
        return;
    }

    // The position is not advanced between the two calls: the split only moves
    // a block boundary onto the sixteenth note.
    auto first = makeProcessBlock (block.getSubBlock (0, (size_t) split));
    process (first);

    auto second = makeProcessBlock (block.getSubBlock ((size_t) split));
    process (second);
}

ProcessBlock<float> AudioProcessor::makeProcessBlock (juce::dsp::AudioBlock<float> block) const noexcept
{
    const auto numChannels = (size_t) currentSpec.numChannels;
    const auto main = block.getSubsetChannelBlock (0, numChannels);

    if (block.getNumChannels() >= 2 * numChannels)
        return ProcessBlock<float> (main, block.getSubsetChannelBlock (numChannels, numChannels));

    return ProcessBlock<float> (main);
}

//==============================================================================
void AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = StateBlob::write (getState (true));
}

void AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = StateBlob::read (data, sizeInBytes);

    if (! state.isValid())
        return;

    setState (state);
    attributes.copyPropertiesFrom (state.getChildWithName (ids::attributes), nullptr);
}

} // namespace bk
