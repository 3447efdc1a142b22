#pragma once

#include "dsp/DelayParameters.h"
#include "dsp/DelaySettings.h"
#include "dsp/EchoLine.h"
#include "dsp/LaggingFeedback.h"
#include "dsp/TapeTransport.h"
#include "core/processing/LineGrowthWorker.h"
#include "core/processing/Processor.h"
#include "core/processing/SmootherBank.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/** The echo stage: a long delay line read at a smoothed time (free or synced
    to the host tempo); what it reads is scaled by the feedback, run through a
    feedback processor (the tape stage), fed back with the dry input and mixed
    with it in an equal-gain crossfade.

    The line is sized for what the current settings reach, not for the
    longest time it could ever be asked for: the whole free range, and a
    synced time with half as much again in hand (before the host has reported
    a tempo, the synced time at the slowest tempo). The line is made when it
    is prepared, when a state is restored and when the time settings change
    on the message thread, so the next block finds it long enough. A longer
    line is spliced in at the write position, where every recorded sample
    keeps its distance from it. When a block itself reaches further (the
    tempo, automation on the audio thread), an offline render makes the
    growth there and then; in real time the audio thread asks a background
    worker and, until the growth lands, clamps times beyond the line to it. */
class DelayProcessor : public bk::Processor,
                       private LineGrowthWorker::Client,
                       private juce::AudioProcessorParameter::Listener
{
public:
    DelayProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName);
    ~DelayProcessor() override;

    void prepare (const bk::ProcessSpec& spec) override;
    /** Reads the "Delay" parameters and the host's tempo, then processes
        the block at them. */
    void process (bk::ProcessBlock<float>& block) override;

    /** Processes the block at `settings`: the time, feedback and mix glide
        towards them, and the line grows when they reach past it. */
    void process (bk::ProcessBlock<float>& block, const DelaySettings& settings) noexcept;

    /** Takes in a longer line made for the current settings, then jumps the
        delay time, feedback and mix to them. The feedback processor is its
        owner's to settle. */
    void settle() noexcept override;

    /** Makes the line the current settings and the last reported tempo need,
        so that the next block finds it; off the audio thread only (the shell
        calls it after a state restore, the stage itself when a time setting
        changes on the message thread). Does nothing before the first prepare. */
    void reserveForSettings() override;

    /** The echo line's maximum delay in samples, as it is now. */
    int getMaximumDelaySamples() const noexcept { return line.getMaximumDelaySamples(); }

    /** How long the echoes of the current settings take to fall by 60 dB, in
        seconds: 0 without feedback. Safe to call from any thread. */
    double getEchoTailSeconds() const noexcept;

    /** Bytes the stage holds for audio: the echo line (with its segment
        tables) and the wet buffers. Call from the thread that processes, or
        while nothing processes. */
    size_t getAllocatedBytes() const noexcept;

    /** True once the line has taken only exact zeros (silent input and silent
        echoes) for its whole length: it holds nothing, and nothing in the
        feedback stage has reached it for as long. */
    bool isLineSilent() const noexcept { return line.getMaximumDelaySamples() >= 0 && silentWrites > (std::uint64_t) line.getMaximumDelaySamples(); }

    /** The segments of the line lie in steps of this many samples (a power of
        two of 50 to 100 ms at the prepared rate). */
    int getSegmentLength() const noexcept { return line.getSegmentLength(); }

    /** True from the block that asked for a longer line, or from a sizing
        off the audio thread, until the block that takes it in. */
    bool isGrowthPending() const noexcept { return line.isGrowthPending(); }

    /** Allocates the storage a block asked for, if any; returns true if it
        did. The background worker calls it; so may a test that switched the
        worker off. Never from the audio thread. */
    bool runPendingGrowth() { return line.runPendingGrowth(); }

    /** The slowest tempo the line is made for: the longest division at it is
        the longest line, and it stands in for a tempo the host has not yet
        reported. */
    static constexpr float slowestBpm = 20.0f;

    /** Whether the process-wide worker serves this line (it does from
        construction). Tests switch it off to run the growth themselves. */
    void setBackgroundGrowth (bool shouldGrowInBackground);

    DelayParameters parameters;

private:
    /** The settings of the parameters as last updated, the host's tempo and
        whether the render is offline. */
    DelaySettings readSettings() const noexcept;

    /** This block's delay time in milliseconds, kept inside the line. */
    float getTargetMilliseconds() const noexcept;
    void setSmootherTargets() noexcept;

    /** The longest piece of a block whose echoes, read `lag` samples early,
        all read audio written before it. */
    int getLongestSubBlock (int lag) const noexcept;
    void processSubBlock (bk::ProcessBlock<float>& block, int start, int numSamples, LaggingFeedback::Lags lags) noexcept;

    /** Counts the sub-block into silentWrites, before it is written: the line takes input plus echoes. */
    void noteLineWrites (const bk::ProcessBlock<float>& block, int start, int numSamples) noexcept;

    /** The longest time the line is ever made for: the longest division at 20 BPM or the end of the free range. */
    float getLongestMilliseconds() const noexcept;

    /** The time the settings ask for, before the clamp to the line. */
    float getReachMilliseconds() const noexcept;

    /** The time a line must cover for the current settings: the free range,
        and while synced the synced time times `headroom`. Audio thread, or
        while nothing processes. */
    float getLineMilliseconds (float headroom) const noexcept;

    /** The time a line must cover for the host parameters as they are now and
        the tempo the host last reported (the slowest tempo, without headroom,
        before it has reported one). Safe to call from any thread. */
    float getSettingsLineMilliseconds() const noexcept;

    /** Audio thread: splices in a longer line made for it, if any, and
        retargets a time that was clamped to the shorter one; returns true if
        it did. */
    bool takePendingGrowth() noexcept;

    /** Audio thread: when the settings reach past the line's headroom, makes
        the growth offline, or asks the worker for it in real time. */
    void requestGrowthIfNeeded() noexcept;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void runPendingWork() override { runPendingGrowth(); }

    /** The line delay for a time in milliseconds. */
    float delayInSamples (float milliseconds) const noexcept;

    /** The line delay for a time, read `lag` samples early for a feedback
        stage that delays that much; never less than the delay of 0 ms. */
    float earlyDelayInSamples (float milliseconds, int lag) const noexcept;

    /** Reads `numSamples` echoes with the head following the next values of
        the time ramp and at those of the feedback ramp, `lag` samples early;
        and into `incomingWet`, unless null, the same echoes `incomingLag`
        samples early. */
    void readRamped (int channel, float* wet, int lag, float* incomingWet, int incomingLag, int numSamples) noexcept;

    float sampleRate = 0.0f;
    DelaySettings current;   // those of this block (or of the last settle)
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

    EchoLine line;
    std::uint64_t silentWrites = 0;   // samples in a row the line has taken as exact zeros on every channel
    bk::SmootherBank mixSmoothers { 0.05f };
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
