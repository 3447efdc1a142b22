#include "dsp/LoopFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Adding and taking away this flushes a state smaller than about 1e-25 to
    zero, so that a decaying filter never computes on subnormal numbers. */
constexpr float denormalGuard = 1.0e-18f;

inline float flushed (float x) noexcept
{
    x += denormalGuard;
    return x - denormalGuard;
}
} // namespace

/** The guard leaves a decaying filter stuck on a few of its steps (around
    1e-23) rather than at zero; between blocks such a remainder is cleared. */
LoopFilter::ChannelState LoopFilter::settled (ChannelState state) noexcept
{
    constexpr auto inaudible = 1.0e-20f;
    if (std::abs (state.s1) < inaudible && std::abs (state.s2) < inaudible)
        return {};
    return state;
}

void LoopFilter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    glideCoefficient = 1.0 - std::exp (-1.0 / (glideSeconds * sampleRate));
    fadeStep = (float) (1.0 / std::max (1.0, fadeSeconds * sampleRate));

    low.offHz = lowCutOffHz;
    low.minimumHz = lowCutOffHz;
    low.maximumHz = lowCutMaximumHz;
    high.offHz = highCutOffHz;
    high.minimumHz = highCutMinimumHz;
    high.maximumHz = highCutOffHz;

    for (auto* section : { &low, &high })
    {
        section->states.assign ((size_t) std::max (0, numChannels), {});
        if (section->targetHz == 0.0)
            section->targetHz = section->offHz;
    }

    reset();
}

void LoopFilter::reset() noexcept
{
    for (auto* section : { &low, &high })
    {
        section->currentHz = section->targetHz;
        section->mix = section->targetHz == section->offHz ? 0.0f : 1.0f;
        std::fill (section->states.begin(), section->states.end(), ChannelState {});
        updateCoefficients (*section);
    }
}

void LoopFilter::setCutoffs (float lowCutHz, float highCutHz) noexcept
{
    low.targetHz = std::clamp ((double) lowCutHz, low.minimumHz, low.maximumHz);
    high.targetHz = std::clamp ((double) highCutHz, high.minimumHz, high.maximumHz);
}

bool LoopFilter::isBypassed() const noexcept
{
    return low.isIdle() && high.isIdle();
}

double LoopFilter::gFor (double hz) const noexcept
{
    // Keep the cutoff below Nyquist at low rates (a 20 kHz high cut at 22.05 kHz).
    return std::tan (3.14159265358979323846 * std::min (hz, 0.45 * sampleRate) / sampleRate);
}

void LoopFilter::updateCoefficients (Section& section) const noexcept
{
    setG (section, (float) gFor (section.currentHz));
}

void LoopFilter::setG (Section& section, float g) noexcept
{
    const auto a1 = 1.0f / (1.0f + g * (g + section.k));
    section.g = g;
    section.a1 = a1;
    section.a2 = g * a1;
    section.a3 = g * g * a1;
}

void LoopFilter::glide (Section& section, int numSamples) noexcept
{
    if (section.currentHz == section.targetHz)
        return;

    const auto current = std::log (section.currentHz), target = std::log (section.targetHz);
    const auto next = target + (current - target) * std::pow (1.0 - glideCoefficient, numSamples);
    section.currentHz = std::abs (target - next) < 1.0e-4 ? section.targetHz : std::exp (next);
}

template <bool highPass>
void LoopFilter::processSection (Section& section, float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto channelCount = std::min ((size_t) numChannels, section.states.size());

    if (section.isIdle())
        return;

    // The steady case: no glide, no fade; one channel after the other.
    if (section.mix == 1.0f && section.currentHz == section.targetHz)
    {
        const auto k = section.k, a1 = section.a1, a2 = section.a2, a3 = section.a3;

        for (size_t channel = 0; channel < channelCount; ++channel)
        {
            auto* samples = channels[channel];
            auto [s1, s2] = section.states[channel];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = samples[i];
                const auto v3 = x - s2;
                const auto v1 = a1 * s1 + a2 * v3;
                const auto v2 = s2 + a2 * s1 + a3 * v3;
                s1 = flushed (2.0f * v1 - s1);
                s2 = flushed (2.0f * v2 - s2);
                samples[i] = highPass ? x - k * v1 - v2 : v2;
            }

            section.states[channel] = settled ({ s1, s2 });
        }
        return;
    }

    // Gliding or fading: the cutoff's path is computed every controlSamples
    // samples and the filter's g moves in a straight line in between.
    const auto wantsOn = section.targetHz != section.offHz;

    for (int start = 0; start < numSamples; start += controlSamples)
    {
        const auto count = std::min (controlSamples, numSamples - start);
        const auto gFrom = section.g;
        glide (section, count);
        const auto gTo = (float) gFor (section.currentHz);
        const auto gStep = (gTo - gFrom) / (float) count;
        const auto fadesOut = ! wantsOn && section.currentHz == section.offHz;

        for (int i = start; i < start + count; ++i)
        {
            const auto wasSkipped = section.mix == 0.0f;

            // A filter switched on fades in as its cutoff leaves off; one
            // switched off fades out once its cutoff is back at off.
            if (wantsOn && section.mix < 1.0f)
                section.mix = std::min (1.0f, section.mix + fadeStep);
            else if (fadesOut && section.mix > 0.0f)
                section.mix = std::max (0.0f, section.mix - fadeStep);

            setG (section, i + 1 == start + count ? gTo : gFrom + gStep * (float) (i + 1 - start));

            if (section.mix == 0.0f)
                continue;

            const auto k = section.k, a1 = section.a1, a2 = section.a2, a3 = section.a3;

            for (size_t channel = 0; channel < channelCount; ++channel)
            {
                auto& state = section.states[channel];
                const auto x = channels[channel][i];

                // A low-pass coming in starts as if it had been running on this
                // sample (its output then equals its input); a high-pass starts empty.
                if (wasSkipped)
                    state = highPass ? ChannelState {} : ChannelState { 0.0f, x };

                const auto v3 = x - state.s2;
                const auto v1 = a1 * state.s1 + a2 * v3;
                const auto v2 = state.s2 + a2 * state.s1 + a3 * v3;
                state.s1 = flushed (2.0f * v1 - state.s1);
                state.s2 = flushed (2.0f * v2 - state.s2);
                const auto y = highPass ? x - k * v1 - v2 : v2;
                channels[channel][i] = x + section.mix * (y - x);
            }
        }
    }

    // The end of a glide lands on the exact coefficients of its target.
    if (section.currentHz == section.targetHz)
        updateCoefficients (section);

    for (auto& state : section.states)
        state = settled (state);
}

void LoopFilter::process (float* const* channels, int numChannels, int numSamples) noexcept VENDREL_NONBLOCKING
{
    processSection<true> (low, channels, numChannels, numSamples);
    processSection<false> (high, channels, numChannels, numSamples);
}
