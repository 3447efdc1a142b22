#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace bk
{

/** The text a host shows for a value: one decimal place and the unit,
    "40.0 ms", "-60.0 dB", "10.0 %". */
juce::String formatValueText (float value, const juce::String& unit);

/** The value in typed text: an optional sign, digits with at most one decimal
    point or comma ("12,5" as typed with a comma decimal), optionally followed by
    the unit in any case, spaces around either allowed: "250", "250 ms",
    " -40dB ", "12.5%". Anything else (another unit, words, two numbers,
    exponents, "inf") is not a value: nullopt. */
std::optional<float> parseValueText (const juce::String& text, const juce::String& unit);

/** A continuous host parameter whose value texts carry its unit and whose
    typed texts parse back. Text that is not a value keeps the current value:
    JUCE's VST3 wrapper answers a host's text-to-value request with
    getValueForText() whatever it returns, so garbage must map to the value the
    parameter already has rather than to the range's start.

    The label stays empty: hosts show the label after the value text, which
    already ends in the unit. */
class UnitFloatParameter : public juce::AudioParameterFloat
{
public:
    UnitFloatParameter (const juce::ParameterID& parameterId, const juce::String& parameterName,
                        juce::NormalisableRange<float> valueRange, float defaultValue, const juce::String& unitText);

    float getValueForText (const juce::String& text) const override;

    const juce::String& getUnit() const noexcept { return unit; }

private:
    const juce::String unit;
};

} // namespace bk
