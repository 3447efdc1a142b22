#pragma once

#include "dsp/TapeProcessor.h"

#include <cmath>

namespace vendrel::test
{

/** The tape stage written out plainly, sample by sample, in double precision
    where it can, with the library's tanh, pow and Lagrange delay line: the
    yardstick for the stage's faster arithmetic. Same settings, glides,
    draws and DC blocker as the stage. */
class ReferenceTape
{
public:

    void setRandomState (std::uint64_t state)
    {
        // One generator per channel, seeded as the stage seeds its own.
        hissDraws.assign (std::max<size_t> (2, spec.numChannels), {});
        for (size_t c = 0; c < hissDraws.size(); ++c)
            hissDraws[c].state = TapeHiss::channelStateFor (state, (int) c) & ((std::uint64_t (1) << 48) - 1);
        warbleDraws.state = TapeProcessor::warbleStateFor (state) & ((std::uint64_t (1) << 48) - 1);
    }

    void prepare (const bk::ProcessSpec& newSpec, const TapeSettings& settings)
    {
        spec = newSpec;
        const juce::dsp::ProcessSpec juceSpec { spec.sampleRate, spec.maximumBlockSize, spec.numChannels };
        const auto numChannels = (int) spec.numChannels;

        wowLine.prepare (juceSpec);
        wowLine.setMaximumDelayInSamples ((int) (spec.sampleRate * 0.04));
        depth.assign ((size_t) numChannels, {});
        for (auto& smoother : depth)
            smoother.reset (spec.sampleRate, 0.05);
        phase[0] = phase[1] = 0.0;
        tickLength = (int) std::lround (512.0 / 48000.0 * spec.sampleRate);
        untilTick = 0;
        smearState.assign ((size_t) numChannels, 0.0);
        emphasis.assign ((size_t) numChannels, {});

        const auto k = std::tan (juce::MathConstants<double>::pi * 2000.0 / spec.sampleRate);
        highPassGain = 1.0 / (1.0 + k);
        highPassPole = (1.0 - k) / (1.0 + k);

        envelopeFollower.setAttackTime (2.0f);
        envelopeFollower.setReleaseTime (35.0f);
        envelopeFollower.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        envelopeFollower.prepare (juceSpec);
        envelopeBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
        envelopeBuffer.clear();

        const auto b = std::tan (juce::MathConstants<double>::pi * TapeProcessor::dcBlockerHz / spec.sampleRate);
        blockerPole = (float) ((1.0 - b) / (1.0 + b));
        blockerGain = (float) (1.0 / (1.0 + b));
        blockerInput.assign ((size_t) numChannels, 0.0f);
        blockerOutput.assign ((size_t) numChannels, 0.0f);

        for (auto* glide : { &drive, &smear, &fuzz })
            glide->reset (spec.sampleRate, 0.05);

        drive.setCurrentAndTargetValue (std::max (1.0e-9f, settings.drive));
        smear.setCurrentAndTargetValue (settings.smear);
        fuzz.setCurrentAndTargetValue (settings.fuzz);
        style = fadeFrom = settings.style;
        fadeLeft = 0;
        fadeLength = (int) std::lround (0.005 * spec.sampleRate);
        for (int c = 0; c < numChannels; ++c)
            depth[(size_t) c].setCurrentAndTargetValue (aim (c, settings.warble));
    }

    void process (bk::ProcessBlock<float>& block, const TapeSettings& settings)
    {

        const auto numChannels = block.numChannels;
        const auto n = block.numSamples;
        const float warble = settings.warble;
        const bool fuzzSmooth = settings.fuzzSmooth;

        drive.setTargetValue (std::max (1.0e-9f, settings.drive));
        smear.setTargetValue (settings.smear);
        fuzz.setTargetValue (settings.fuzz);

        if (settings.style != style)
        {
            fadeFrom = style;
            style = settings.style;
            fadeLeft = fadeLength;
        }

        // The per-sample settings shared by the channels.
        std::vector<double> d ((size_t) n), pole ((size_t) n), f ((size_t) n), weight ((size_t) n), amount ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            d[(size_t) i] = drive.getNextValue();
            const auto s = smear.getNextValue();
            pole[(size_t) i] = TapeProcessor::smearPoleFor (s, spec.sampleRate);
            f[(size_t) i] = noiseEnabled ? fuzz.getNextValue() : 0.0f;
            weight[(size_t) i] = fadeLeft > 0 ? 1.0 - (double) fadeLeft-- / fadeLength : 1.0;
            const auto emphasisOf = [&] (TapeStyle t) { return t == TapeStyle::A ? 0.0 : std::min (1.0, 2.0 * d[(size_t) i]) + s; };
            const auto e = weight[(size_t) i] * emphasisOf (style) + (1.0 - weight[(size_t) i]) * emphasisOf (fadeFrom);
            amount[(size_t) i] = std::sqrt (1.0 + 1.2 * e) - 1.0;
        }

        auto envelope = juce::dsp::AudioBlock<float> (envelopeBuffer).getSubsetChannelBlock (0, (size_t) numChannels).getSubBlock (0, (size_t) n);
        if (noiseEnabled)
        {
            envelope.copyFrom (block.block);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    envelope.setSample (c, i, std::min (1.0f, std::abs (envelope.getSample (c, i)) * 128.0f));
            envelopeFollower.process (juce::dsp::ProcessContextReplacing<float> (envelope));
        }

