#include "dsp/TapeParameters.h"

namespace
{
    const juce::String prefix { "Tape" };
}

TapeParameters::TapeParameters (bk::AudioProcessorStateHolder& holder)
    : bk::ParameterGroup (prefix),
      drive (holder, prefix + "Drive"),
      warble (holder, prefix + "Warble"),
      smear (holder, prefix + "Smear"),
      fuzz (holder, prefix + "Fuzz"),
      fuzzSmooth (holder, prefix + "FuzzSmooth"),
      style (holder, prefix + "Style"),
      speed (holder, prefix + "Speed"),
      oversampling (holder, oversamplingId())
{
    parameters = { &drive, &warble, &smear, &fuzz, &fuzzSmooth, &style, &oversampling };
    children = { &speed };
}

void TapeParameters::addToLayout (bk::ParameterLayout& layout)
{
    using namespace bk;

    // The tape stage's plain parameters show their ID as display name.
    const auto addPercent = [&layout] (const juce::String& id, float defaultValue)
    {
        addParameter<UnitFloatParameter> (layout, id, id, linearRange (0.0f, 100.0f), defaultValue, "%");
    };

    addPercent (prefix + "Drive", 10.0f);
    addPercent (prefix + "Warble", 1.0f);
    addPercent (prefix + "Smear", 5.0f);
    addParameter<UnitFloatParameter> (layout, prefix + "Fuzz", prefix + "Fuzz", linearRange (-80.0f, -12.0f), -60.0f, "dB");
    addParameter<juce::AudioParameterBool> (layout, prefix + "FuzzSmooth", prefix + "FuzzSmooth", true);
    addParameter<juce::AudioParameterChoice> (layout, prefix + "Style", prefix + "Style", juce::StringArray { "A", "B", "C", "D" }, (int) TapeStyle::A);
    addLinkedParameter (layout, prefix + "Speed", linearRange (0.0f, 100.0f), 30.0f, "%");
}

juce::String TapeParameters::oversamplingId()
{
    return prefix + "Oversampling";
}

juce::StringArray TapeParameters::oversamplingChoices()
{
    return { "Off", "2x", "4x" };
}

void TapeParameters::addOversamplingToLayout (bk::ParameterLayout& layout)
{
    bk::addParameter<juce::AudioParameterChoice> (layout, oversamplingId(), "Oversampling", oversamplingChoices(),
                                                  (int) TapeOversampling::off,
                                                  juce::AudioParameterChoiceAttributes().withAutomatable (false));
}
