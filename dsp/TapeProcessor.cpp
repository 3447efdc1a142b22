#include "dsp/TapeProcessor.h"

#include "dsp/TapeCurves.h"

#include <cmath>
#include <cstring>

namespace
{
    // The random sources restart from these at every prepare.
    constexpr std::uint64_t hissSeed = 0x2F6B1D93A4C5ull, warbleSeed = 0x5A17E3C0B9D1ull;
}

TapeProcessor::TapeProcessor() = default;

TapeProcessor::~TapeProcessor() = default;

// Keeps the low-pass corner at the same frequency in hertz at every rate where it can. A pole of
// 0.5 at 48 kHz has cos w = 0.75 and w about 0.723; at 96 kHz w halves to 0.361 and the pole
// becomes about 0.70. Smear 0 gives pole 0, which passes the signal unchanged.
float TapeProcessor::smearPoleFor (float smear, double sampleRate) noexcept
{
    // The pole a at 48 kHz, and the frequency w (radians per sample) where
    // y = a y1 + (1 - a) x is 3 dB down: cos w = (4 a - 1 - a^2) / (2 a).
    const auto a = std::sqrt (0.999 * (double) smear);

    // Also keeps a = 0 away from the division by 2 a below.
    if (! (a > 0.0) || sampleRate == 48000.0)
        return (float) a;

    // Below a pole of about 0.17 (Smear under about 0.03) the cosine falls under -1, because the
    // filter never drops by 3 dB. The 4.0 then stands for no corner: it exceeds pi, so the
    // time-constant branch takes it.
    const auto cosine = (4.0 * a - 1.0 - a * a) / (2.0 * a);
    const auto w = cosine >= -1.0 ? std::acos (cosine) * 48000.0 / sampleRate : 4.0;

    // Without a corner below Nyquist (a little Smear, or a lower rate), keep
    // the time constant instead.
    if (w >= 3.14159)
        return (float) std::pow (a, 48000.0 / sampleRate);

    // The pole with its corner at the same frequency in hertz: the smaller
    // root of a^2 - 2 (2 - cos w) a + 1 = 0.
    const auto b = 2.0 - std::cos (w);
    // The two roots multiply to 1 and w is above 0, so the smaller one lies below 1 and is stable,
    // while the larger would make the filter grow without bound.
    return (float) (b - std::sqrt (b * b - 1.0));
}

float TapeProcessor::steadySmearPole (float smear) noexcept
{
    // Compared bit for bit: -0 and NaN give poles of their own.
    if (! steadyPoleValid || std::memcmp (&smear, &steadyPoleSmear, sizeof (smear)) != 0)
    {
        steadyPole = smearPoleFor (smear, spec.sampleRate);
        steadyPoleSmear = smear;
        steadyPoleValid = true;
    }

    return steadyPole;
}

void TapeProcessor::prepare (const bk::ProcessSpec& newSpec, const TapeSettings& settings)
{
    spec = newSpec;
    steadyPoleValid = false;
    isa = simd::isaForThisProcessor();
    const auto numChannels = (int) spec.numChannels;
    const auto maximumBlockSize = (int) spec.maximumBlockSize;

    wowLine.prepare (spec.sampleRate, numChannels, maximumBlockSize);
    wowLine.reset (warbleSeed);
    hiss.prepare (spec.sampleRate, numChannels, maximumBlockSize);
    hiss.reset (hissSeed);
    emphasis.prepare (spec.sampleRate, numChannels);
    incomingEmphasis.prepare (spec.sampleRate, numChannels);
    emphasisRunning = false;

    for (size_t index = 0; index < paths.size(); ++index)
    {
        paths[index].prepare (1 << index, numChannels, maximumBlockSize, spec.sampleRate);

        if (index > 0)
            averagedCurves[index].prepare (numChannels);
    }

    activePath = 0;
    incomingPath = -1;
    // The warm-up outlasts the slowest path's whole response to its first sample.
    const auto slowest = std::max (latencyOfPath (1), latencyOfPath (2));
    switchWarmUp = std::max ((int) std::lround (switchWarmUpSeconds * spec.sampleRate), 2 * slowest + 1);
    switchFade = std::max (1, (int) std::lround (switchFadeSeconds * spec.sampleRate));

    for (auto* glide : { &driveGlide, &smearGlide, &fuzzGlide })
        glide->reset (spec.sampleRate, glideSeconds);

    fadeSamples = std::max (1, (int) std::lround (styleFadeSeconds * spec.sampleRate));

    const auto blockSamples = (size_t) maximumBlockSize;
    for (auto* values : { &driveValues, &smearPoles, &fuzzValues, &fadeWeights, &emphasisAmounts })
        values->assign (blockSamples, 0.0f);

    // The curve's buffers hold a block at the highest rate.
    for (auto* values : { &curveInput, &fadeBuffer, &highDrive, &highWeights })
        values->assign (4 * blockSamples, 0.0f);

    incomingBuffer.assign (blockSamples * (size_t) numChannels, 0.0f);
    incomingPointers.assign ((size_t) numChannels, nullptr);

    for (int channel = 0; channel < numChannels; ++channel)
        incomingPointers[(size_t) channel] = incomingBuffer.data() + (size_t) channel * blockSamples;

    hissBuffer.assign (blockSamples * (size_t) numChannels, 0.0);
    speeds.assign ((size_t) numChannels, 0.0f);
    channelPointers.assign ((size_t) numChannels, nullptr);
    smearState.assign ((size_t) numChannels, 0.0f);

    // Bilinear-transform high-pass: -3 dB at the corner, unity at Nyquist.
    const auto k = std::tan (juce::MathConstants<double>::pi * dcBlockerHz / spec.sampleRate);
    dcBlockerPole = (float) ((1.0 - k) / (1.0 + k));
    dcBlockerGain = (float) (1.0 / (1.0 + k));
    dcBlockers.assign ((size_t) numChannels, {});

    settle (settings);
}

