#include "dsp/TapeProcessor.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.2831854820251465;   // 2 pi rounded to float

    juce::dsp::ProcessSpec toJuceSpec (const bk::ProcessSpec& spec) noexcept
    {
        return { spec.sampleRate, spec.maximumBlockSize, spec.numChannels };
    }

    // 10^(level / 20) as exp(level / 20 * ln 10): within a few ulps of pow's
    // double result (far below the float the hiss is added to), at a fraction
    // of its cost.
    constexpr double decibelsToExponent = 0.05 * 2.302585092994045684;

    /** The saturation curves in double precision; `scale` is 5 d for A and
        8 d for C (unused by B and D). */
    template <TapeStyle style>
    double saturate (double x, double d, double scale) noexcept
    {
        if constexpr (style == TapeStyle::B)
        {
            const auto doubled = 2.0 * x;
            const auto squared = doubled * doubled;
            return (1.0 - d) * x + d * (x > 0.0 ? std::tanh (squared * squared) : 0.0);
        }
        else if constexpr (style == TapeStyle::C)
        {
            const auto y = x * scale;
            return std::tanh (y * y * y + 1.5 * y * y + y) / scale;
        }
        else if constexpr (style == TapeStyle::D)
        {
            return d * std::tanh (2.5 * x) * std::tanh (4.0 * x) + (1.0 - d) * x;
        }
        else
        {
            const auto y = x * scale;
            return std::tanh (y * y * y * y - y * y + y) / scale;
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

    // Bilinear-transform high-pass: -3 dB at the corner, unity at Nyquist.
    const auto k = std::tan (juce::MathConstants<double>::pi * dcBlockerHz / spec.sampleRate);
    dcBlockerPole = (float) ((1.0 - k) / (1.0 + k));
    dcBlockerGain = (float) (1.0 / (1.0 + k));
    dcBlockers.assign ((size_t) numChannels, {});
}

double TapeProcessor::nextRandom() noexcept
{
    randomState = (randomState * 25214903917ull + 11ull) & randomMask;
    return (double) (randomState >> 16) * 0x1.0p-32;
}

double TapeProcessor::nextHiss (double fuzz, double envelope) noexcept
{
    const auto level = nextRandom() * fuzz * envelope * 68.0 - 80.0;

    if (level != lastHissLevel)   // a silent input or Fuzz at -80 dB repeats it
    {
        lastHissLevel = level;
        lastHiss = level > -100.0 ? std::exp (level * decibelsToExponent) : 0.0;
    }

    return lastHiss;
}

void TapeProcessor::process (bk::ProcessBlock<float>& block)
{
    parameters.update();

    const auto numChannels = block.numChannels;
    const auto numSamples = block.numSamples;

    const float drive = parameters.drive.modulatedNormalisedValue;
    const float warble = parameters.warble.modulatedNormalisedValue;
    const float smear = parameters.smear.modulatedNormalisedValue;
    const bool fuzzSmooth = parameters.fuzzSmooth.modulatedValue;
    const Style style = parameters.style.modulatedValue;
    const bool link = parameters.speed.link.modulatedValue;

    // Envelope of the input: presence in 0..1, full above about -42 dBFS. It
    // only shapes the hiss, so a stage without hiss skips it.
    auto envelope = juce::dsp::AudioBlock<float> (envelopeBuffer).getSubsetChannelBlock (0, (size_t) numChannels)
                                                                 .getSubBlock (0, (size_t) numSamples);
    if (noiseEnabled)
    {
        envelope.copyFrom (block.block);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = envelope.getChannelPointer ((size_t) channel);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = std::min (1.0f, std::abs (samples[i]) * 128.0f);
        }

        envelopeFollower.process (juce::dsp::ProcessContextReplacing<float> (envelope));
    }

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

    const auto d = (double) std::max (1.0e-9f, drive);
    blockValues.drive = d;
    blockValues.curveScale = (style == Style::C ? 8.0 : 5.0) * d;
    blockValues.fuzz = parameters.fuzz.modulatedNormalisedValue.get();
    blockValues.fuzzSmooth = fuzzSmooth;
    blockValues.smearPole = (float) std::sqrt (0.999 * (double) smear);
    blockValues.maximumDelay = (float) wowLine.getMaximumDelayInSamples();

    const auto blockSeconds = (double) numSamples / spec.sampleRate;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Warble oscillator, advanced once per block with a random jitter.
        const float speed = parameters.speed.forChannel (channel).modulatedNormalisedValue;
        const auto u = (float) nextRandom();
        const auto jitter = std::pow (u, 8.0f);
        const size_t k = channel == 0 ? 0 : 1;

        auto phase = lfoPhase[k].load() + jitter * blockSeconds * speed * 8.0;

        while (phase >= 1.0)
            phase -= 1.0;

        warbleSmoothers.setTarget (channel, (float) ((std::sin (phase * twoPi) * 0.5 + 0.5) * warble));
        lfoPhase[k] = phase;

        auto* samples = block.block.getChannelPointer ((size_t) channel);
        const auto* envelopeSamples = envelope.getChannelPointer ((size_t) channel);

        switch (style)
        {
            case Style::B: noiseEnabled ? processChannel<Style::B, true, false> (channel, samples, envelopeSamples, numSamples)
                                        : processChannel<Style::B, false, false> (channel, samples, envelopeSamples, numSamples); break;
            case Style::C: noiseEnabled ? processChannel<Style::C, false, true> (channel, samples, envelopeSamples, numSamples)
                                        : processChannel<Style::C, false, false> (channel, samples, envelopeSamples, numSamples); break;
            case Style::D: noiseEnabled ? processChannel<Style::D, true, false> (channel, samples, envelopeSamples, numSamples)
                                        : processChannel<Style::D, false, false> (channel, samples, envelopeSamples, numSamples); break;
            case Style::A:
            default:       noiseEnabled ? processChannel<Style::A, true, false> (channel, samples, envelopeSamples, numSamples)
                                        : processChannel<Style::A, false, false> (channel, samples, envelopeSamples, numSamples); break;
        }
    }
}

