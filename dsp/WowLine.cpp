#include "dsp/WowLine.h"

#include <cmath>

void WowLine::prepare (double rate, int channels, int maximumBlockSize)
{
    sampleRate = rate;
    numChannels = channels;
    blockCapacity = maximumBlockSize;

    lineLength = std::max (4, (int) (sampleRate * 0.04) + 1);
    auto ringSize = 8;
    while (ringSize < lineLength + 2)
        ringSize *= 2;

    ring.assign ((size_t) (ringSize * numChannels), 0.0f);
    ringMask = ringSize - 1;
    depths.assign ((size_t) numChannels * (size_t) maximumBlockSize, 0.0f);
    moving.assign ((size_t) numChannels, 0);
    tickSamples = std::max (1, (int) std::lround (tickSeconds * sampleRate));

    smoothers.resize ((size_t) numChannels);
    for (auto& smoother : smoothers)
        smoother.reset (sampleRate, 0.05);
}

void WowLine::reset (std::uint64_t seed) noexcept
{
    random.seed (seed);
    phases = {};
    samplesUntilTick = 0;
    writePosition = 0;
    std::fill (ring.begin(), ring.end(), 0.0f);
}

float WowLine::aim (int channel, float warble) const noexcept
{
    constexpr double twoPi = 6.2831854820251465;   // 2 pi rounded to float
    const auto phase = phases[channel == 0 ? 0 : 1];
    return (float) ((std::sin (phase * twoPi) * 0.5 + 0.5) * warble);
}

void WowLine::settle (float warble) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        smoothers[(size_t) channel].setCurrentAndTargetValue (aim (channel, warble));
}

void WowLine::tick (float warble, const float* speeds, bool link) noexcept
{
    if (link)
        phases[0] = phases[1];

    const auto seconds = (double) tickSamples / sampleRate;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto jitter = std::pow ((float) random.next(), 8.0f);
        auto& phase = phases[channel == 0 ? 0 : 1];
        phase += jitter * seconds * speeds[channel] * 8.0;

        while (phase >= 1.0)
            phase -= 1.0;

        const auto target = aim (channel, warble);
        auto& smoother = smoothers[(size_t) channel];

        if (target != smoother.getTargetValue())
            smoother.setTargetValue (target);
    }
}

void WowLine::modulate (int numSamples, float warble, const float* speeds, bool link) noexcept
{
    std::fill (moving.begin(), moving.end(), (unsigned char) 0);

    for (int start = 0; start < numSamples;)
    {
        if (samplesUntilTick <= 0)
        {
            tick (warble, speeds, link);
            samplesUntilTick = tickSamples;
        }

        const auto run = std::min (numSamples - start, samplesUntilTick);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& smoother = smoothers[(size_t) channel];
            auto* depth = depths.data() + (size_t) channel * (size_t) blockCapacity + start;

            if (smoother.isSmoothing())
            {
                for (int i = 0; i < run; ++i)
                    depth[i] = smoother.getNextValue();

                moving[(size_t) channel] = 1;
            }
            else
            {
                const auto value = smoother.getTargetValue();
                std::fill (depth, depth + run, value);
                moving[(size_t) channel] |= (unsigned char) (value != 0.0f);
            }
        }

        samplesUntilTick -= run;
        start += run;
    }
}

void WowLine::process (int channel, float* samples, int numSamples) noexcept
{
    auto* line = ring.data() + (size_t) channel * (size_t) (ringMask + 1);
    const auto mask = (std::uint32_t) ringMask;
    auto position = writePosition;

    if (! moving[(size_t) channel])
    {
        // Depth 0 all block long: exactly one sample of delay.
        for (int i = 0; i < numSamples; ++i, ++position)
        {
            const auto in = samples[i];
            samples[i] = line[(position - 1) & mask];
            line[position & mask] = in;
        }

        return;
    }

    const auto* depth = depths.data() + (size_t) channel * (size_t) blockCapacity;
    const auto maximumDelay = (float) getMaximumDelaySamples();
    const auto length = (std::uint32_t) lineLength;

    for (int i = 0; i < numSamples; ++i, ++position)
    {
        // Third-order Lagrange read at a delay of d samples, taken as a
        // whole part and a fraction in [1, 2): the taps lie 0 to 3 samples
        // beyond the whole part. Tap 0 is the position about to be written,
        // which still holds the sample of `length` ago.
        const auto delay = juce::jlimit (0.0f, maximumDelay, (maximumDelay - 2.0f) * depth[i] + 1.0f);
        auto whole = (std::uint32_t) (int) delay;
        auto fraction = delay - (float) (int) whole;

        if (whole >= 1)
        {
            fraction += 1.0f;
            --whole;
        }

        const auto tap = [&] (std::uint32_t offset) { return line[(position - offset) & mask]; };
        const auto value1 = tap (whole == 0 ? length : whole);
        const auto value2 = tap (whole + 1), value3 = tap (whole + 2), value4 = tap (whole + 3);

        const auto d1 = fraction - 1.f, d2 = fraction - 2.f, d3 = fraction - 3.f;
        const auto c1 = -d1 * d2 * d3 / 6.f;
        const auto c2 = d2 * d3 * 0.5f;
        const auto c3 = -d1 * d3 * 0.5f;
        const auto c4 = d1 * d2 / 6.f;

        const auto in = samples[i];
        samples[i] = value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4);
        line[position & mask] = in;
    }
}
