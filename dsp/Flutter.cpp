#include "dsp/Flutter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925;

std::uint64_t splitMix (std::uint64_t x) noexcept
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}
} // namespace

double Flutter::nextBipolar (std::uint64_t& state) noexcept
{
    state = splitMix (state);
    return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

void Flutter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    tickSamples = std::max (1, (int) std::lround (tickSeconds * sampleRate));
    driftStep = tickSamples / (driftSeconds * sampleRate);
    linkStep = (float) (1.0 / std::max (1.0, linkSeconds * sampleRate));

    // A partial's offset is its speed deviation over its angular rate.
    maximumOffset = 0.0;
    for (int p = 0; p < numPartials; ++p)
        maximumOffset += fullDepthDeviation * partialWeights[(size_t) p] * (1.0 + amplitudeDrift)
                         * sampleRate / (twoPi * partialHz[(size_t) p] * (1.0 - rateDrift));

    voices.assign ((size_t) std::max (1, numChannels), {});
    reset (0);
}

void Flutter::startVoice (Voice& voice, std::uint64_t seed) noexcept
{
    voice.random = splitMix (seed);
    voice.driftPosition = 0.0;

    for (auto& partial : voice.partials)
    {
        const auto phase = 3.14159265358979323846 * nextBipolar (voice.random);
        partial.re = std::cos (phase);
        partial.im = std::sin (phase);
        partial.size = partial.sizeStep = 0.0;
        partial.amplitudeFrom = nextBipolar (voice.random);
        partial.amplitudeTo = nextBipolar (voice.random);
        partial.rateFrom = nextBipolar (voice.random);
        partial.rateTo = nextBipolar (voice.random);
    }
}

void Flutter::reset (std::uint64_t seed) noexcept
{
    for (size_t channel = 0; channel < voices.size(); ++channel)
        startVoice (voices[channel], seed * 0x100000001b3ull + channel);

    tickRemaining = 0;
    justReset = true;
}

void Flutter::tick (Voice& voice, float depth) noexcept
{
    voice.driftPosition += driftStep;
    const auto redraw = voice.driftPosition >= 1.0;
    if (redraw)
        voice.driftPosition -= 1.0;

    const auto blend = 0.5 - 0.5 * std::cos (3.14159265358979323846 * voice.driftPosition);

    for (size_t p = 0; p < voice.partials.size(); ++p)
    {
        auto& partial = voice.partials[p];

        if (redraw)
        {
            partial.amplitudeFrom = partial.amplitudeTo;
            partial.amplitudeTo = nextBipolar (voice.random);
            partial.rateFrom = partial.rateTo;
            partial.rateTo = nextBipolar (voice.random);
        }

        const auto amplitude = 1.0 + amplitudeDrift * (partial.amplitudeFrom + blend * (partial.amplitudeTo - partial.amplitudeFrom));
        const auto rate = 1.0 + rateDrift * (partial.rateFrom + blend * (partial.rateTo - partial.rateFrom));
        const auto omega = twoPi * partialHz[p] * rate / sampleRate;

        partial.rotationRe = std::cos (omega);
        partial.rotationIm = std::sin (omega);

        // Keep the phasor on the unit circle against rounding.
        const auto magnitude = std::sqrt (partial.re * partial.re + partial.im * partial.im);
        partial.re /= magnitude;
        partial.im /= magnitude;

        const auto size = (double) depth * fullDepthDeviation * partialWeights[p] * amplitude / omega;
        partial.sizeStep = (size - partial.size) / tickSamples;
    }
}

void Flutter::process (float* const* offsets, int numChannels, int numSamples, float depth, bool linked) noexcept VENDREL_NONBLOCKING
{
    depth = std::clamp (depth, 0.0f, 1.0f);
    const auto voiced = std::min (numChannels, (int) voices.size());

    // Linking glides the other channels onto channel 0 over linkSamples;
    // while linked they are kept as copies of it, so that unlinking starts
    // them where channel 0 is and they drift apart from there.
    if (justReset)
        linkMix = linked ? 1.0f : 0.0f;
    justReset = false;

    const auto gliding = linked && linkMix < 1.0f;
    if (! linked)
        linkMix = 0.0f;
    const auto computed = linked && ! gliding ? std::min (1, voiced) : voiced;

    auto done = 0;
    while (done < numSamples)
    {
        if (tickRemaining == 0)
        {
            for (int channel = 0; channel < computed; ++channel)
                tick (voices[(size_t) channel], depth);
            tickRemaining = tickSamples;
        }

        const auto count = std::min (numSamples - done, tickRemaining);

        for (int channel = 0; channel < computed; ++channel)
        {
            auto& voice = voices[(size_t) channel];
            auto* out = offsets[channel] + done;

            for (int i = 0; i < count; ++i)
            {
                auto sum = 0.0;
                for (auto& partial : voice.partials)
                {
                    partial.size += partial.sizeStep;
                    const auto re = partial.re * partial.rotationRe - partial.im * partial.rotationIm;
                    partial.im = partial.re * partial.rotationIm + partial.im * partial.rotationRe;
                    partial.re = re;
                    sum += partial.size * partial.im;
                }
                out[i] = (float) sum;
            }
        }

        done += count;
        tickRemaining -= count;
    }

    if (gliding)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            linkMix = std::min (1.0f, linkMix + linkStep);
            for (int channel = 1; channel < voiced; ++channel)
                offsets[channel][i] += linkMix * (offsets[0][i] - offsets[channel][i]);
        }
    }

    if (linked && linkMix == 1.0f)
        for (int channel = 1; channel < voiced; ++channel)
        {
            voices[(size_t) channel].partials = voices[0].partials;
            voices[(size_t) channel].driftPosition = voices[0].driftPosition;
        }

    for (int channel = std::max (1, computed); channel < numChannels; ++channel)
        std::copy (offsets[0], offsets[0] + numSamples, offsets[channel]);
}
