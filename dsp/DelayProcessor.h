#pragma once

#include "dsp/DelayParameters.h"
#include "dsp/LaggingFeedback.h"
#include "dsp/TapeTransport.h"
#include "core/processing/LineGrowthWorker.h"
#include "core/processing/Processor.h"
#include "core/processing/SmootherBank.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The echo stage: a long delay line read at a smoothed time (free or synced
    to the host tempo); what it reads is scaled by the feedback, run through a
    feedback processor (the tape stage), fed back with the dry input and mixed
    with it in an equal-gain crossfade.

    The line is sized for what the current settings reach, not for the
    longest time it could ever be asked for: the whole free range, and a
    synced time with half as much again in hand. When the settings or the
    tempo reach further, the audio thread asks a background worker for more
    segments and splices them in at a segment boundary, where every recorded
    sample keeps its distance from the write position; until then, times
    beyond the line are clamped to it. */
class DelayProcessor : public bk::Processor,
                       private LineGrowthWorker::Client
{
public:
    DelayProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName);
    ~DelayProcessor() override;

    void prepare (const bk::ProcessSpec& spec) override;
    void process (bk::ProcessBlock<float>& block) override;

    /** Jumps the delay time, feedback and mix to the current settings. The
        feedback processor is its owner's to settle. */
    void settle() noexcept override;

    /** The echo line's maximum delay in samples, as it is now. */
    int getMaximumDelaySamples() const noexcept { return lineLength - 1; }

    /** How long the echoes of the current settings take to fall by 60 dB, in
        seconds: 0 without feedback. Safe to call from any thread. */
    double getEchoTailSeconds() const noexcept;

    /** Bytes the stage holds for audio: the echo line (with its segment
        tables) and the wet buffers. Call from the thread that processes, or
        while nothing processes. */
    size_t getAllocatedBytes() const noexcept;

    /** The segments of the line lie in steps of this many samples (a power of
        two of 50 to 100 ms at the prepared rate). */
    int getSegmentLength() const noexcept { return segmentLength; }

    /** True from the block that asked for a longer line until the block that
        takes it in. */
    bool isGrowthPending() const noexcept
    {
        const auto state = growthState.load (std::memory_order_acquire);
        return state == requested || state == ready;
    }

    /** Allocates the storage a block asked for, if any; returns true if it
        did. The background worker calls it; so may a test that switched the
        worker off. Never from the audio thread. */
    bool runPendingGrowth();

    /** Whether the process-wide worker serves this line (it does from
        construction). Tests switch it off to run the growth themselves. */
    void setBackgroundGrowth (bool shouldGrowInBackground);

    DelayParameters parameters;