        // The Warble depth of every channel, ticking every 512 samples at 48 kHz.
        std::vector<std::vector<float>> depths ((size_t) numChannels, std::vector<float> ((size_t) n));
        for (int i = 0; i < n; ++i)
        {
            if (untilTick-- == 0)
            {
                untilTick = tickLength - 1;

                // Free, channel 0 has its own phase and the others share the
                // second; linked, one tape: the second phase moved by the last
                // channel's draw, and channel 0 on it too.
                const auto linked = settings.speedLink;

                for (int c = 0; c < numChannels; ++c)
                {
                    const float speed = settings.speedFor (c);
                    const auto draw = std::pow ((float) warbleDraws.next(), 8.0f);

                    if (linked && c != numChannels - 1)
                        continue;

                    auto& p = phase[c == 0 && ! linked ? 0 : 1];
                    p += draw * ((double) tickLength / spec.sampleRate) * speed * 8.0;
                    while (p >= 1.0)
                        p -= 1.0;
                }

                if (linked)
                    phase[0] = phase[1];

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto target = aim (c, warble);
                    if (target != depth[(size_t) c].getTargetValue())
                        depth[(size_t) c].setTargetValue (target);
                }
            }

            for (int c = 0; c < numChannels; ++c)
                depths[(size_t) c][(size_t) i] = depth[(size_t) c].getNextValue();
        }

        const auto maximumDelay = (float) wowLine.getMaximumDelayInSamples();

        for (int c = 0; c < numChannels; ++c)
        {
            auto& e = emphasis[(size_t) c];

            for (int i = 0; i < n; ++i)
            {
                const auto a = amount[(size_t) i];
                const auto hiss = [&] {
                    const auto level = hissDraws[(size_t) c].next() * f[(size_t) i] * (fuzzSmooth ? envelope.getSample (c, i) : 1.0f) * 68.0 - 80.0;
                    return std::pow (10.0, level * 0.05);
                };

                // Pre-emphasis: two sections x + a highPass (x).
                double x = block.block.getSample (c, i);
                for (int k = 0; k < 2; ++k)
                {
                    e.preHigh[k] = highPassGain * (x - e.preIn[k]) + highPassPole * e.preHigh[k];
                    e.preIn[k] = x;
                    x += a * e.preHigh[k];
                }

                double hissValue = 0.0;
                if (noiseEnabled)
                    hissValue = hiss();

                x = (double) (float) x;
                if (noiseEnabled && style != TapeStyle::C)
                    x = (double) (float) (x + hissValue);

                const auto w = weight[(size_t) i];
                auto y = w * curve (style, x, d[(size_t) i]) + (1.0 - w) * curve (fadeFrom, x, d[(size_t) i]);
                if (! noiseEnabled)
                    y = juce::jlimit (-std::abs (x), std::abs (x), y);

                // De-emphasis: each section solved for its input, the second first.
                for (int k = 1; k >= 0; --k)
                {
                    const auto input = (y - a * (highPassPole * e.deHigh[k] - highPassGain * e.deIn[k])) / (1.0 + a * highPassGain);
                    e.deHigh[k] = highPassGain * (input - e.deIn[k]) + highPassPole * e.deHigh[k];
                    e.deIn[k] = input;
                    y = input;
                }

                const auto p = pole[(size_t) i];
                smearState[(size_t) c] = p * smearState[(size_t) c] + (1.0 - p) * y;

                const auto delay = juce::jlimit (0.0f, maximumDelay, (maximumDelay - 2.0f) * depths[(size_t) c][(size_t) i] + 1.0f);
                auto out = wowLine.popSample (c, delay);
                wowLine.pushSample (c, (float) smearState[(size_t) c]);

                if (noiseEnabled && style == TapeStyle::C)
                    out = (float) ((double) out + hissValue);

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

    bool noiseEnabled = true;

private:
    struct Generator
    {
        std::uint64_t state = 0;

        double next()
        {
            state = (state * 25214903917ull + 11ull) & ((std::uint64_t (1) << 48) - 1);
            return (double) (state >> 16) * 0x1.0p-32;
        }
    };

    struct EmphasisState
    {
        double preIn[2] {}, preHigh[2] {}, deIn[2] {}, deHigh[2] {};
    };

    float aim (int channel, float warble) const
    {
        return (float) ((std::sin (phase[channel == 0 ? 0 : 1] * 6.2831854820251465) * 0.5 + 0.5) * warble);
    }

    bk::ProcessSpec spec;
    std::vector<Generator> hissDraws;   // per channel
    Generator warbleDraws;
    double phase[2] = { 0.0, 0.0 };
    int tickLength = 512, untilTick = 0;
    std::vector<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>> depth;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> drive, smear, fuzz;
    TapeStyle style = TapeStyle::A, fadeFrom = TapeStyle::A;
    int fadeLeft = 0, fadeLength = 240;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> wowLine;
    std::vector<double> smearState;
    std::vector<EmphasisState> emphasis;
    double highPassGain = 1.0, highPassPole = 0.0;
    std::vector<float> blockerInput, blockerOutput;
    float blockerGain = 1.0f, blockerPole = 0.0f;
    juce::dsp::BallisticsFilter<float> envelopeFollower;
    juce::AudioBuffer<float> envelopeBuffer;
};

} // namespace vendrel::test
