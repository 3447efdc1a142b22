#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vendrel::host
{

/** The host tempo from a moment of the render on. */
struct TempoChange
{
    double seconds;
    double bpm;
};

/** A transport that is always playing in 4/4, starting at sample 0 and moved
    on by the renderer after each block, at a tempo that may change at given
    moments (the block that starts at or after a change reports it). */
class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    OfflinePlayHead (double sampleRate, double bpm, std::vector<TempoChange> changes = {});

    juce::Optional<PositionInfo> getPosition() const override;

    /** Moves the position on by one processed block. */
    void advance (int numSamples) noexcept;

private:
    double sampleRate;
    double bpm;
    std::vector<TempoChange> changes;   // in time order
    juce::int64 timeInSamples = 0;
};

} // namespace vendrel::host