void TapeProcessor::settle (const TapeSettings& settings) noexcept
{
    current = settings;

    driveGlide.setCurrentAndTargetValue (std::max (1.0e-9f, settings.drive));
    smearGlide.setCurrentAndTargetValue (settings.smear);
    fuzzGlide.setCurrentAndTargetValue (settings.fuzz);
    style = fadeFrom = settings.style;
    fadeRemaining = 0;
    wowLine.settle (settings.warble);

    // A switch of the oversampling ends at once; a path that was not playing
    // has no memory of this audio.
    const auto requested = settings.oversamplingIndex();

    if (requested != activePath)
        resetPath (requested);

    activePath = requested;
    incomingPath = -1;
    incomingEmphasisToCopy = false;
}

void TapeProcessor::advanceIdle (int numSamples, const TapeSettings& settings) noexcept
{
    current = settings;

    if (noiseEnabled)
        hiss.advance ((std::uint64_t) std::max (0, numSamples));

    for (size_t channel = 0; channel < speeds.size(); ++channel)
        speeds[channel] = current.speedFor ((int) channel);

    wowLine.advanceOscillator (numSamples, current.warble, speeds.data(), current.speedLink);

    // The glides and the Style crossfade move on as far; a switch of the
    // oversampling that would have ended meanwhile ends.
    driveGlide.setTargetValue (std::max (1.0e-9f, current.drive));
    smearGlide.setTargetValue (current.smear);
    fuzzGlide.setTargetValue (current.fuzz);
    driveGlide.skip (numSamples);
    smearGlide.skip (numSamples);
    fuzzGlide.skip (numSamples);

    const Style newStyle = current.style;

    if (newStyle != style)
    {
        fadeFrom = style;
        style = newStyle;
        fadeRemaining = fadeSamples;
    }

    fadeRemaining = std::max (0, fadeRemaining - numSamples);

    startRequestedSwitch();

    if (incomingPath >= 0)
    {
        switchPosition += numSamples;

        if (switchPosition >= switchWarmUp + switchFade)
        {
            activePath = incomingPath;
            incomingPath = -1;
        }
    }
}

int TapeProcessor::latencyFor (TapeOversampling setting, double sampleRate) noexcept
{
    const auto factor = TapeSettings::factorOf (setting);
    return HalfBandOversampler::latencyFor (factor, HalfBandOversampler::familyOf (sampleRate));
}

int TapeProcessor::getStageLatency (TapeOversampling setting) const noexcept
{
    // WowLine delays by exactly one sample while its depth is 0.
    constexpr int restingWowDelay = 1;
    const auto index = juce::jlimit (0, (int) paths.size() - 1, (int) setting);
    return paths[(size_t) index].getLatencySamples() + restingWowDelay;
}

int TapeProcessor::latencyOfPath (int index) const noexcept
{
    return paths[(size_t) index].getLatencySamples();
}

void TapeProcessor::resetPath (int index) noexcept
{
    paths[(size_t) index].reset();
    averagedCurves[(size_t) index].reset();
}