template <TapeProcessor::Style curve, bool hissBeforeCurve, bool hissAfterLine>
void TapeProcessor::processChannel (int channel, float* samples, const float* envelope, int numSamples) noexcept
{
    const auto values = blockValues;
    auto& warbleDepth = warbleSmoothers.values[(size_t) channel];
    auto smeared = smearState[(size_t) channel];
    auto blocker = dcBlockers[(size_t) channel];
    const auto blockerGain = dcBlockerGain, blockerPole = dcBlockerPole;

    const auto hiss = [&] (int i) { return nextHiss (values.fuzz, values.fuzzSmooth ? envelope[i] : 1.0f); };

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = samples[i];

        if constexpr (hissBeforeCurve)
            x += hiss (i);

        // Smear: one-pole low-pass after the curve.
        const auto s = (float) saturate<curve> ((double) x, values.drive, values.curveScale);
        smeared = values.smearPole * (smeared - s) + s;

        // Wobble: the line is read before it is written.
        const auto w = warbleDepth.getNextValue();
        const auto delay = juce::jlimit (0.0f, values.maximumDelay, (values.maximumDelay - 2.0f) * w + 1.0f);
        auto out = wowLine.popSample (channel, delay);
        wowLine.pushSample (channel, smeared);

        if constexpr (hissAfterLine)
            out += std::abs (hiss (i));

        const auto blocked = blockerGain * (out - blocker.input) + blockerPole * blocker.output;
        blocker = { out, blocked };
        samples[i] = blocked;
    }

    smearState[(size_t) channel] = smeared;
    dcBlockers[(size_t) channel] = blocker;
}

size_t TapeProcessor::getAllocatedBytes() const noexcept
{
    const auto lineSamples = (size_t) (wowLine.getMaximumDelayInSamples() + 1) * spec.numChannels;
    const auto scratchSamples = (size_t) (emphasisBuffer.getNumChannels() * emphasisBuffer.getNumSamples()
                                          + envelopeBuffer.getNumChannels() * envelopeBuffer.getNumSamples());
    return (lineSamples + scratchSamples) * sizeof (float) + smearState.size() * sizeof (float);
}
