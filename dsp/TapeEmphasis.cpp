#include "dsp/TapeEmphasis.h"

#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <iterator>


TapeEmphasis::Coefficients TapeEmphasis::coefficientsFor (double sampleRate) noexcept
{
    const auto k = std::tan (3.14159265358979323846 * std::min (cornerHz, 0.45 * sampleRate) / sampleRate);
    return { (float) (1.0 / (1.0 + k)), (float) ((1.0 - k) / (1.0 + k)) };
}

float TapeEmphasis::sectionAmount (float emphasis) noexcept
{
    return std::sqrt (1.0f + 1.2f * std::max (0.0f, emphasis)) - 1.0f;
}

void TapeEmphasis::prepare (double sampleRate, int numChannels)
{
    coefficients = coefficientsFor (sampleRate);
    states.assign ((size_t) numChannels, {});
    isa = simd::isaForThisProcessor();
}

void TapeEmphasis::reset() noexcept
{
    for (auto& state : states)
        state = {};
}

void TapeEmphasis::copyPreEmphasisFrom (const TapeEmphasis& other) noexcept
{
    for (size_t channel = 0; channel < std::min (states.size(), other.states.size()); ++channel)
    {
        auto& state = states[channel];
        const auto& source = other.states[channel];
        std::copy (std::begin (source.preInput), std::end (source.preInput), std::begin (state.preInput));
        std::copy (std::begin (source.preHighPass), std::end (source.preHighPass), std::begin (state.preHighPass));
    }
}

void TapeEmphasis::emphasise (float* const* channels, int numChannels, int numSamples, const float* amounts) noexcept
{
    simd::run (isa, [&]
    {
        auto channel = 0;

        for (; channel + 1 < numChannels; channel += 2)
            emphasisePair (channels[channel], channels[channel + 1], states[(size_t) channel], states[(size_t) channel + 1],
                           coefficients, amounts, numSamples);

        for (; channel < numChannels; ++channel)
            emphasiseOne (channels[channel], states[(size_t) channel], coefficients, amounts, numSamples);
    });
}

void TapeEmphasis::deEmphasise (float* const* channels, int numChannels, int numSamples, const float* amounts) noexcept
{
    simd::run (isa, [&]
    {
        auto channel = 0;

        for (; channel + 1 < numChannels; channel += 2)
            deEmphasisePair (channels[channel], channels[channel + 1], states[(size_t) channel], states[(size_t) channel + 1],
                             coefficients, amounts, numSamples);

        for (; channel < numChannels; ++channel)
            deEmphasiseOne (channels[channel], states[(size_t) channel], coefficients, amounts, numSamples);
    });
}

//==============================================================================
void TapeEmphasis::emphasiseOne (float* samples, ChannelState& state, Coefficients c, const float* amounts, int numSamples) noexcept
{
    auto x1 = state.preInput[0], h1 = state.preHighPass[0];
    auto u1 = state.preInput[1], h2 = state.preHighPass[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = amounts[i];
        const auto x = samples[i];
        h1 = c.gain * (x - x1) + c.pole * h1;
        x1 = x;
        const auto u = x + a * h1;
        h2 = c.gain * (u - u1) + c.pole * h2;
        u1 = u;
        samples[i] = u + a * h2;
    }

    state.preInput[0] = x1;
    state.preHighPass[0] = h1;
    state.preInput[1] = u1;
    state.preHighPass[1] = h2;
}

void TapeEmphasis::deEmphasiseOne (float* samples, ChannelState& state, Coefficients c, const float* amounts, int numSamples) noexcept
{
    // Each section solved for its input: y = x + a (g (x - x1) + p h1)
    // gives x = (y - a (p h1 - g x1)) / (1 + a g); the second section first.
    auto x1 = state.deInput[0], h1 = state.deHighPass[0];
    auto u1 = state.deInput[1], h2 = state.deHighPass[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = amounts[i];
        const auto scale = 1.0f / (1.0f + a * c.gain);
        const auto y = samples[i];
        const auto u = (y - a * (c.pole * h2 - c.gain * u1)) * scale;
        h2 = c.gain * (u - u1) + c.pole * h2;
        u1 = u;
        const auto x = (u - a * (c.pole * h1 - c.gain * x1)) * scale;
        h1 = c.gain * (x - x1) + c.pole * h1;
        x1 = x;
        samples[i] = x;
    }

    state.deInput[0] = x1;
    state.deHighPass[0] = h1;
    state.deInput[1] = u1;
    state.deHighPass[1] = h2;
}