void TapeProcessor::startRequestedSwitch() noexcept
{
    const auto requested = current.oversamplingIndex();

    // A new setting while switching waits for the switch to end.
    if (incomingPath < 0 && requested != activePath)
    {
        incomingPath = requested;
        switchPosition = 0;
        resetPath (incomingPath);
        incomingEmphasisToCopy = true;
    }
}

TapeProcessor::Lags TapeProcessor::beginPiece() noexcept
{
    startRequestedSwitch();

    const auto current = latencyOfPath (activePath);

    if (incomingPath < 0)
        return { current, current, false };

    return { current, latencyOfPath (incomingPath), true };
}

void TapeProcessor::setRandomState (std::uint64_t state) noexcept
{
    hiss.setRandomState (state);
    wowLine.setRandomState (warbleStateFor (state));
}

// Multiplying by an odd constant modulo 2^64 and the exclusive or are both one-to-one, so
// different states always give different warble states. State 0 gives warbleSeed itself.
std::uint64_t TapeProcessor::warbleStateFor (std::uint64_t state) noexcept
{
    return (state * 0x9E3779B97F4A7C15ull) ^ warbleSeed;
}

// Drive 0.3 with Smear 0.2 gives 0.6 + 0.2 = 0.8, which sectionAmount turns into sqrt (1.96) - 1 =
// 0.4. Drive 0.7 stops at 1, for 1.2 in total.
float TapeProcessor::emphasisFor (Style curveStyle, float drive, float smear) const noexcept
{
    // Style A saturates without emphasis; the others emphasise in
    // proportion to Drive (full from 50 %) and Smear.
    return curveStyle == Style::A ? 0.0f : std::min (1.0f, 2.0f * drive) + smear;
}

void TapeProcessor::fillGlides (int numSamples, bool& emphasisAtAll) noexcept
{
    const auto gliding = driveGlide.isSmoothing() || smearGlide.isSmoothing() || fadeRemaining > 0;
    fading = fadeRemaining > 0;
    driveSteady = ! gliding;

    // The pole follows Smear alone: while only Drive or the Style moves it
    // stays the steady one (the same value the per-sample path would give).
    smearGliding = smearGlide.isSmoothing();

    if (! smearGliding)
        smearPole = steadySmearPole (smearGlide.getTargetValue());

    if (! gliding)
    {
        const auto d = driveGlide.getTargetValue(), s = smearGlide.getTargetValue();
        const auto amount = TapeEmphasis::sectionAmount (emphasisFor (style, d, s));
        std::fill_n (driveValues.begin(), numSamples, d);
        std::fill_n (emphasisAmounts.begin(), numSamples, amount);
        emphasisAtAll = amount != 0.0f;
    }
    else
    {
        auto largest = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto d = driveGlide.getNextValue(), s = smearGlide.getNextValue();
            auto weight = 1.0f;

            if (fadeRemaining > 0)
                weight = 1.0f - (float) fadeRemaining-- / (float) fadeSamples;

            driveValues[(size_t) i] = d;

            if (smearGliding)
                smearPoles[(size_t) i] = smearPoleFor (s, spec.sampleRate);
            fadeWeights[(size_t) i] = weight;

            const auto amount = TapeEmphasis::sectionAmount (weight * emphasisFor (style, d, s) + (1.0f - weight) * emphasisFor (fadeFrom, d, s));
            emphasisAmounts[(size_t) i] = amount;
            largest = std::max (largest, amount);
        }

        emphasisAtAll = largest != 0.0f;
    }

    if (noiseEnabled)
    {
        if (fuzzGlide.isSmoothing())
            for (int i = 0; i < numSamples; ++i)
                fuzzValues[(size_t) i] = fuzzGlide.getNextValue();
        else
            std::fill_n (fuzzValues.begin(), numSamples, fuzzGlide.getTargetValue());
    }
}

void TapeProcessor::curveChannel (float* samples, const float* drive, const float* weights, int numSamples) noexcept
{
    const auto& current = tapeStyleOf (style);

    if (! fading)
    {
        current.blockCurve (! noiseEnabled, isa) (samples, samples, drive, numSamples);
        return;
    }

    // Both curves, crossfaded sample by sample.
    std::copy (samples, samples + numSamples, curveInput.begin());
    auto* from = fadeBuffer.data();
    tapeStyleOf (fadeFrom).blockCurve (false, isa) (samples, from, drive, numSamples);
    current.blockCurve (false, isa) (samples, samples, drive, numSamples);

    for (int i = 0; i < numSamples; ++i)
        samples[i] = from[i] + weights[i] * (samples[i] - from[i]);

    if (! noiseEnabled)
        tape_curves::holdToUnityGain (curveInput.data(), samples, numSamples);
}

