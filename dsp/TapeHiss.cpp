#include "dsp/TapeHiss.h"

#include "dsp/TapeMath.h"

#include <juce_dsp/juce_dsp.h>

void TapeHiss::prepare (double sampleRate, int numChannels, int maximumBlockSize)
{
    isa = simd::isaForThisProcessor();

    // The coefficients of juce::dsp::BallisticsFilter<float> for peak levels.
    const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    attack = (float) std::exp (expFactor / 2.0);
    release = (float) std::exp (expFactor / 35.0);
    levels.assign ((size_t) numChannels, 0.0f);
    randoms.assign ((size_t) numChannels, {});
    envelopes.assign ((size_t) numChannels * (size_t) maximumBlockSize, 0.0f);
    blockCapacity = maximumBlockSize;
}

void TapeHiss::reset (std::uint64_t seed) noexcept
{
    setRandomState (seed);
    std::fill (levels.begin(), levels.end(), 0.0f);
}

void TapeHiss::setRandomState (std::uint64_t state) noexcept
{
    for (size_t channel = 0; channel < randoms.size(); ++channel)
        randoms[channel].seed (channelStateFor (state, (int) channel));
}

std::uint64_t TapeHiss::channelStateFor (std::uint64_t state, int channel) noexcept
{
    // Channel 0 keeps the state itself; the others start far apart in the sequence space.
    return channel == 0 ? state : state ^ ((std::uint64_t) channel * 0x9E3779B97F4A7C15ull);
}

void TapeHiss::follow (int channel, const float* input, int numSamples) noexcept
{
    auto* samples = envelopes.data() + (size_t) channel * (size_t) blockCapacity;
    auto level = levels[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = std::min (1.0f, std::abs (input[i]) * 128.0f);
        level = x + (x > level ? attack : release) * (level - x);
        samples[i] = level;
    }

   #if JUCE_DSP_ENABLE_SNAP_TO_ZERO
    juce::dsp::util::snapToZero (level);
   #endif

    levels[(size_t) channel] = level;
}

void TapeHiss::make (int channel, const float* fuzz, bool followInput, double* hiss, int numSamples) noexcept
{
    // 10^(level / 20) as exp(level / 20 * ln 10).
    constexpr double decibelsToExponent = 0.05 * 2.302585092994045684;
    const auto* envelope = envelopes.data() + (size_t) channel * (size_t) blockCapacity;
    auto& random = randoms[(size_t) channel];

    simd::run (isa, [&]
    {
        // The draws in order, then the decibels to gains in a loop that vectorises.
        if (followInput)
            for (int i = 0; i < numSamples; ++i)
                hiss[i] = random.next() * (double) fuzz[i] * (double) envelope[i] * 68.0 - 80.0;
        else
            for (int i = 0; i < numSamples; ++i)
                hiss[i] = random.next() * (double) fuzz[i] * 68.0 - 80.0;

        // Draws, Fuzz and envelope are never negative, so the level never falls
        // below -80 dB.
        for (int i = 0; i < numSamples; ++i)
            hiss[i] = tape_math::fastExp (hiss[i] * decibelsToExponent);
    });
}
