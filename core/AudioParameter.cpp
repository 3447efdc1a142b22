#include "core/AudioParameter.h"

#include "core/AudioProcessorStateHolder.h"

#include <cstring>

namespace bk
{

AudioParameter::AudioParameter (AudioProcessorStateHolder& holder, const juce::String& parameterId)
    : Serializable (parameterId),
      stateHolder (&holder),
      parameter (holder.parameterState.getParameter (parameterId)),
      rawValue (holder.parameterState.getRawParameterValue (parameterId)),
      modulators (&holder.modulators),
      range (parameter != nullptr ? &parameter->getNormalisableRange() : nullptr)
{
    jassert (parameter != nullptr && rawValue != nullptr);   // the layout must declare every ID
    refresh();
}

void AudioParameter::refreshValues() noexcept
{
    // Cleared before the value is read: a write from the editor after this
    // point raises it again for the next block.
    if (editorWrote.load (std::memory_order_relaxed))
        editorWrote.exchange (false, std::memory_order_relaxed);

    const auto plain = rawValue->load (std::memory_order_relaxed);
    std::uint32_t rawBits;
    std::memcpy (&rawBits, &plain, sizeof (rawBits));

    const auto& matrix = *modulators;
    const auto generation = matrix.getGeneration();
    const auto modulationMayMove = routed || generation != seenGeneration || ! refreshed;

    const auto normalised = range->convertTo0to1 (range->snapToLegalValue (plain));

    plainValue = plain;
    normalisedValue = normalised;

    // Without routes (as last seen, and no swap since) the sum is 0.
    auto sum = 0.0f;

    if (modulationMayMove)
    {
        // A writer preempted in the middle of its swap keeps the modulation
        // of the last block, and the next block looks again.
        const auto lookup = matrix.lookUp (id, modulationOffset);
        sum = lookup.sum;

        if (lookup.locked)
        {
            routed = lookup.routed;
            seenGeneration = generation;
        }
        else
        {
            routed = true;
        }
    }

    applyModulation (normalised, sum);
    lastRawBits = rawBits;
    refreshed = true;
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
    applyModulation (normalised, modulationOffset);
    editorWrote.store (true, std::memory_order_relaxed);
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
