#include "core/TimeParameter.h"

namespace bk
{

const juce::StringArray& TimeParameter::getBeatNames()
{
    static const juce::StringArray names { "1/16D", "1/16T", "1/16",
                                           "1/8D",  "1/8T",  "1/8",
                                           "1/4D",  "1/4T",  "1/4",
                                           "1/2D",  "1/2T",  "1/2",
                                           "1/1",   "2/1" };
    return names;
}

const std::array<float, TimeParameter::numBeats>& TimeParameter::getBeatLengths()
{
    // Dotted entries are three quarters of the division named, triplets two thirds.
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

TimeParameter::TimeParameter (AudioProcessorStateHolder& holder, const juce::String& groupName)
    : ParameterGroup (groupName),
      milliseconds (holder, groupName + "Ms"),
      beat (holder, groupName + "Bt"),
      sync (holder, groupName + "Sync"),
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

void addTimeParameter (ParameterLayout& layout, const juce::String& name, float defaultMilliseconds)
{
    addParameter<UnitFloatParameter> (layout, name + "Ms", name + " Milliseconds", linearRange (0.0f, 1000.0f), defaultMilliseconds, "ms");
    addParameter<juce::AudioParameterChoice> (layout, name + "Bt", name + " Beats", TimeParameter::getBeatNames(), (int) TimeParameter::Beat::Quarter);
    addParameter<juce::AudioParameterBool> (layout, name + "Sync", name + " Sync", false);
}

} // namespace bk
