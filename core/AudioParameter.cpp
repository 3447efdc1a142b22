/*
 * Caches one host parameter's plain, normalised and modulated values for the stages to read. The
 * per-block poll and the editor's write both end in applyModulation(), which adds the offset in
 * the normalised 0..1 range and maps the sum back to plain units.
 */
#include "core/AudioParameter.h"

#include "core/AudioProcessorStateHolder.h"

namespace bk
{

AudioParameter::AudioParameter (AudioProcessorStateHolder& holder, const juce::String& parameterId)
    : Serializable (parameterId),
      stateHolder (&holder),
      parameter (holder.parameterState.getParameter (parameterId)),
      rawValue (holder.parameterState.getRawParameterValue (parameterId)),
      range (parameter != nullptr ? &parameter->getNormalisableRange() : nullptr)
{
    jassert (parameter != nullptr && rawValue != nullptr);   // the layout must declare every ID
    // Fills the caches during construction, so a derived constructor can convert them straight
    // away.
    AudioParameter::update();
}

void AudioParameter::update() noexcept
{
    const auto plain = rawValue->load (std::memory_order_relaxed);
    // Only the normalised value is snapped to a legal step; plainValue keeps the raw number.
    const auto normalised = range->convertTo0to1 (range->snapToLegalValue (plain));

    plainValue = plain;
    normalisedValue = normalised;
    // A writer preempted in the middle of its swap keeps the modulation of the last block.
    applyModulation (normalised, stateHolder->modulators.getModulationSum (id, modulationOffset));
}

float AudioParameter::setPlainValue (float newValue)
{
    const auto clamped = juce::jlimit (range->start, range->end, newValue);
    const auto normalised = range->convertTo0to1 (range->snapToLegalValue (clamped));

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();

    plainValue = clamped;
    normalisedValue = normalised;
    // Reuses the offset of the last update(), so the returned value already includes modulation.
    applyModulation (normalised, modulationOffset);
    return modulatedValue;
}

void AudioParameter::applyModulation (float normalised, float modulationSum) noexcept
{
    // A normalised 0.8 with an offset of 0.5 stops at 1.0, while modulationOffset keeps the full
    // 0.5.
    const auto modulatedNormalised = juce::jlimit (0.0f, 1.0f, normalised + modulationSum);

    modulationOffset = modulationSum;
    modulatedNormalisedValue = modulatedNormalised;
    modulatedValue = range->snapToLegalValue (range->convertFrom0to1 (modulatedNormalised));
}

} // namespace bk
