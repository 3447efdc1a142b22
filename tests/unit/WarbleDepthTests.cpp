#include "dsp/WarbleDepth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// The wow line's limits and ramp at 48 kHz: the depth moves the delay by
// 1918 samples per unit, read speeds within five semitones, 20 ms to reach them.
constexpr double rate = 48000.0, rampSeconds = 0.05, span = 1918.0, readSpeed = 1.3348398541700344;

TapeTransport::Limits limits()
{
    TapeTransport::Limits result;
    result.longer = (1.0 - 1.0 / readSpeed) / span;
    result.shorter = (readSpeed - 1.0) / span;
    result.acceleration = result.longer / (0.02 * rate);
    return result;
}

struct Aim
{
    int sample;
    float target;
};

// Aims as the oscillator's ticks give them, at samples that fall inside
// host blocks: the wobble's tiny steps, up and down, each ramp ending at
// rest on its aim before the next (2400 samples); a new aim for a depth at
// rest; a step too fast for the tape (the transport engages) and a new aim
// while it glides; a ramp that starts where the glide lets go.
const std::vector<Aim> aims {
    { 0, 0.0101f },     { 2600, 0.01003f }, { 5003, 0.01003f }, { 5100, 0.0102f },
    { 7700, 0.5f },     { 8100, 0.3f },     { 9000, 0.31f },     { 12000, 0.0f },
    { 14500, 0.0002f }, { 14501, 0.0003f },
};
constexpr int totalSamples = 18000;

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

WarbleDepth makeDepth()
{
    WarbleDepth depth;
    depth.setRampLength (rate, rampSeconds);
    depth.setLimits (limits());
    depth.jumpTo (0.01f);
    return depth;
}

/** The depth sample by sample: JUCE's linear ramp and the transport's next. */
std::vector<float> sampleBySample (bool& engagedSomewhere)
{
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
    ramp.reset (rate, rampSeconds);
    ramp.setCurrentAndTargetValue (0.01f);
    TapeTransport transport;
    transport.setLimits (limits());
    transport.jumpTo (0.01f);

    std::vector<float> depths ((size_t) totalSamples);
    auto next = aims.begin();

    for (int i = 0; i < totalSamples; ++i)
    {
        for (; next != aims.end() && next->sample == i; ++next)
            ramp.setTargetValue (next->target);

        depths[(size_t) i] = (float) transport.next ((double) ramp.getNextValue());
        engagedSomewhere |= transport.isEngaged();
    }

    return depths;
}

} // namespace

TEST (WarbleDepthUnit, BlocksOfEverySizeGiveTheDepthsOfSampleBySample)
{
    bool engagedSomewhere = false;
    const auto expected = sampleBySample (engagedSomewhere);
    ASSERT_TRUE (engagedSomewhere) << "the aims should make the transport glide somewhere";
    ASSERT_EQ (bitsOf (expected.back()), bitsOf (0.0003f)) << "the depth should end at rest on the last aim";

    std::vector<float> block;

    for (int blockSize = 1; blockSize <= 8192; ++blockSize)
    {
        // One depth writes every block; the other skips every other block
        // with advance, and the blocks it writes show the state it kept.
        auto filled = makeDepth(), skipping = makeDepth();
        block.resize ((size_t) blockSize);
        auto next = aims.begin();
        int blockIndex = 0;

        for (int start = 0; start < totalSamples; start += blockSize, ++blockIndex)
        {
            const auto end = std::min (totalSamples, start + blockSize);

            // A block runs from aim to aim, as the wow line's runs do between ticks.
            for (int runStart = start; runStart < end;)
            {
                for (; next != aims.end() && next->sample == runStart; ++next)
                {
                    filled.setTarget (next->target);
                    skipping.setTarget (next->target);
                }

                const auto runEnd = next != aims.end() ? std::min (end, next->sample) : end;
                const auto length = runEnd - runStart;

                filled.fill (block.data(), length);

                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (bitsOf (block[(size_t) i]), bitsOf (expected[(size_t) (runStart + i)]))
                        << "block size " << blockSize << ", sample " << runStart + i;

                if (blockIndex % 2 == 0)
                {
                    skipping.advance (length);
                }
                else
                {
                    skipping.fill (block.data(), length);

                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (bitsOf (block[(size_t) i]), bitsOf (expected[(size_t) (runStart + i)]))
                            << "after advance, block size " << blockSize << ", sample " << runStart + i;
                }

                runStart = runEnd;
            }
        }

        ASSERT_TRUE (filled.isAtRest()) << "block size " << blockSize;
        ASSERT_TRUE (skipping.isAtRest()) << "block size " << blockSize;
    }
}
