#include "dsp/TapeEmphasis.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// SSE2 is the x86-64 baseline; other targets take the one-channel code.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define VENDREL_EMPHASIS_SSE2 1
#else
 #define VENDREL_EMPHASIS_SSE2 0
#endif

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
    auto channel = 0;

    for (; channel + 1 < numChannels; channel += 2)
        emphasisePair (channels[channel], channels[channel + 1], states[(size_t) channel], states[(size_t) channel + 1],
                       coefficients, amounts, numSamples);

    for (; channel < numChannels; ++channel)
        emphasiseOne (channels[channel], states[(size_t) channel], coefficients, amounts, numSamples);
}

void TapeEmphasis::deEmphasise (float* const* channels, int numChannels, int numSamples, const float* amounts) noexcept
{
    auto channel = 0;

    for (; channel + 1 < numChannels; channel += 2)
        deEmphasisePair (channels[channel], channels[channel + 1], states[(size_t) channel], states[(size_t) channel + 1],
                         coefficients, amounts, numSamples);

    for (; channel < numChannels; ++channel)
        deEmphasiseOne (channels[channel], states[(size_t) channel], coefficients, amounts, numSamples);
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
#if VENDREL_EMPHASIS_SSE2
namespace
{
    // Lane 0 holds the left channel, lane 1 the right; the upper lanes idle.
    inline __m128 pair (float a, float b) noexcept { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }

    inline void store (__m128 v, float& a, float& b) noexcept
    {
        a = _mm_cvtss_f32 (v);
        b = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }
}
#endif

bool TapeEmphasis::hasVectorPairs() noexcept
{
    return VENDREL_EMPHASIS_SSE2 != 0;
}

void TapeEmphasis::emphasisePair (float* left, float* right, ChannelState& leftState, ChannelState& rightState,
                                  Coefficients c, const float* amounts, int numSamples) noexcept
{
   #if VENDREL_EMPHASIS_SSE2
    const auto gain = _mm_set1_ps (c.gain), pole = _mm_set1_ps (c.pole);
    auto x1 = pair (leftState.preInput[0], rightState.preInput[0]), h1 = pair (leftState.preHighPass[0], rightState.preHighPass[0]);
    auto u1 = pair (leftState.preInput[1], rightState.preInput[1]), h2 = pair (leftState.preHighPass[1], rightState.preHighPass[1]);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = _mm_set1_ps (amounts[i]);
        const auto x = pair (left[i], right[i]);
        h1 = _mm_add_ps (_mm_mul_ps (gain, _mm_sub_ps (x, x1)), _mm_mul_ps (pole, h1));
        x1 = x;
        const auto u = _mm_add_ps (x, _mm_mul_ps (a, h1));
        h2 = _mm_add_ps (_mm_mul_ps (gain, _mm_sub_ps (u, u1)), _mm_mul_ps (pole, h2));
        u1 = u;
        store (_mm_add_ps (u, _mm_mul_ps (a, h2)), left[i], right[i]);
    }

    store (x1, leftState.preInput[0], rightState.preInput[0]);
    store (h1, leftState.preHighPass[0], rightState.preHighPass[0]);
    store (u1, leftState.preInput[1], rightState.preInput[1]);
    store (h2, leftState.preHighPass[1], rightState.preHighPass[1]);
   #else
    emphasiseOne (left, leftState, c, amounts, numSamples);
    emphasiseOne (right, rightState, c, amounts, numSamples);
   #endif
}

void TapeEmphasis::deEmphasisePair (float* left, float* right, ChannelState& leftState, ChannelState& rightState,
                                    Coefficients c, const float* amounts, int numSamples) noexcept
{
   #if VENDREL_EMPHASIS_SSE2
    const auto gain = _mm_set1_ps (c.gain), pole = _mm_set1_ps (c.pole), one = _mm_set1_ps (1.0f);
    auto x1 = pair (leftState.deInput[0], rightState.deInput[0]), h1 = pair (leftState.deHighPass[0], rightState.deHighPass[0]);
    auto u1 = pair (leftState.deInput[1], rightState.deInput[1]), h2 = pair (leftState.deHighPass[1], rightState.deHighPass[1]);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = _mm_set1_ps (amounts[i]);
        const auto scale = _mm_div_ps (one, _mm_add_ps (one, _mm_mul_ps (a, gain)));
        const auto y = pair (left[i], right[i]);
        const auto u = _mm_mul_ps (_mm_sub_ps (y, _mm_mul_ps (a, _mm_sub_ps (_mm_mul_ps (pole, h2), _mm_mul_ps (gain, u1)))), scale);
        h2 = _mm_add_ps (_mm_mul_ps (gain, _mm_sub_ps (u, u1)), _mm_mul_ps (pole, h2));
        u1 = u;
        const auto x = _mm_mul_ps (_mm_sub_ps (u, _mm_mul_ps (a, _mm_sub_ps (_mm_mul_ps (pole, h1), _mm_mul_ps (gain, x1)))), scale);
        h1 = _mm_add_ps (_mm_mul_ps (gain, _mm_sub_ps (x, x1)), _mm_mul_ps (pole, h1));
        x1 = x;
        store (x, left[i], right[i]);
    }

    store (x1, leftState.deInput[0], rightState.deInput[0]);
    store (h1, leftState.deHighPass[0], rightState.deHighPass[0]);
    store (u1, leftState.deInput[1], rightState.deInput[1]);
    store (h2, leftState.deHighPass[1], rightState.deHighPass[1]);
   #else
    deEmphasiseOne (left, leftState, c, amounts, numSamples);
    deEmphasiseOne (right, rightState, c, amounts, numSamples);
   #endif
}
