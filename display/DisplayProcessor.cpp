#include "display/DisplayProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace Display
{

Processor::Processor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName)
    : ThreadDecorator (holder, processorId, processorName)
{
    // Raw 4096-sample frames every 512 samples, nothing resynthesised.
    applyAnalysisWindow = false;
    applySynthesisWindow = false;
    analysisOnly = true;
    outputGain = 1.0f / 3.0f;

    prepareCallback = [this] (bk::ProcessSpec newSpec) { prepareAnalysis (newSpec); };
    processCallback = [this] (bk::ProcessBlock<float>& frameBlock) { analyseFrame (frameBlock); };

    // The view takes at most one frame per 16 ms paint: polling every 4 ms
    // instead of every 0.25 ms keeps the worker's wake-ups to what that needs,
    // and the queue (at least 100 ms) bridges the gaps with room to spare.
    setPollInterval (std::chrono::milliseconds (4));

    // No view yet: the worker parks as soon as a prepare starts it.
    setWorkerActive (false);
}

Processor::~Processor()
{
    stopThread (stopTimeoutMs);
}

void Processor::makeAnalyser()
{
    const std::lock_guard<std::mutex> making (analyserMaking);

    if (ownedAnalyser != nullptr)
        return;

    ownedAnalyser = std::make_unique<ReassignedAnalyser>();
    analyser.store (ownedAnalyser.get(), std::memory_order_release);
}

void Processor::prepareAnalysis (const bk::ProcessSpec& newSpec)
{
    const juce::SpinLock::ScopedLockType scopedLock (frameLock);

    spec = newSpec;
    writeFrame->fill ({});
    publishedFrame->fill ({});
    framesReset = true;
}

void Processor::analyseFrame (bk::ProcessBlock<float>& frameBlock) noexcept
{
    auto* const frameAnalyser = analyser.load (std::memory_order_acquire);

    // The worker is parked until the first view has made the analyser; should a
    // frame come before, it is skipped rather than analysed without one.
    if (frameAnalyser == nullptr || frameBlock.numChannels < 1 || frameBlock.numSamples < ReassignedAnalyser::N)
        return;

    {
        // The view takes one frame per paint: while it has not taken the last
        // one, analysing more would only replace frames that are never shown.
        const juce::SpinLock::ScopedLockType scopedLock (frameLock);

        if (frameReady)
            return;
    }

    auto& records = *writeFrame;
    const auto numBins = binsToAnalyse();
    frameAnalyser->analyse (frameBlock.block.getChannelPointer (0), records, numBins);
    std::fill (records.begin() + numBins, records.end(), SpectrumBin {});

    const auto sampleRate = (float) spec.sampleRate;
    constexpr auto hopLimit = 512.0f;

    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        auto& record = records[k];
        const auto offset = std::abs (record.frequencyOffset);

        // Energy reassigned beyond half a bin belongs to a neighbour.
        if (offset > 0.5f)
        {
            record = {};
            continue;
        }

        // Hann window gain 1/2 and 1/N give A/4 at the bin centre; the square
        // root of the secant evens out the main lobe's fall towards ±half a bin.
        const auto gain = 4.0f / std::sqrt (std::cos (offset * juce::MathConstants<float>::halfPi));
        record.re *= gain;
        record.im *= gain;

        // Energy further from the centre than one period of its own frequency
        // (|t| > sampleRate / f), and at least a hop, is not steady within the frame.
        const auto frequency = ((float) k + record.frequencyOffset) * sampleRate / (float) ReassignedAnalyser::N;
        const auto distance = std::abs (record.timeOffset);

        if (frequency > 0.0f && distance > hopLimit && distance * frequency > sampleRate)
        {
            record.re = 0.0f;
            record.im = 0.0f;
        }
    }

    const juce::SpinLock::ScopedLockType scopedLock (frameLock);
    std::swap (writeFrame, publishedFrame);
    frameReady = true;
    analysedFrames.fetch_add (1, std::memory_order_acq_rel);
}

int Processor::binsToAnalyse() const noexcept
{
    const auto highest = (double) highestShownFrequency.load (std::memory_order_relaxed);

    if (! (highest > 0.0 && spec.sampleRate > 0.0))
        return ReassignedAnalyser::bins;

    // Energy reassigned to within half a bin of its centre is kept: the bin
    // whose lower half reaches the highest frequency is the last one needed.
    const auto lastBin = std::floor (highest * ReassignedAnalyser::N / spec.sampleRate + 0.5) + 1.0;
    return (int) std::min ((double) ReassignedAnalyser::bins, lastBin + 1.0);
}

bool Processor::exchangeFrame() noexcept
{
    const juce::SpinLock::ScopedLockType scopedLock (frameLock);
    const auto changed = framesReset || frameReady;

    if (framesReset)
    {
        *readFrame = *publishedFrame;
        framesReset = false;
    }

    if (frameReady)
    {
        std::swap (readFrame, publishedFrame);
        frameReady = false;
    }

    readSampleRate = spec.sampleRate;
    return changed;
}

} // namespace Display
