#include "PlayHead.h"

#include <algorithm>
#include <cmath>

namespace vendrel::host
{

OfflinePlayHead::OfflinePlayHead (double sampleRateIn, double bpmIn, std::vector<TempoChange> changesIn)
    : sampleRate (sampleRateIn), bpm (bpmIn), changes (std::move (changesIn))
{
    jassert (sampleRate > 0.0 && bpm > 0.0);
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
}

juce::Optional<juce::AudioPlayHead::PositionInfo> OfflinePlayHead::getPosition() const
{
    constexpr int beatsPerBar = 4;

    const auto seconds = (double) timeInSamples / sampleRate;

    // The position in beats runs at each tempo for as long as it held.
    auto tempo = bpm, from = 0.0, ppq = 0.0;

    for (const auto& change : changes)
    {
        if (change.seconds > seconds)
            break;

        const auto at = std::max (from, change.seconds);
        ppq += (at - from) * tempo / 60.0;
        from = at;
        tempo = change.bpm;
    }

    ppq += (seconds - from) * tempo / 60.0;
    const auto bars = std::floor (ppq / beatsPerBar);

    PositionInfo info;
    info.setBpm (tempo);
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
