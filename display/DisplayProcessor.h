#pragma once

#include "display/ReassignedAnalyser.h"
#include "display/SpectrumFrame.h"
#include "core/processing/OverlapAddDecorator.h"
#include "core/processing/ThreadDecorator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Display
{

/** The display analysis stage: never changes the audio. The audio thread only
    queues each block; the worker cuts 4096-sample frames every 512 samples,
    analyses channel 0 of a frame into a reassigned spectrum, keeps only steady
    energy near each bin, and publishes the frame through a triple buffer that
    the editor's view reads with exchangeFrame(). A frame is analysed only
    once the view has taken the last published one, so the analysis runs at
    the view's paint rate (at most one frame per hop), whatever the sample rate.

    The analyser (its FFT plan above all) is only made when a view first opens,
    on the thread that opens it, so that a plug-in that is loaded and played
    without its editor never plans the transform. */
class Processor : public bk::dsp::ThreadDecorator<bk::dsp::OverlapAddDecorator<bk::dsp::LambdaProcessor, 4096, 512>>
{
public:
    Processor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName);

    /** Stops the worker before the frames and the analyser it uses go. */
    ~Processor() override;

    /** Reader side (one thread, the view's): takes the newest published frame,
        or an all-zero frame after a prepare. Returns true when the read frame
        changed. Until the next call the reader owns getReadFrame(). */
    bool exchangeFrame() noexcept;

    const SpectrumFrame& getReadFrame() const noexcept { return *readFrame; }

    /** The sample rate of the frames, as of the last exchangeFrame(). */
    double getSampleRate() const noexcept { return readSampleRate; }

    /** Whether an editor view is open, for the chain to decide whether to feed
        this stage. Lock-free, so the audio thread may ask, unlike JUCE 7's
        AudioProcessor::getActiveEditor(), which takes a mutex that the message
        thread holds while it builds the editor.

        The view sets it on the message thread. The first opening makes the
        analyser before the flag goes up, so the chain never feeds a stage
        that has none. The worker is parked while no view is open and woken
        when one opens; the audio thread only reads the flag and never wakes
        the worker itself. */
    void setViewOpen (bool isOpen)
    {
        if (isOpen)
            makeAnalyser();

        viewOpen.store (isOpen, std::memory_order_relaxed);
        setWorkerActive (isOpen);
    }

    bool isViewOpen() const noexcept { return viewOpen.load (std::memory_order_relaxed); }

    /** The highest frequency a view shows: bins above it (and half a bin of
        reassignment beyond) are left out of the analysis and stay zero. By
        default, and for 0 or less, every bin up to Nyquist is analysed. Any
        thread; applies from the next frame. */
    void setHighestShownFrequency (float frequency) noexcept { highestShownFrequency.store (frequency, std::memory_order_relaxed); }

    /** Frames analysed since construction. */
    std::uint64_t getNumAnalysedFrames() const noexcept { return analysedFrames.load (std::memory_order_acquire); }

    /** Whether the analyser exists yet: from the first setViewOpen (true) on. */
    bool hasAnalyser() const noexcept { return analyser.load (std::memory_order_acquire) != nullptr; }

private:
    void makeAnalyser();
    void prepareAnalysis (const bk::ProcessSpec& newSpec);
    void analyseFrame (bk::ProcessBlock<float>& frameBlock) noexcept;
    int binsToAnalyse() const noexcept;

    bk::ProcessSpec spec;   // written under frameLock, while the worker is held off
    std::array<SpectrumFrame, 3> frames {};
    SpectrumFrame* readFrame = &frames[0];
    SpectrumFrame* writeFrame = &frames[1];
    SpectrumFrame* publishedFrame = &frames[2];
    bool frameReady = false;
    bool framesReset = false;
    juce::SpinLock frameLock;
    std::mutex analyserMaking;
    std::unique_ptr<ReassignedAnalyser> ownedAnalyser;   // made once, freed after the worker stops
    std::atomic<ReassignedAnalyser*> analyser { nullptr };   // what the worker reads

    double readSampleRate = 0.0;   // reader side
    std::atomic<bool> viewOpen { false };
    std::atomic<float> highestShownFrequency { 0.0f };
    std::atomic<std::uint64_t> analysedFrames { 0 };
};

} // namespace Display
