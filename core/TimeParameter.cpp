#include "core/TimeParameter.h"

namespace bk
{

const juce::StringArray& TimeParameter::getBeatNames()
{
    static const juce::StringArray names (beatDivisionTexts.data(), (int) beatDivisionTexts.size());
    return names;
}

const std::array<float, TimeParameter::numBeats>& TimeParameter::getBeatLengths()
{
    // Dotted notes are half as long again as the note named, triplets two thirds of it.
    static const std::array<float, numBeats> lengths { 3.0f / 64.0f, 1.0f / 24.0f, 1.0f / 16.0f,
                                                       3.0f / 32.0f, 1.0f / 12.0f, 1.0f / 8.0f,
                                                       3.0f / 16.0f, 1.0f / 6.0f,  1.0f / 4.0f,
                                                       3.0f / 8.0f,  1.0f / 3.0f,  1.0f / 2.0f,
                                                       1.0f,         2.0f };
    return lengths;
}

// Both tables are created when the library loads, before any audio thread reads them.
[[maybe_unused]] static const bool beatTablesCreated = (TimeParameter::getBeatNames(), TimeParameter::getBeatLengths(), true);

int TimeParameter::beatIndexFromNormalised (float normalised) noexcept
{
    const auto product = (float) (numBeats - 1) * normalised;
    return juce::jlimit (0, numBeats - 1, (int) product);
}

float TimeParameter::beatToMilliseconds (int beatIndex, float bpm) noexcept
{
    return getBeatLengths()[(size_t) beatIndex] * 240000.0f / bpm;
}

TimeParameter::TimeParameter (AudioProcessorStateHolder& holder, const TimeParameterSpec& spec)
    : ParameterGroup (spec.group),
      milliseconds (holder, spec.milliseconds.id),
      beat (holder, spec.beat.id),
      sync (holder, spec.sync.id),
      millisecondsParameter (&milliseconds),
      beatParameter (&beat)
{
    parameters = { &milliseconds, &beat, &sync };
}

float TimeParameter::getMilliseconds (float bpm) const noexcept
{
    if (! sync.modulatedValue)
        return milliseconds.modulatedValue;

    return beatToMilliseconds (beatIndexFromNormalised (beat.modulatedNormalisedValue), bpm);
}

} // namespace bk
