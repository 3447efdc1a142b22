#pragma once

#include "dsp/TapeProcessor.h"

#include <cmath>

namespace vendrel::test
{

/** The tape stage written out plainly, sample by sample, with the library's
    tanh, pow and Lagrange delay line: the yardstick for the stage's faster
    arithmetic. Same parameters, draw order and DC blocker as the stage. */
class ReferenceTape : public bk::Processor
{
public:
    ReferenceTape (bk::AudioProcessorStateHolder& holder, const juce::String& id)
        : bk::Processor (holder, id, "Reference tape", nullptr, Registration::processorOnly),
          parameters (holder)
    {
    }

    void setRandomState (std::uint64_t state) { randomState = state & mask; }

    void prepare (const bk::ProcessSpec& newSpec) override
    {
        spec = newSpec;
        const juce::dsp::ProcessSpec juceSpec { spec.sampleRate, spec.maximumBlockSize, spec.numChannels };
        const auto numChannels = (int) spec.numChannels;

        wowLine.prepare (juceSpec);
        wowLine.setMaximumDelayInSamples ((int) (spec.sampleRate * 0.04));
        warbleSmoothers.prepare (spec);
        phase[0] = phase[1] = 0.0;
        smearState.assign ((size_t) numChannels, 0.0f);

        emphasisFilter.prepare (juceSpec);
        emphasisFilter.setMode (juce::dsp::LadderFilterMode::HPF12);
        emphasisFilter.setCutoffFrequencyHz (2000.0f);
        emphasisFilter.setDrive (2.0f);
        emphasisFilter.setEnabled (true);
        emphasisBuffer.setSize (numChannels, (int) spec.maximumBlockSize);

        envelopeFollower.setAttackTime (2.0f);
        envelopeFollower.setReleaseTime (35.0f);
        envelopeFollower.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        envelopeFollower.prepare (juceSpec);
        envelopeBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
        envelopeBuffer.clear();

        const auto k = std::tan (juce::MathConstants<double>::pi * TapeProcessor::dcBlockerHz / spec.sampleRate);
        blockerPole = (float) ((1.0 - k) / (1.0 + k));
        blockerGain = (float) (1.0 / (1.0 + k));
        blockerInput.assign ((size_t) numChannels, 0.0f);
        blockerOutput.assign ((size_t) numChannels, 0.0f);
    }

    void process (bk::ProcessBlock<float>& block) override
    {
        parameters.update();

        const auto numChannels = block.numChannels;
        const auto n = block.numSamples;
        const float drive = parameters.drive.modulatedNormalisedValue;
        const float warble = parameters.warble.modulatedNormalisedValue;
        const float smear = parameters.smear.modulatedNormalisedValue;
        const double fuzz = parameters.fuzz.modulatedNormalisedValue.get();
        const bool fuzzSmooth = parameters.fuzzSmooth.modulatedValue;
        const TapeStyle style = parameters.style.modulatedValue;

        auto envelope = juce::dsp::AudioBlock<float> (envelopeBuffer).getSubsetChannelBlock (0, (size_t) numChannels).getSubBlock (0, (size_t) n);
        if (noiseEnabled)
        {
            envelope.copyFrom (block.block);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    envelope.setSample (c, i, std::min (1.0f, std::abs (envelope.getSample (c, i)) * 128.0f));
            envelopeFollower.process (juce::dsp::ProcessContextReplacing<float> (envelope));
        }

        if (style != TapeStyle::A)
        {
            auto emphasis = juce::dsp::AudioBlock<float> (emphasisBuffer).getSubsetChannelBlock (0, (size_t) numChannels).getSubBlock (0, (size_t) n);
            emphasis.copyFrom (block.block);
            emphasisFilter.process (juce::dsp::ProcessContextReplacing<float> (emphasis));
            block.block.addProductOf (emphasis, std::min (1.0f, 2.0f * drive) + smear);
        }

        if (parameters.speed.link.modulatedValue)
            phase[0] = phase[1];

        const auto d = (double) std::max (1.0e-9f, drive);
        const auto pole = (float) std::sqrt (0.999 * (double) smear);
        const auto maximumDelay = (float) wowLine.getMaximumDelayInSamples();

        for (int c = 0; c < numChannels; ++c)
        {
            const float speed = parameters.speed.forChannel (c).modulatedNormalisedValue;
            const auto jitter = std::pow ((float) nextRandom(), 8.0f);
            auto& p = phase[c == 0 ? 0 : 1];
            p += jitter * ((double) n / spec.sampleRate) * speed * 8.0;
            while (p >= 1.0)
                p -= 1.0;
            warbleSmoothers.setTarget (c, (float) ((std::sin (p * 6.2831854820251465) * 0.5 + 0.5) * warble));

            for (int i = 0; i < n; ++i)
            {
                auto x = block.block.getSample (c, i);
                const auto hiss = [&] {
                    const auto level = nextRandom() * fuzz * (fuzzSmooth ? envelope.getSample (c, i) : 1.0f) * 68.0 - 80.0;
                    return level > -100.0 ? std::pow (10.0, level * 0.05) : 0.0;
                };

                if (noiseEnabled && style != TapeStyle::C)
                    x += (float) hiss();

                const auto s = (float) curve (style, (double) x, d);
                smearState[(size_t) c] = pole * (smearState[(size_t) c] - s) + s;

                const auto w = warbleSmoothers.next (c);
                auto out = wowLine.popSample (c, juce::jlimit (0.0f, maximumDelay, (maximumDelay - 2.0f) * w + 1.0f));
                wowLine.pushSample (c, smearState[(size_t) c]);

                if (noiseEnabled && style == TapeStyle::C)
                    out += (float) std::abs (hiss());

                const auto blocked = blockerGain * (out - blockerInput[(size_t) c]) + blockerPole * blockerOutput[(size_t) c];
                blockerInput[(size_t) c] = out;
                blockerOutput[(size_t) c] = blocked;
                block.block.setSample (c, i, blocked);
            }
        }
    }

    static double curve (TapeStyle style, double x, double d)
    {
        switch (style)
        {
            case TapeStyle::B: return (1.0 - d) * x + d * (x > 0.0 ? std::tanh (std::pow (2.0 * x, 4.0)) : 0.0);
            case TapeStyle::C: { const auto t = 8.0 * d, y = x * t; return std::tanh (y * y * y + 1.5 * y * y + y) / t; }
            case TapeStyle::D: return d * std::tanh (2.5 * x) * std::tanh (4.0 * x) + (1.0 - d) * x;
            case TapeStyle::A:
            default: { const auto t = 5.0 * d, y = x * t; return std::tanh (y * y * y * y - y * y + y) / t; }
        }
    }

    TapeParameters parameters;
    bool noiseEnabled = true;

private:
    static constexpr std::uint64_t mask = (std::uint64_t (1) << 48) - 1;

    double nextRandom()
    {
        randomState = (randomState * 25214903917ull + 11ull) & mask;
        return (double) (randomState >> 16) * 0x1.0p-32;
    }

    bk::ProcessSpec spec;
    std::uint64_t randomState = 0;
    double phase[2] = { 0.0, 0.0 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> wowLine;
    bk::SmootherBank warbleSmoothers { 0.05f };
    std::vector<float> smearState, blockerInput, blockerOutput;
    float blockerGain = 1.0f, blockerPole = 0.0f;
    juce::dsp::LadderFilter<float> emphasisFilter;
    juce::AudioBuffer<float> emphasisBuffer;
    juce::dsp::BallisticsFilter<float> envelopeFollower;
    juce::AudioBuffer<float> envelopeBuffer;
};

} // namespace vendrel::test