private:
    /** This block's delay time in milliseconds, kept inside the line. */
    float getTargetMilliseconds() const noexcept;
    void setSmootherTargets() noexcept;

    /** The longest piece of a block whose echoes, read `lag` samples early,
        all read audio written before it. */
    int getLongestSubBlock (int lag) const noexcept;
    void processSubBlock (bk::ProcessBlock<float>& block, int start, int numSamples, LaggingFeedback::Lags lags) noexcept;

    /** The longest time the line is ever made for: the longest division at 20 BPM or the end of the free range. */
    float getLongestMilliseconds() const noexcept;

    /** The time the settings ask for, before the clamp to the line. */
    float getReachMilliseconds() const noexcept;

    /** The time a line must cover for the current settings: the free range,
        and while synced the synced time times `headroom`. */
    float getLineMilliseconds (float headroom) const noexcept;

    /** Segments that hold a delay of `milliseconds`, at most the longest line. */
    int segmentsFor (float milliseconds) const noexcept;

    /** Zeroed storage for `numSegments` segments on every channel. */
    struct Storage;
    std::unique_ptr<Storage> allocateStorage (int numSegments) const;

    /** Splices `added` in at the write position, which must be at a segment
        boundary: the new segments hold the oldest (silent) part of the line. */
    void insertSegments (std::unique_ptr<Storage> added) noexcept;

    /** Audio thread: asks the worker for a longer line when the settings
        reach past the line's headroom. */
    void requestGrowthIfNeeded() noexcept;

    void runPendingWork() override { runPendingGrowth(); }

    /** The line delay for a time in milliseconds. */
    float delayInSamples (float milliseconds) const noexcept;

    /** The line delay for a time, read `lag` samples early for a feedback
        stage that delays that much; never less than the delay of 0 ms. */
    float earlyDelayInSamples (float milliseconds, int lag) const noexcept;

    /** The sample at ring position `position` of a channel's line. */
    float* samplePointer (int channel, int position) noexcept
    {
        return segments[(size_t) channel][(size_t) (position >> segmentShift)] + (position & (segmentLength - 1));
    }

    /** Reads `numSamples` echoes at a fixed delay into `wet`, scaled by `gain`. */
    void readSettled (int channel, float delay, float gain, float* wet, int numSamples) noexcept;

    /** Reads `numSamples` echoes with the head following the next values of
        the time ramp and at those of the feedback ramp, `lag` samples early;
        and into `incomingWet`, unless null, the same echoes `incomingLag`
        samples early. */
    void readRamped (int channel, float* wet, int lag, float* incomingWet, int incomingLag, int numSamples) noexcept;

    float sampleRate = 0.0f;
    juce::AudioBuffer<float> wetBuffer, incomingWetBuffer;
    std::vector<const float*> incomingChannels;
    bk::SmootherBank timeSmoothers { 0.05f };
    bk::SmootherBank feedbackSmoothers { 0.05f };

    // The read head of each channel, on the line delay in samples (before a
    // feedback stage's lag). It follows the time ramp like a tape transport
    // whose read speed stays between 1 / maximumReadSpeed and
    // maximumReadSpeed: a ramp within those speeds (a small change, a slow
    // sweep) it follows exactly; a long jump it glides for as long as the
    // distance needs, reaching the full speed in about readAccelerationSeconds.
    std::vector<TapeTransport> heads;
    bool jumpToTimeOfNextBlock = true;   // from a settle to the first block after it
    static constexpr double maximumReadSpeed = 1.9;
    static constexpr double readAccelerationSeconds = 0.02;

    // The echo line: per channel a ring of lineLength samples written forward
    // in time, read with third-order Lagrange interpolation (as
    // juce::dsp::DelayLine<float, Lagrange3rd> of the same size reads, before
    // the block is written). The ring is a table of segments of
    // segmentLength samples, in ring order. A Lagrange read takes the sample
    // at the whole delay and the three before it; the lineGuard samples in
    // front of each segment repeat the last three of the segment before it
    // in the ring, so a read never breaks in the middle.
    static constexpr int lineGuard = 3;
    int segmentLength = 16, segmentShift = 4;
    int numSegments = 0, maximumSegments = 0, numLineChannels = 0;
    std::vector<std::vector<float*>> segments;        // per channel; capacity maximumSegments
    std::vector<std::unique_ptr<Storage>> storage;    // what the segments live in; capacity maximumSegments
    int lineLength = 0, writePosition = 0;
    bk::SmootherBank mixSmoothers { 0.05f };
    float maximumMilliseconds = 0.0f;

    // The hand-over of a longer line. The audio thread writes
    // requestedSegments, then publishes `requested`; the worker allocates
    // grownStorage, then publishes `ready`; the audio thread splices it in
    // at the next segment boundary and publishes `idle`. `refused` (the
    // allocation failed) stops the asking until the next prepare.
    enum GrowthState { idle, requested, ready, refused };
    std::atomic<int> growthState { idle };
    int requestedSegments = 0;
    std::unique_ptr<Storage> grownStorage;
    std::mutex growthLock;   // keeps a prepare and the worker's allocation apart; never taken by the audio thread
    juce::SharedResourcePointer<LineGrowthWorker> worker;
    bool growsInBackground = false;

public:
    /** Run on the echo signal of every block; not owned. The owner sets it
        after every prepare. */
    bk::Processor* feedbackProcessor = nullptr;

    /** Takes the place of feedbackProcessor where set: a feedback stage
        whose delay the line's reads make up for. Not owned. */
    LaggingFeedback* laggingFeedback = nullptr;
};
