#include "dsp/TapeProcessor.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.2831854820251465;   // 2 pi rounded to float

    juce::dsp::ProcessSpec toJuceSpec (const bk::ProcessSpec& spec) noexcept
    {
        return { spec.sampleRate, spec.maximumBlockSize, spec.numChannels };
    }

    double saturate (TapeStyle style, double x, double d) noexcept
    {
        switch (style)
        {
            case TapeStyle::B:
                return (1.0 - d) * x + d * (x > 0.0 ? std::tanh (std::pow (2.0 * x, 4.0)) : 0.0);

            case TapeStyle::C:
            {
                const auto t = 8.0 * d;
                const auto y = x * t;
                return std::tanh (y * y * y + 1.5 * y * y + y) / t;
            }

            case TapeStyle::D:
                return d * std::tanh (2.5 * x) * std::tanh (4.0 * x) + (1.0 - d) * x;

            case TapeStyle::A:
            default:
            {
                const auto t = 5.0 * d;
                const auto y = x * t;
                return std::tanh (y * y * y * y - y * y + y) / t;
            }
        }
    }
}

TapeProcessor::TapeProcessor (bk::AudioProcessorStateHolder& holder, const juce::String& processorId, const juce::String& processorName)
    : bk::Processor (holder, processorId, processorName),
      parameters (holder),
      randomState ((std::uint64_t) juce::Time::currentTimeMillis() & randomMask)
{
}

TapeProcessor::~TapeProcessor() = default;

void TapeProcessor::prepare (const bk::ProcessSpec& newSpec)
{
    spec = newSpec;
    const auto juceSpec = toJuceSpec (spec);
    const auto numChannels = (int) spec.numChannels;
    const auto maximumBlockSize = (int) spec.maximumBlockSize;

    wowLine.prepare (juceSpec);
    wowLine.setMaximumDelayInSamples ((int) (spec.sampleRate * 0.04));

    warbleSmoothers.prepare (spec);

    for (auto& phase : lfoPhase)
        phase = 0.0;

    smearState.assign ((size_t) numChannels, 0.0f);

    emphasisFilter.prepare (juceSpec);
    emphasisFilter.setMode (juce::dsp::LadderFilterMode::HPF12);   // does nothing when already set
    emphasisFilter.setCutoffFrequencyHz (2000.0f);
    emphasisFilter.setDrive (2.0f);
    emphasisFilter.setEnabled (true);

    emphasisBuffer.setSize (numChannels, maximumBlockSize);

    envelopeFollower.setAttackTime (2.0f);
    envelopeFollower.setReleaseTime (35.0f);
    envelopeFollower.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    envelopeFollower.prepare (juceSpec);

    envelopeBuffer.setSize (numChannels, maximumBlockSize);
    envelopeBuffer.clear();
}

double TapeProcessor::nextRandom() noexcept
{
    randomState = (randomState * 25214903917ull + 11ull) & randomMask;
    return (double) (randomState >> 16) * 0x1.0p-32;
}

double TapeProcessor::nextHiss (double fuzz, double envelope) noexcept
{
    const auto level = nextRandom() * fuzz * envelope * 68.0 - 80.0;
    return level > -100.0 ? std::pow (10.0, level * 0.05) : 0.0;
}

void TapeProcessor::process (bk::ProcessBlock<float>& block)
{
    parameters.update();

    const auto numChannels = block.numChannels;
    const auto numSamples = block.numSamples;

    const float drive = parameters.drive.modulatedNormalisedValue;
    const float warble = parameters.warble.modulatedNormalisedValue;
    const float smear = parameters.smear.modulatedNormalisedValue;
    const float fuzz = parameters.fuzz.modulatedNormalisedValue;
    const bool fuzzSmooth = parameters.fuzzSmooth.modulatedValue;
    const Style style = parameters.style.modulatedValue;
    const bool link = parameters.speed.link.modulatedValue;

    // Envelope of the input: presence in 0..1, full above about -42 dBFS.
    auto envelope = juce::dsp::AudioBlock<float> (envelopeBuffer).getSubsetChannelBlock (0, (size_t) numChannels)
                                                                 .getSubBlock (0, (size_t) numSamples);
    envelope.copyFrom (block.block);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = envelope.getChannelPointer ((size_t) channel);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::min (1.0f, std::abs (samples[i]) * 128.0f);
    }

    envelopeFollower.process (juce::dsp::ProcessContextReplacing<float> (envelope));

    // Treble emphasis, added in proportion to Drive and Smear.
    if (style != Style::A)
    {
        auto emphasis = juce::dsp::AudioBlock<float> (emphasisBuffer).getSubsetChannelBlock (0, (size_t) numChannels)
                                                                     .getSubBlock (0, (size_t) numSamples);
        emphasis.copyFrom (block.block);
        emphasisFilter.process (juce::dsp::ProcessContextReplacing<float> (emphasis));

        const auto gain = std::min (1.0f, 2.0f * drive) + smear;
        block.block.addProductOf (emphasis, gain);
    }

    if (link)
        lfoPhase[0] = lfoPhase[1].load();

    const auto sampleRate = spec.sampleRate;
    const auto d = (double) std::max (1.0e-9f, drive);
    const auto smearPole = (float) std::sqrt (0.999 * (double) smear);
    const auto maximumDelay = (float) wowLine.getMaximumDelayInSamples();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Warble oscillator, advanced once per block with a random jitter.
        const float speed = parameters.speed.forChannel (channel).modulatedNormalisedValue;
        const auto u = (float) nextRandom();
        const auto jitter = std::pow (u, 8.0f);
        const size_t k = channel == 0 ? 0 : 1;

        auto phase = lfoPhase[k].load() + jitter * ((double) numSamples / sampleRate) * speed * 8.0;

        while (phase >= 1.0)
            phase -= 1.0;

        warbleSmoothers.setTarget (channel, (float) ((std::sin (phase * twoPi) * 0.5 + 0.5) * warble));
        lfoPhase[k] = phase;

        auto* samples = block.block.getChannelPointer ((size_t) channel);
        const auto* envelopeSamples = envelope.getChannelPointer ((size_t) channel);

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = samples[i];

            if (noiseEnabled && style != Style::C)
                x += nextHiss (fuzz, fuzzSmooth ? envelopeSamples[i] : 1.0f);

            const auto s = (float) saturate (style, (double) x, d);

            const auto y = smearPole * (smearState[(size_t) channel] - s) + s;
            smearState[(size_t) channel] = y;

            const auto w = warbleSmoothers.next (channel);
            const auto delay = juce::jlimit (0.0f, maximumDelay, (maximumDelay - 2.0f) * w + 1.0f);

            auto out = wowLine.popSample (channel, delay);
            wowLine.pushSample (channel, y);

            if (noiseEnabled && style == Style::C)
                out += std::abs (nextHiss (fuzz, fuzzSmooth ? envelopeSamples[i] : 1.0f));

            samples[i] = out;
        }
    }
}

size_t TapeProcessor::getAllocatedBytes() const noexcept
{
    const auto lineSamples = (size_t) (wowLine.getMaximumDelayInSamples() + 1) * spec.numChannels;
    const auto scratchSamples = (size_t) (emphasisBuffer.getNumChannels() * emphasisBuffer.getNumSamples()
                                          + envelopeBuffer.getNumChannels() * envelopeBuffer.getNumSamples());
    return (lineSamples + scratchSamples) * sizeof (float) + smearState.size() * sizeof (float);
}
