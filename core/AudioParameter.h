#pragma once

#include "core/ModulatorMatrix.h"
#include "core/Relaxed.h"
#include "core/Serializable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace bk
{

class AudioProcessorStateHolder;

/** The runtime view of one host parameter. update() polls the parameter
    state, adds the modulation routed to this parameter and caches plain,
    normalised and modulated values for the stage to read during its block.

    A block in which neither the host value nor the modulation can have
    changed costs one comparison: the conversions run only when the value's
    bits differ from the last ones read, the editor has set the value, the
    modulator matrix has swapped its tables, or routes reach this parameter
    (their sources move on their own). */
class AudioParameter : public Serializable
{
public:
    AudioParameter (AudioProcessorStateHolder& stateHolder, const juce::String& parameterId);

    /** Refreshes every cached value; called once per block on the audio thread. */
    virtual void update() noexcept { refresh(); }

    /** Sets the host parameter from the editor as one gesture and refreshes the
        cached values at once. Returns the new modulated value. */
    float setPlainValue (float newValue);

    juce::RangedAudioParameter& getParameter() const noexcept { return *parameter; }
    const juce::NormalisableRange<float>& getRange() const noexcept { return *range; }

    Relaxed<float> plainValue;
    Relaxed<float> normalisedValue;
    Relaxed<float> modulationOffset { 0.0f };
    Relaxed<float> modulatedValue;
    Relaxed<float> modulatedNormalisedValue;

protected:
    /** Refreshes the cached values if anything they depend on may have
        changed since the last call; returns whether it did. The test is
        inline, so that a steady block costs no call. */
    bool refresh() noexcept
    {
        if (refreshed && ! routed && ! editorWrote.load (std::memory_order_relaxed)
            && rawBitsNow() == lastRawBits && modulators->getGeneration() == seenGeneration)
            return false;

        refreshValues();
        return true;
    }

    AudioProcessorStateHolder* const stateHolder;
    juce::RangedAudioParameter* const parameter;
    std::atomic<float>* const rawValue;
    const ModulatorMatrix* const modulators;

private:
    std::uint32_t rawBitsNow() const noexcept
    {
        const auto plain = rawValue->load (std::memory_order_relaxed);
        std::uint32_t bits;
        std::memcpy (&bits, &plain, sizeof (bits));
        return bits;
    }

    void refreshValues() noexcept;
    void applyModulation (float normalised, float modulationSum) noexcept;

    const juce::NormalisableRange<float>* const range;

    // Read and written by update() alone, but for `editorWrote`, which
    // setPlainValue() raises so that the next update() refreshes in any case.
    std::uint32_t lastRawBits = 0, seenGeneration = 0;
    bool refreshed = false, routed = false;
    std::atomic<bool> editorWrote { false };
};

/** Conversion of a parameter's float value to the type a stage reads. */
template <typename T>
T convertParameterValue (float value) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return value != 0.0f;   // NaN counts as on
    else
    {
        static_assert (std::is_enum_v<T>, "Parameter<T> takes float, bool or an enumeration");
        return std::isfinite (value) ? static_cast<T> ((int) value) : static_cast<T> (0);
    }
}

/** A parameter view with typed plain and modulated values. */
template <typename T>
class Parameter : public AudioParameter
{
public:
    Parameter (AudioProcessorStateHolder& holder, const juce::String& parameterId)
        : AudioParameter (holder, parameterId)
    {
        updateTypedValues();
    }

    void update() noexcept override
    {
        if (refresh())
            updateTypedValues();
    }

    Relaxed<T> value;
    Relaxed<T> modulatedValue;

private:
    void updateTypedValues() noexcept
    {
        value = convertParameterValue<T> (plainValue);
        modulatedValue = convertParameterValue<T> (AudioParameter::modulatedValue);
    }
};

} // namespace bk
