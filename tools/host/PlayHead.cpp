#include "PlayHead.h"

#include <cmath>

namespace vendrel::host
{

OfflinePlayHead::OfflinePlayHead (double sampleRateIn, double bpmIn)
    : sampleRate (sampleRateIn), bpm (bpmIn)
{
    jassert (sampleRate > 0.0 && bpm > 0.0);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> OfflinePlayHead::getPosition() const
{
    constexpr int beatsPerBar = 4;

    const auto seconds = (double) timeInSamples / sampleRate;
    const auto ppq = seconds * bpm / 60.0;
    const auto bars = std::floor (ppq / beatsPerBar);

    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { beatsPerBar, 4 });
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (bars * beatsPerBar);
    info.setBarCount ((juce::int64) bars);
    info.setIsPlaying (true);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}

void OfflinePlayHead::advance (int numSamples) noexcept
{
    timeInSamples += numSamples;
}

} // namespace vendrel::host
