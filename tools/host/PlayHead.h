#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vendrel::host
{

/** A transport that is always playing in 4/4 at a fixed tempo, starting at
    sample 0 and moved on by the renderer after each block. */
class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    OfflinePlayHead (double sampleRate, double bpm);

    juce::Optional<PositionInfo> getPosition() const override;

    /** Moves the position on by one processed block. */
    void advance (int numSamples) noexcept;

private:
    double sampleRate;
    double bpm;
    juce::int64 timeInSamples = 0;
};

} // namespace vendrel::host
