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

    // The depth moves the delay by L - 2 samples per unit.
    const auto span = (double) std::max (1, getMaximumDelaySamples() - 2);
    TapeTransport::Limits limits;
    limits.longer = (1.0 - 1.0 / maximumReadSpeed) / span;
    limits.shorter = (maximumReadSpeed - 1.0) / span;
    limits.acceleration = limits.longer / std::max (1.0, readAccelerationSeconds * sampleRate);

    depthFollowers.resize ((size_t) numChannels);

    for (auto& follower : depthFollowers)
    {
        follower.setRampLength (sampleRate, 0.05);
        follower.setLimits (limits);
        follower.jumpTo (follower.getTarget());
    }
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
        depthFollowers[(size_t) channel].jumpTo (aim (channel, warble));
}

void WowLine::tick (float warble, const float* speeds, bool link) noexcept
{
    const auto seconds = (double) tickSamples / sampleRate;

    // Every channel draws its u, linked or not, so that the draws of the
    // free channels never depend on the link. Channel 0 moves its own phase,
    // the others the second one. Linked, one tape moves them all: the second
    // phase with the last channel's draw (channel 0's when it is alone), and
    // channel 0 follows it.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto jitter = std::pow ((float) random.next(), 8.0f);
        const auto shared = channel != 0 || (link && numChannels == 1);

        if (link && channel + 1 < numChannels)
            continue;

        auto& phase = phases[shared ? 1 : 0];
        phase += jitter * seconds * speeds[channel] * 8.0;

        while (phase >= 1.0)
            phase -= 1.0;
    }

    if (link)
        phases[0] = phases[1];

    for (int channel = 0; channel < numChannels; ++channel)
        depthFollowers[(size_t) channel].setTarget (aim (channel, warble));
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
            auto& follower = depthFollowers[(size_t) channel];
            auto* depth = depths.data() + (size_t) channel * (size_t) blockCapacity + start;

            // The depth follows its ramp at the read speeds the tape allows:
            // a step of Warble glides instead of diving.
            moving[(size_t) channel] |= (unsigned char) (! follower.isAtRest() || follower.getTarget() != 0.0f);
            follower.fill (depth, run);
        }

        samplesUntilTick -= run;
        start += run;
    }
}

void WowLine::advanceOscillator (int numSamples, float warble, const float* speeds, bool link) noexcept
{
    // As modulate, with the depths kept nowhere: only the ramps' and the
    // heads' state moves on.
    for (int start = 0; start < numSamples;)
    {
        if (samplesUntilTick <= 0)
        {
            tick (warble, speeds, link);
            samplesUntilTick = tickSamples;
        }

        const auto run = std::min (numSamples - start, samplesUntilTick);

        for (auto& follower : depthFollowers)
            follower.advance (run);

        samplesUntilTick -= run;
        start += run;
    }
}

void WowLine::process (int channel, float* samples, int numSamples) noexcept
{
    const auto same = [] (float x, int) { return x; };
    processWith (channel, samples, numSamples, same, same);
}