//==============================================================================
bool TapeEmphasis::hasVectorPairs() noexcept
{
    return VENDREL_SIMD_SSE2 != 0;
}

// Lane 0 holds the left channel, lane 1 the right; the upper lanes idle.
void TapeEmphasis::emphasisePair (float* left, float* right, ChannelState& leftState, ChannelState& rightState,
                                  Coefficients c, const float* amounts, int numSamples) noexcept
{
   #if VENDREL_SIMD_SSE2
    namespace vec = simd::native;
    using vec::add, vec::sub, vec::mul, vec::pair, vec::storePair;
    const auto gain = vec::broadcast (c.gain), pole = vec::broadcast (c.pole);
    auto x1 = pair (leftState.preInput[0], rightState.preInput[0]), h1 = pair (leftState.preHighPass[0], rightState.preHighPass[0]);
    auto u1 = pair (leftState.preInput[1], rightState.preInput[1]), h2 = pair (leftState.preHighPass[1], rightState.preHighPass[1]);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = vec::broadcast (amounts[i]);
        const auto x = pair (left[i], right[i]);
        h1 = add (mul (gain, sub (x, x1)), mul (pole, h1));
        x1 = x;
        const auto u = add (x, mul (a, h1));
        h2 = add (mul (gain, sub (u, u1)), mul (pole, h2));
        u1 = u;
        storePair (add (u, mul (a, h2)), left[i], right[i]);
    }

    storePair (x1, leftState.preInput[0], rightState.preInput[0]);
    storePair (h1, leftState.preHighPass[0], rightState.preHighPass[0]);
    storePair (u1, leftState.preInput[1], rightState.preInput[1]);
    storePair (h2, leftState.preHighPass[1], rightState.preHighPass[1]);
   #else
    emphasiseOne (left, leftState, c, amounts, numSamples);
    emphasiseOne (right, rightState, c, amounts, numSamples);
   #endif
}

void TapeEmphasis::deEmphasisePair (float* left, float* right, ChannelState& leftState, ChannelState& rightState,
                                    Coefficients c, const float* amounts, int numSamples) noexcept
{
   #if VENDREL_SIMD_SSE2
    namespace vec = simd::native;
    using vec::add, vec::sub, vec::mul, vec::pair, vec::storePair;
    const auto gain = vec::broadcast (c.gain), pole = vec::broadcast (c.pole), one = vec::broadcast (1.0f);
    auto x1 = pair (leftState.deInput[0], rightState.deInput[0]), h1 = pair (leftState.deHighPass[0], rightState.deHighPass[0]);
    auto u1 = pair (leftState.deInput[1], rightState.deInput[1]), h2 = pair (leftState.deHighPass[1], rightState.deHighPass[1]);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = vec::broadcast (amounts[i]);
        const auto scale = vec::div (one, add (one, mul (a, gain)));
        const auto y = pair (left[i], right[i]);
        const auto u = mul (sub (y, mul (a, sub (mul (pole, h2), mul (gain, u1)))), scale);
        h2 = add (mul (gain, sub (u, u1)), mul (pole, h2));
        u1 = u;
        const auto x = mul (sub (u, mul (a, sub (mul (pole, h1), mul (gain, x1)))), scale);
        h1 = add (mul (gain, sub (x, x1)), mul (pole, h1));
        x1 = x;
        storePair (x, left[i], right[i]);
    }

    storePair (x1, leftState.deInput[0], rightState.deInput[0]);
    storePair (h1, leftState.deHighPass[0], rightState.deHighPass[0]);
    storePair (u1, leftState.deInput[1], rightState.deInput[1]);
    storePair (h2, leftState.deHighPass[1], rightState.deHighPass[1]);
   #else
    deEmphasiseOne (left, leftState, c, amounts, numSamples);
    deEmphasiseOne (right, rightState, c, amounts, numSamples);
   #endif
}
