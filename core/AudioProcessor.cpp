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
    // No stall-timer tick may run while the chain and the silent block are
    // rebuilt: this returns once a tick in flight has finished.
    stopStallTimer();

    auto spec = currentSpec;
    spec.sampleRate = sampleRate;
    spec.maximumBlockSize = (std::uint32_t) juce::jmax (0, maximumExpectedSamplesPerBlock);
    spec.numChannels = (std::uint32_t) getTotalNumOutputChannels();

    // Blocks read the prepared rate, size and channels only while they hold
    // the chain, so they are written inside the prepare.
    stallTimer.prepare (spec, [this, &spec]
    {
        currentSpec = spec;
        prepare (currentSpec);
        bypassFade.prepare (spec.sampleRate, (int) spec.numChannels, (int) spec.maximumBlockSize, getLongestProcessingLatency());
        silenceGate.reset();
        settleProcessors();
    });

    if (const auto periodMs = stallTimer.getTickPeriodMs(); periodMs > 0)
        startStallTimer (periodMs);
}

void AudioProcessor::releaseResources()
{
    stopStallTimer();
    stallTimer.release();
}

void AudioProcessor::stopProcessing()
{
    stopStallTimer();
    stallTimer.shutDown();
}

//==============================================================================
void AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VENDREL_NONBLOCKING
{
    bypassFade.setBypassed (false);

    stallTimer.runHostBlock ([this, &buffer] (bool chainIsReady) noexcept
    {
        updatePlayHead();
        processHostBlock (buffer, chainIsReady);
    });
}

void AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VENDREL_NONBLOCKING
{
    bypassFade.setBypassed (true);

    stallTimer.runHostBlock ([this, &buffer] (bool chainIsReady) noexcept
    {
        updatePlayHead();
        processHostBlock (buffer, chainIsReady);
    });
}

void AudioProcessor::processSilence (juce::dsp::AudioBlock<float> silence) noexcept
{
    // Once the chain holds nothing that would sound, a silent block only
    // moves on what keeps running; its output is never heard. The chain is
    // asked again each time: an editor opened meanwhile wants its display fed.
    if (silenceGate.isClosed() && isChainQuiet())
    {
        advanceIdle ((int) silence.getNumSamples());
        return;
    }

    // The tempo and position are the ones stored by the last host block: the
    // host's play head may only be asked inside processBlock.
    processSubdivided (silence, true);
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
        {
            hostBpm = *bpm;
            hostBpmReported.store (true, std::memory_order_relaxed);
        }
    }
}

void AudioProcessor::processHostBlock (juce::AudioBuffer<float>& buffer, bool chainIsReady) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(), (size_t) numSamples);

    if (! chainIsReady || buffer.getNumChannels() < (int) currentSpec.numChannels)
    {
        // A prepare is running, the chain is not prepared or released, or the
        // buffer does not match the prepared layout.
        block.clear();
        return;
    }

    // A host that sends more samples than it announced gets them processed in
    // pieces the stages were sized for.
    const auto maximumBlockSize = (int) currentSpec.maximumBlockSize;

    for (int start = 0; start < numSamples; start += maximumBlockSize)
        processSubdivided (block.getSubBlock ((size_t) start, (size_t) juce::jmin (maximumBlockSize, numSamples - start)), false);
}

bool AudioProcessor::processSubdivided (juce::dsp::AudioBlock<float> block, bool yieldToHost) noexcept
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
        return processChain (block, yieldToHost);

    // The position is not advanced between the two calls: the split only moves
    // a block boundary onto the sixteenth note.
    return processChain (block.getSubBlock (0, (size_t) split), yieldToHost)
        && processChain (block.getSubBlock ((size_t) split), yieldToHost);
}

bool AudioProcessor::processChain (juce::dsp::AudioBlock<float> block, bool yieldToHost) noexcept
{
    if (! yieldToHost)
    {
        processPiece (block);
        return true;
    }

    const auto numSamples = block.getNumSamples();

    for (size_t start = 0; start < numSamples; start += (size_t) idlePieceSamples)
    {
        if (stallTimer.isHostActive())
            return false;   // the host is back: the chain is its own again after this piece

        processPiece (block.getSubBlock (start, juce::jmin ((size_t) idlePieceSamples, numSamples - start)));
    }

    return true;
}

void AudioProcessor::processPiece (juce::dsp::AudioBlock<float> block) noexcept
{
    // The bypass follows the chain's own timeline, silent blocks included,
    // so the delayed input stays aligned with what the chain puts out.
    auto piece = makeProcessBlock (block);
    const auto inputSilent = isSilent (block);
    bypassFade.capture (piece.block, getProcessingLatency());
    process (piece);
    bypassFade.apply (piece.block);

    silenceGate.noteProcessed ((int) block.getNumSamples(), inputSilent, inputSilent && isChainQuiet(),
                               [this] { return getTailLengthSeconds() * currentSpec.sampleRate; });
}

bool AudioProcessor::isSilent (const juce::dsp::AudioBlock<float>& block) noexcept
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            if (samples[i] != 0.0f)
                return false;
    }

    return true;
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
    auto state = StateBlob::read (data, sizeInBytes);

    if (! state.isValid())
        return;

    completeRestoredState (state);

    setState (state);
    attributes.copyPropertiesFrom (state.getChildWithName (ids::attributes), nullptr);

    // Memory the restored settings need is made here, off the audio thread,
    // and taken in by the settle below or by the next block.
    for (auto& entry : processors)
        entry.second->reserveForSettings();

    // The restored settings are in the parameters now: the stages jump to
    // them instead of gliding there from the old ones. No block runs
    // meanwhile; a host block plays silence.
    stallTimer.whileChainIsHeld ([this]
    {
        if (currentSpec.maximumBlockSize > 0)
            settleProcessors();
    });
}

void AudioProcessor::settleProcessors() noexcept
{
    for (auto& entry : processors)
        entry.second->settle();
}

} // namespace bk
