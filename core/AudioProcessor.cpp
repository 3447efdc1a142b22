#include "core/AudioProcessor.h"

#include "core/StateBlob.h"

#include <chrono>
#include <cmath>
#include <limits>

#if defined(_M_X64) || defined(_M_IX86) || defined(__x86_64__) || defined(__i386__)
 #include <emmintrin.h>
 #define VENDREL_SPIN_PAUSE() _mm_pause()
#elif defined(_M_ARM64)
 #include <intrin.h>
 #define VENDREL_SPIN_PAUSE() __yield()
#elif defined(__aarch64__) || defined(__arm__)
 #define VENDREL_SPIN_PAUSE() __asm__ __volatile__ ("yield")
#else
 #define VENDREL_SPIN_PAUSE()
#endif

namespace bk
{

namespace
{
    /** Tells the CPU that this thread is spinning; unlike a yield it never enters the kernel. */
    inline void spinPause() noexcept
    {
        VENDREL_SPIN_PAUSE();
    }

    juce::int64 steadyMilliseconds()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }
}

AudioProcessor::AudioProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      AudioProcessorStateHolder (*this, std::move (layout)),
      Processor (*this, "AudioProcessor", "Audio Processor"),
      stallClock (steadyMilliseconds)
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
    // No stall-timer tick may run while the chain and the idle buffer are
    // rebuilt: this returns once a tick in flight has finished.
    stopStallTimer();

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
        settleProcessors();

        // Kept within an hour, so that no rate a host can send overflows the integer fields.
        const auto blockMs = sampleRate > 0.0 ? juce::jlimit (0.0, 3.6e6, maximumBlockSize * 1000.0 / sampleRate) : 0.0;
        blockDurationMs = (int) blockMs;
        stallThresholdMs = juce::jmax (minimumStallMs, (juce::int64) std::ceil (stallBlockDurations * blockMs));

        released = false;
    }

    if (timerEnabled && blockDurationMs > 0)
        startStallTimer (blockDurationMs);
}

void AudioProcessor::releaseResources()
{
    stopStallTimer();

    // A block holding the prepare lock finishes first; none starts after this.
    const juce::SpinLock::ScopedLockType lock (prepareLock);
    released = true;
}

void AudioProcessor::enableIdleTimer()
{
    // prepareToPlay starts the timer once the prepare is complete.
    timerEnabled = true;
}

void AudioProcessor::startStallTimer (int periodMs)
{
    startTimer (periodMs);
}

void AudioProcessor::stopStallTimer()
{
    // Called from any thread but the timer's own, JUCE's stopTimer waits for a running callback.
    stopTimer();
}

void AudioProcessor::setStallClock (StallClock newClock)
{
    stallClock = newClock != nullptr ? std::move (newClock) : StallClock (steadyMilliseconds);
}

void AudioProcessor::stopProcessing()
{
    stopStallTimer();
    timerEnabled = false;

    const juce::SpinLock::ScopedLockType waitForBlockInFlight (processLock);
    const juce::SpinLock::ScopedLockType waitForPrepare (prepareLock);
    released = true;
}

juce::int64 AudioProcessor::now() const noexcept
{
    return stallClock();
}

//==============================================================================
void AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VENDREL_NONBLOCKING
{
    // Announced before the process lock is taken: from here on the stall
    // timer starts no new piece of an idle block.
    hostActive.store (true);

    updatePlayHead();
    processAudio (buffer);
    lastHostBlockMs = now();

    hostActive.store (false);
}

void AudioProcessor::hiResTimerCallback()
{
    processIdleBlock();
}

void AudioProcessor::processIdleBlock() noexcept VENDREL_NONBLOCKING
{
    // An offline render is paced by the host, not by the clock: a pause
    // between its blocks is no stall, and silent blocks slipped in between
    // would shift everything that follows.
    if (isNonRealtime() || hostActive.load())
        return;

    if (now() - lastHostBlockMs.load() <= stallThresholdMs.load())
        return;   // the host is delivering blocks

    if (! processLock.tryEnter())
        return;   // a host block is running

    // The host may have announced itself between the first check and the lock.
    // The idle buffer is only touched once the prepare lock is held: a prepare resizes it.
    if (! hostActive.load() && prepareLock.tryEnter())
    {
        const auto numChannels = (int) currentSpec.numChannels;
        const auto numSamples = (int) currentSpec.maximumBlockSize;

        if (canRunChain() && idleBuffer.getNumChannels() == numChannels && idleBuffer.getNumSamples() == numSamples)
        {
            const juce::ScopedNoDenormals noDenormals;

            // The tempo and position are the ones stored by the last host
            // block: the host's play head may only be asked inside processBlock.
            idleBuffer.clear();
            processSubdivided ({ idleBuffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples }, true);
        }

        prepareLock.exit();
    }

    processLock.exit();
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

bool AudioProcessor::canRunChain() const noexcept
{
    return ! released.load() && currentSpec.maximumBlockSize > 0;
}

void AudioProcessor::processAudio (juce::AudioBuffer<float>& buffer) noexcept
{
    // Once hostActive is set, the stall timer holds this lock for at most one
    // short piece of its block, so a plain spin does. juce::SpinLock::enter()
    // would also yield to the scheduler, a system call on the audio thread.
    while (! processLock.tryEnter())
        spinPause();

    {
        const juce::ScopedNoDenormals noDenormals;

        const auto numSamples = buffer.getNumSamples();

        for (auto channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
            buffer.clear (channel, 0, numSamples);

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(), (size_t) numSamples);

        if (! prepareLock.tryEnter())
        {
            block.clear();   // a prepare is running
        }
        else
        {
            const auto maximumBlockSize = (int) currentSpec.maximumBlockSize;

            if (! canRunChain() || buffer.getNumChannels() < (int) currentSpec.numChannels)
            {
                block.clear();   // not prepared or released, or a buffer that does not match the prepared layout
            }
            else
            {
                // A host that sends more samples than it announced gets them processed
                // in pieces the stages were sized for.
                for (int start = 0; start < numSamples; start += maximumBlockSize)
                    processSubdivided (block.getSubBlock ((size_t) start, (size_t) juce::jmin (maximumBlockSize, numSamples - start)), false);
            }

            prepareLock.exit();
        }
    }

    processLock.exit();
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
        auto whole = makeProcessBlock (block);
        process (whole);
        return true;
    }

    const auto numSamples = block.getNumSamples();

    for (size_t start = 0; start < numSamples; start += (size_t) idlePieceSamples)
    {
        if (hostActive.load())
            return false;   // the host is back: the chain is its own again after this piece

        auto piece = makeProcessBlock (block.getSubBlock (start, juce::jmin ((size_t) idlePieceSamples, numSamples - start)));
        process (piece);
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

    // The restored settings are in the parameters now: the stages jump to
    // them instead of gliding there from the old ones. Under the prepare lock
    // no block runs meanwhile; a block that finds it taken plays silence.
    const juce::SpinLock::ScopedLockType lock (prepareLock);

    if (currentSpec.maximumBlockSize > 0)
        settleProcessors();
}

void AudioProcessor::settleProcessors() noexcept
{
    for (auto& entry : processors)
        entry.second->settle();
}

} // namespace bk