void TapeProcessor::runCurves (int pathIndex, float* const* channels, int numChannels, int numSamples) noexcept
{
    auto& path = paths[(size_t) pathIndex];
    const auto factor = path.getFactor();

    if (factor == 1)
    {
        simd::run (isa, [&]
        {
            for (int channel = 0; channel < numChannels; ++channel)
                curveChannel (channels[channel], driveValues.data(), fadeWeights.data(), numSamples);
        });

        return;
    }

    // A steady Drive is read once, from its first value; per-sample settings
    // hold for each of the factor samples they become.
    const auto highSamples = numSamples * factor;
    const auto perSample = ! driveSteady || fading;

    if (perSample)
        for (int i = 0; i < highSamples; ++i)
            highDrive[(size_t) i] = driveValues[(size_t) (i / factor)];

    if (fading)
        for (int i = 0; i < highSamples; ++i)
            highWeights[(size_t) i] = fadeWeights[(size_t) (i / factor)];

    auto* const* high = path.upsample (channels, numChannels, numSamples);
    auto& averaged = averagedCurves[(size_t) pathIndex];

    averaged.process (high, numChannels, highSamples, perSample ? highDrive.data() : driveValues.data(), ! perSample,
                      style, fadeFrom, fading ? highWeights.data() : nullptr, ! noiseEnabled);

    path.downsample (channels, numChannels, numSamples);
}

// Writes the mix over the playing path's output and carries the position from piece to piece, so
// block sizes do not affect the fade.
void TapeProcessor::crossfadeSwitch (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto end = switchWarmUp + switchFade;
    const auto fadeStep = 1.0f / (float) switchFade;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = channels[channel];
        const auto* incoming = incomingPointers[(size_t) channel];

        for (int i = 0; i < numSamples; ++i)
        {
            // Silent in the warm-up, while the new path's filters fill.
            const auto position = switchPosition + i;
            // With a warm-up of 100 and a fade of 4, positions 0 to 99 weigh 0, position 100
            // weighs 0.25 and position 103 reaches 1.
            const auto weight = position < switchWarmUp ? 0.0f
                              : (position >= end ? 1.0f : (float) (position - switchWarmUp + 1) * fadeStep);
            samples[i] += weight * (incoming[i] - samples[i]);
        }
    }

    // Moves on only after the channel loop, so that every channel fades at the same positions.
    switchPosition += numSamples;
}

void TapeProcessor::process (bk::ProcessBlock<float>& block, const TapeSettings& settings) noexcept
{
    current = settings;
    beginPiece();
    processPiece (block, nullptr);
}

