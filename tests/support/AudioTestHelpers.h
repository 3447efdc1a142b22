#pragma once

#include "core/processing/Processor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vendrel::test
{

/** The 48-bit linear congruential generator of POSIX drand48, written out
    here so that tests can predict a stage's random draws. */
struct Drand48
{
    std::uint64_t state;

    double next()
    {
        state = (state * 0x5DEECE66Dull + 0xBull) & ((std::uint64_t (1) << 48) - 1);
        return std::ldexp ((double) (state >> 16), -32);
    }

    void skip (int draws)
    {
        for (int i = 0; i < draws; ++i)
            next();
    }
};

/** Runs `stage` over `buffer` in consecutive blocks of at most `blockSize`
    samples, as the plug-in hands them over. */
inline void processInBlocks (bk::Processor& stage, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) length) };
        stage.process (block);
    }
}

/** The same for a stage that takes its settings with each block. */
template <typename Stage, typename Settings>
void processInBlocks (Stage& stage, const Settings& settings, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) length) };
        stage.process (block, settings);
    }
}

/** A buffer of `numSamples` zeros on `numChannels` channels. */
inline juce::AudioBuffer<float> silence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    return buffer;
}

/** Uniform noise in [-amplitude, amplitude], the same for a given seed. */
inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

/** The sample positions of one channel whose magnitude exceeds `threshold`. */
inline std::vector<int> samplesAbove (const juce::AudioBuffer<float>& buffer, int channel, float threshold)
{
    std::vector<int> positions;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > threshold)
            positions.push_back (i);

    return positions;
}

} // namespace vendrel::test