void TapeProcessor::processPiece (bk::ProcessBlock<float>& block, const float* const* incoming) noexcept
{
    const auto numChannels = block.numChannels;
    const auto numSamples = block.numSamples;

    driveGlide.setTargetValue (std::max (1.0e-9f, current.drive));
    smearGlide.setTargetValue (current.smear);
    fuzzGlide.setTargetValue (current.fuzz);

    const Style newStyle = current.style;

    if (newStyle != style)
    {
        fadeFrom = style;
        style = newStyle;
        fadeRemaining = fadeSamples;
    }

    bool emphasisAtAll = false;
    fillGlides (numSamples, emphasisAtAll);

    // Only a stage in an echo loop reads the incoming path through its own
    // pre-emphasis; it starts from the current one's state.
    if (incomingEmphasisToCopy)
    {
        if (incoming != nullptr)
            incomingEmphasis.copyPreEmphasisFrom (emphasis);

        incomingEmphasisToCopy = false;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        channelPointers[(size_t) channel] = block.block.getChannelPointer ((size_t) channel);

    // The input's envelope only shapes the hiss, so a stage without hiss skips it.
    const bool fuzzSmooth = current.fuzzSmooth;

    if (noiseEnabled && fuzzSmooth)
        for (int channel = 0; channel < numChannels; ++channel)
            hiss.follow (channel, channelPointers[(size_t) channel], numSamples);

    if (emphasisAtAll)
    {
        emphasis.emphasise (channelPointers.data(), numChannels, numSamples, emphasisAmounts.data());
        emphasisRunning = true;
    }
    else if (emphasisRunning)
    {
        emphasis.reset();
        incomingEmphasis.reset();
        emphasisRunning = false;
    }

    // Style C adds its hiss after the line, the others before the curve.
    const auto hissAfterLine = style == Style::C;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = channelPointers[(size_t) channel];

        if (noiseEnabled)
        {
            auto* channelHiss = hissBuffer.data() + (size_t) channel * spec.maximumBlockSize;
            hiss.make (channel, fuzzValues.data(), fuzzSmooth, channelHiss, numSamples);

            if (! hissAfterLine)
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = (float) ((double) samples[i] + channelHiss[i]);
        }
    }

    // While switching, the incoming path takes the same audio or, in an echo
    // loop, its own read of the line through its own pre-emphasis.
    const auto switching = incomingPath >= 0;

    if (switching)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* source = incoming != nullptr ? incoming[channel] : channelPointers[(size_t) channel];
            std::copy (source, source + numSamples, incomingPointers[(size_t) channel]);
        }

        if (incoming != nullptr && emphasisAtAll)
            incomingEmphasis.emphasise (incomingPointers.data(), numChannels, numSamples, emphasisAmounts.data());

        runCurves (incomingPath, incomingPointers.data(), numChannels, numSamples);
    }

    runCurves (activePath, channelPointers.data(), numChannels, numSamples);

    if (switching)
    {
        crossfadeSwitch (channelPointers.data(), numChannels, numSamples);

        if (switchPosition >= switchWarmUp + switchFade)
        {
            activePath = incomingPath;
            incomingPath = -1;

            // From now on the loop reads for this path alone.
            if (incoming != nullptr && emphasisRunning)
                emphasis.copyPreEmphasisFrom (incomingEmphasis);
        }
    }

    if (emphasisAtAll)
        emphasis.deEmphasise (channelPointers.data(), numChannels, numSamples, emphasisAmounts.data());

    for (int channel = 0; channel < numChannels; ++channel)
        speeds[(size_t) channel] = current.speedFor (channel);

    wowLine.modulate (numSamples, current.warble, speeds.data(), current.speedLink);

    // On the chosen instruction set, the whole pass with its per-channel
    // state in the loop's own locals.
    simd::run (isa, [&]
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = channelPointers[(size_t) channel];

            // Smear (a one-pole low-pass), the line, Style C's hiss and the DC
            // blocker in one pass.
            auto smeared = smearState[(size_t) channel];
            auto blocker = dcBlockers[(size_t) channel];
            const auto blockerGain = dcBlockerGain, blockerPole = dcBlockerPole;
            const auto* poles = smearPoles.data();
            const auto fixedPole = smearPole;
            const auto* channelHiss = hissBuffer.data() + (size_t) channel * spec.maximumBlockSize;

            const auto blockDc = [&] (float out, int)
            {
                const auto blocked = blockerGain * (out - blocker.input) + blockerPole * blocker.output;
                blocker = { out, blocked };
                return blocked;
            };

            const auto run = [&] (auto&& smear, auto&& after) { wowLine.processWith (channel, samples, numSamples, smear, after); };
            const auto glidingSmear = [&] (float s, int i) { return smeared = poles[i] * (smeared - s) + s; };
            const auto fixedSmear = [&] (float s, int) { return smeared = fixedPole * (smeared - s) + s; };
            const auto hissThenBlock = [&] (float out, int i) { return blockDc ((float) ((double) out + channelHiss[i]), i); };

            if (noiseEnabled && hissAfterLine)
                smearGliding ? run (glidingSmear, hissThenBlock) : run (fixedSmear, hissThenBlock);
            else
                smearGliding ? run (glidingSmear, blockDc) : run (fixedSmear, blockDc);

            smearState[(size_t) channel] = smeared;
            dcBlockers[(size_t) channel] = blocker;
        }
    });

    wowLine.advance (numSamples);
}

// Counts the elements the vectors hold, not their spare capacity.
size_t TapeProcessor::getAllocatedBytes() const noexcept
{
    const auto blockValues = driveValues.size() + smearPoles.size() + fuzzValues.size() + fadeWeights.size()
                           + emphasisAmounts.size() + curveInput.size() + fadeBuffer.size();
    auto pathBytes = incomingBuffer.size() * sizeof (float) + (highDrive.size() + highWeights.size()) * sizeof (float);

    for (const auto& path : paths)
        pathBytes += path.getAllocatedBytes();

    for (const auto& averaged : averagedCurves)
        pathBytes += averaged.getAllocatedBytes();

    return wowLine.getAllocatedBytes() + hiss.getAllocatedBytes() + pathBytes
         + (blockValues + smearState.size()) * sizeof (float) + hissBuffer.size() * sizeof (double);
}
