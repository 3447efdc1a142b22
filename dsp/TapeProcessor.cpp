#include "dsp/TapeProcessor.h"

#include <cmath>
#include <cstring>

// SSE2 is the x86-64 baseline; other targets take the one-channel code.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define VENDREL_TAPE_SSE2 1
#else
 #define VENDREL_TAPE_SSE2 0
#endif

namespace
{
    constexpr double twoPi = 6.2831854820251465;   // 2 pi rounded to float

    // 10^(level / 20) as exp(level / 20 * ln 10).
    constexpr double decibelsToExponent = 0.05 * 2.302585092994045684;

    //==========================================================================
    // exp and tanh in double precision without branches or library calls, so
    // that the loops over a block vectorise. Both agree with the C library to
    // a few units in the last place of a double, far below the float that
    // their results are rounded to.

    /** 2^k for a whole k in [-1022, 1023], given as `shifted` = k + 0x1.8p52. */
    inline double powerOfTwo (double shifted) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        bits = (bits << 52) + 0x3ff0000000000000ull;   // k into the exponent of 1.0
        double result;
        std::memcpy (&result, &bits, sizeof result);
        return result;
    }

    /** x = k ln 2 + r with |r| <= ln 2 / 2; returns r, sets `shifted` to k + 0x1.8p52. */
    inline double reduce (double x, double& shifted) noexcept
    {
        constexpr double shifter = 0x1.8p52, log2e = 1.4426950408889634;
        constexpr double ln2High = 0x1.62e42fee00000p-1, ln2Low = 0x1.a39ef35793c76p-33;   // k ln2High is exact

        shifted = x * log2e + shifter;   // rounds to the nearest whole k
        const auto k = shifted - shifter;
        return (x - k * ln2High) - k * ln2Low;
    }

    /** exp(r) - 1 for |r| <= ln 2 / 2: its Taylor series to r^13. */
    inline double expm1Reduced (double r) noexcept
    {
        auto p = 1.0 / 6227020800.0;
        p = p * r + 1.0 / 479001600.0;
        p = p * r + 1.0 / 39916800.0;
        p = p * r + 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        return r + r * r * p;
    }

    /** exp(x) for x in [-700, 700]. */
    inline double fastExp (double x) noexcept
    {
        double shifted;
        const auto r = reduce (x, shifted);
        return powerOfTwo (shifted) * (1.0 + expm1Reduced (r));
    }

    /** tanh(x) as e / (e + 2) with e = exp(2|x|) - 1; |x| is capped at 20,
        where tanh is 1 to double precision. NaN stays NaN. */
    inline double fastTanh (double x) noexcept
    {
        const auto z = std::min (2.0 * std::abs (x), 40.0);
        double shifted;
        const auto r = reduce (z, shifted);
        const auto scale = powerOfTwo (shifted);
        const auto e = scale * expm1Reduced (r) + (scale - 1.0);   // exact for k = 0, where e is small
        return std::copysign (e / (e + 2.0), x);
    }

    //==========================================================================
    // tanh in single precision, for the curve of Style D, whose two tanh per
    // sample cost most: within a few units in the last place of a float of
    // the C library's tanh, and the loop over a block runs four samples per
    // instruction instead of two.

    /** exp(r) - 1 for |r| <= ln 2 / 2: its Taylor series to r^7, whose
        remainder stays below a tenth of a float's last place. */
    inline float expm1ReducedFloat (float r) noexcept
    {
        auto p = 1.0f / 5040.0f;
        p = p * r + 1.0f / 720.0f;
        p = p * r + 1.0f / 120.0f;
        p = p * r + 1.0f / 24.0f;
        p = p * r + 1.0f / 6.0f;
        p = p * r + 0.5f;
        return r + r * r * p;
    }

    /** tanh(x) as e / (e + 2) with e = exp(2|x|) - 1; |x| is capped at 10,
        where tanh is 1 to single precision. NaN stays NaN. */
    inline float fastTanhFloat (float x) noexcept
    {
        constexpr float shifter = 0x1.8p23f, log2e = 1.44269504f;
        constexpr float ln2High = 0x1.62e4p-1f, ln2Low = 0x1.7f7d1cp-20f;   // k ln2High is exact

        const auto z = std::min (2.0f * std::abs (x), 20.0f);
        const auto shifted = z * log2e + shifter;   // rounds to the nearest whole k
        const auto k = shifted - shifter;
        const auto r = (z - k * ln2High) - k * ln2Low;

        std::uint32_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        bits = (bits << 23) + 0x3f800000u;   // k into the exponent of 1.0
        float scale;
        std::memcpy (&scale, &bits, sizeof scale);

        const auto e = scale * expm1ReducedFloat (r) + (scale - 1.0f);   // exact for k = 0, where e is small
        return std::copysign (e / (e + 2.0f), x);
    }

    /** The saturation curves of Styles A, B and C in double precision;
        `scale` is 5 d for A and 8 d for C (unused by B). */
    template <TapeStyle style>
    double saturate (double x, double d, double scale) noexcept
    {
        if constexpr (style == TapeStyle::B)
        {
            const auto doubled = 2.0 * x;
            const auto squared = doubled * doubled;
            const auto shaped = fastTanh (squared * squared);
            return (1.0 - d) * x + d * (x > 0.0 ? shaped : 0.0);
        }
        else if constexpr (style == TapeStyle::C)
        {
            const auto y = x * scale;
            return fastTanh (y * y * y + 1.5 * y * y + y) / scale;
        }
        else
        {
            const auto y = x * scale;
            return fastTanh (y * y * y * y - y * y + y) / scale;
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
    const auto numChannels = (int) spec.numChannels;
    const auto maximumBlockSize = (int) spec.maximumBlockSize;

    wowLineLength = std::max (4, (int) (spec.sampleRate * 0.04) + 1);
    auto ringSize = 8;
    while (ringSize < wowLineLength + 2)
        ringSize *= 2;
    wowRing.assign ((size_t) (ringSize * numChannels), 0.0f);
    wowRingMask = ringSize - 1;
    wowWritePosition = 0;

    warbleSmoothers.prepare (spec);

    for (auto& phase : lfoPhase)
        phase = 0.0;

    smearState.assign ((size_t) numChannels, 0.0f);

    emphasis.prepare (spec.sampleRate, numChannels, maximumBlockSize);
    envelopeFollower.prepare (spec.sampleRate, numChannels);

    envelopeBuffer.setSize (numChannels, maximumBlockSize);
    envelopeBuffer.clear();

    curveBuffer.assign ((size_t) maximumBlockSize, 0.0f);
    hissBuffer.assign ((size_t) maximumBlockSize, 0.0);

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

void TapeProcessor::makeHiss (const float* envelope, int numSamples) noexcept
{
    auto* hiss = hissBuffer.data();
    const auto fuzz = blockValues.fuzz;

    // The draws in order, then the decibels to gains in a loop that vectorises.
    if (blockValues.fuzzSmooth)
        for (int i = 0; i < numSamples; ++i)
            hiss[i] = nextRandom() * fuzz * (double) envelope[i] * 68.0 - 80.0;
    else
        for (int i = 0; i < numSamples; ++i)
            hiss[i] = nextRandom() * fuzz * 68.0 - 80.0;

    // Draws, Fuzz and envelope are never negative, so the level never falls
    // below -80 dB, let alone to the -100 dB under which the hiss would be 0.
    for (int i = 0; i < numSamples; ++i)
        hiss[i] = fastExp (hiss[i] * decibelsToExponent);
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
    if (noiseEnabled)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* input = block.block.getChannelPointer ((size_t) channel);
            auto* samples = envelopeBuffer.getWritePointer (channel);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = std::min (1.0f, std::abs (input[i]) * 128.0f);

            envelopeFollower.process (samples, channel, numSamples);
        }
    }

    // Treble emphasis, added in proportion to Drive and Smear.
    if (style != Style::A)
        emphasis.addTo (block.block, numChannels, numSamples, std::min (1.0f, 2.0f * drive) + smear);

    if (link)
        lfoPhase[0] = lfoPhase[1].load();

    const auto d = (double) std::max (1.0e-9f, drive);
    blockValues.drive = d;
    blockValues.curveScale = (style == Style::C ? 8.0 : 5.0) * d;
    blockValues.fuzz = parameters.fuzz.modulatedNormalisedValue.get();
    blockValues.fuzzSmooth = fuzzSmooth;
    blockValues.smearPole = (float) std::sqrt (0.999 * (double) smear);
    blockValues.maximumDelay = (float) getMaximumWobbleSamples();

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

        if (noiseEnabled)
            makeHiss (envelopeBuffer.getReadPointer (channel), numSamples);

        switch (style)
        {
            case Style::B: noiseEnabled ? processChannel<Style::B, true, false> (channel, samples, numSamples)
                                        : processChannel<Style::B, false, false> (channel, samples, numSamples); break;
            case Style::C: noiseEnabled ? processChannel<Style::C, false, true> (channel, samples, numSamples)
                                        : processChannel<Style::C, false, false> (channel, samples, numSamples); break;
            case Style::D: noiseEnabled ? processChannel<Style::D, true, false> (channel, samples, numSamples)
                                        : processChannel<Style::D, false, false> (channel, samples, numSamples); break;
            case Style::A:
            default:       noiseEnabled ? processChannel<Style::A, true, false> (channel, samples, numSamples)
                                        : processChannel<Style::A, false, false> (channel, samples, numSamples); break;
        }
    }

    wowWritePosition += (std::uint32_t) numSamples;
}

template <TapeProcessor::Style curve, bool hissBeforeCurve, bool hissAfterLine>
void TapeProcessor::processChannel (int channel, float* samples, int numSamples) noexcept
{
    // The curve of every sample first, in a loop that vectorises.
    const auto drive = blockValues.drive, curveScale = blockValues.curveScale;
    const auto* hiss = hissBuffer.data();
    auto* curved = curveBuffer.data();

    if constexpr (curve == Style::D)
    {
        // d tanh(2.5 x) tanh(4 x) + (1 - d) x in single precision.
        const auto d = (float) drive, rest = (float) (1.0 - drive);

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = samples[i];

            if constexpr (hissBeforeCurve)
                x = (float) ((double) x + hiss[i]);

            curved[i] = d * fastTanhFloat (2.5f * x) * fastTanhFloat (4.0f * x) + rest * x;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto x = samples[i];

            if constexpr (hissBeforeCurve)
                x = (float) ((double) x + hiss[i]);

            curved[i] = (float) saturate<curve> ((double) x, drive, curveScale);
        }
    }

    // Without Warble the line delays by exactly one sample.
    const auto& depth = warbleSmoothers.values[(size_t) channel];

    if (! depth.isSmoothing() && depth.getTargetValue() == 0.0f)
        runLine<false, hissAfterLine> (channel, samples, numSamples);
    else
        runLine<true, hissAfterLine> (channel, samples, numSamples);
}

template <bool modulated, bool hissAfterLine>
void TapeProcessor::runLine (int channel, float* samples, int numSamples) noexcept
{
    const auto smearPole = blockValues.smearPole, maximumDelay = blockValues.maximumDelay;
    const auto blockerGain = dcBlockerGain, blockerPole = dcBlockerPole;
    const auto* curved = curveBuffer.data();
    const auto* hiss = hissBuffer.data();
    auto* ring = wowRing.data() + (size_t) channel * (size_t) (wowRingMask + 1);
    const auto mask = (std::uint32_t) wowRingMask;
    const auto length = (std::uint32_t) wowLineLength;
    auto& warbleDepth = warbleSmoothers.values[(size_t) channel];
    auto smeared = smearState[(size_t) channel];
    auto blocker = dcBlockers[(size_t) channel];
    auto position = wowWritePosition;

    for (int i = 0; i < numSamples; ++i, ++position)
    {
        // Smear: one-pole low-pass after the curve.
        const auto s = curved[i];
        smeared = smearPole * (smeared - s) + s;

        float out;

        if constexpr (modulated)
        {
            // Third-order Lagrange read at a delay of d samples, taken as a
            // whole part and a fraction in [1, 2): the taps lie 0 to 3
            // samples beyond the whole part. Tap 0 is the position about to
            // be written, which still holds the sample of `length` ago.
            const auto delay = juce::jlimit (0.0f, maximumDelay, (maximumDelay - 2.0f) * warbleDepth.getNextValue() + 1.0f);
            auto whole = (std::uint32_t) (int) delay;
            auto fraction = delay - (float) (int) whole;

            if (whole >= 1)
            {
                fraction += 1.0f;
                --whole;
            }

            const auto tap = [&] (std::uint32_t offset) { return ring[(position - offset) & mask]; };
            const auto value1 = tap (whole == 0 ? length : whole);
            const auto value2 = tap (whole + 1), value3 = tap (whole + 2), value4 = tap (whole + 3);

            const auto d1 = fraction - 1.f, d2 = fraction - 2.f, d3 = fraction - 3.f;
            const auto c1 = -d1 * d2 * d3 / 6.f;
            const auto c2 = d2 * d3 * 0.5f;
            const auto c3 = -d1 * d3 * 0.5f;
            const auto c4 = d1 * d2 / 6.f;

            out = value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4);
        }
        else
        {
            out = ring[(position - 1) & mask];
        }

        ring[position & mask] = smeared;

        if constexpr (hissAfterLine)
            out = (float) ((double) out + std::abs (hiss[i]));

        const auto blocked = blockerGain * (out - blocker.input) + blockerPole * blocker.output;
        blocker = { out, blocked };
        samples[i] = blocked;
    }

    smearState[(size_t) channel] = smeared;
    dcBlockers[(size_t) channel] = blocker;
}

size_t TapeProcessor::getAllocatedBytes() const noexcept
{
    const auto lineSamples = wowRing.size() + curveBuffer.size() + 2 * hissBuffer.size();
    const auto scratchSamples = emphasis.poleValues.size()
                              + (size_t) (envelopeBuffer.getNumChannels() * envelopeBuffer.getNumSamples());
    return (lineSamples + scratchSamples) * sizeof (float) + smearState.size() * sizeof (float);
}

//==============================================================================
void TapeProcessor::Emphasis::prepare (double sampleRate, int numChannels, int maximumBlockSize)
{
    // The ladder's coefficients for drive 2 and its output taps for the
    // 12 dB high-pass (1, -2, 1) times its output gain of 1.2.
    drive = 2.0f;
    gain = std::pow (drive, float (-2.642)) * float (0.6103) + float (0.3903);
    drive2 = drive * float (0.04) + float (0.96);
    gain2 = std::pow (drive2, float (-2.642)) * float (0.6103) + float (0.3903);

    const auto rate = (float) sampleRate;
    const auto scaler = float (-2.0 * juce::MathConstants<double>::pi) / rate;
    const auto target = std::exp (2000.0f * scaler);

    pole.reset ((double) rate, (double) 0.05f);

    if (prepared)
    {
        pole.setCurrentAndTargetValue (target);
    }
    else
    {
        // A fresh ladder starts at its default cutoff of 200 Hz and glides.
        pole.setCurrentAndTargetValue (std::exp (200.0f * scaler));
        pole.setTargetValue (target);
        prepared = true;
    }

    poleValues.assign ((size_t) maximumBlockSize, 0.0f);
    states.assign ((size_t) numChannels, {});
}

TapeProcessor::Emphasis::Saturation::Saturation()
{
    // The points and the index mapping of the ladder's lookup table.
    constexpr auto minimum = -5.0f, maximum = 5.0f;
    constexpr size_t numPoints = 128;
    scaler = float (numPoints - 1) / (maximum - minimum);
    offset = -minimum * scaler;

    for (size_t i = 0; i < numPoints; ++i)
        table[i] = std::tanh (juce::jlimit (minimum, maximum, juce::jmap (float (i), 0.0f, float (numPoints - 1), minimum, maximum)));

    table[numPoints] = table[numPoints - 1];

    for (size_t i = 0; i < numPoints; ++i)
    {
        pairs[2 * i] = table[i];
        pairs[2 * i + 1] = table[i + 1] - table[i];
    }
}

void TapeProcessor::Emphasis::addTo (juce::dsp::AudioBlock<float>& block, int numChannels, int numSamples, float emphasisGain) noexcept
{
    // The cutoff moves once per sample for all channels together.
    const auto gliding = pole.isSmoothing();

    if (gliding)
        for (int i = 0; i < numSamples; ++i)
            poleValues[(size_t) i] = pole.getNextValue();

    auto channel = 0;

   #if VENDREL_TAPE_SSE2
    for (; channel + 1 < numChannels; channel += 2)
    {
        auto* left = block.getChannelPointer ((size_t) channel);
        auto* right = block.getChannelPointer ((size_t) channel + 1);
        auto& leftState = states[(size_t) channel];
        auto& rightState = states[(size_t) channel + 1];

        if (gliding)
            addToPair<true> (left, right, leftState, rightState, numSamples, emphasisGain);
        else
            addToPair<false> (left, right, leftState, rightState, numSamples, emphasisGain);
    }
   #endif

    for (; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);
        auto& state = states[(size_t) channel];

        if (gliding)
            addTo<true> (samples, state, numSamples, emphasisGain);
        else
            addTo<false> (samples, state, numSamples, emphasisGain);
    }
}

template <bool gliding>
void TapeProcessor::Emphasis::addTo (float* samples, std::array<float, 5>& state, int numSamples, float emphasisGain) const noexcept
{
    // The resonance of 0 maps to 0.1 in the ladder; its compensation term is 0 in high-pass mode.
    const auto feedback = float (0.1) * float (-4);
    const auto out0 = 1.0f * float (1.2), out1 = -2.0f * float (1.2), out2 = 1.0f * float (1.2);

    auto [s0, s1, s2, s3, s4] = state;
    const auto fixedPole = pole.getTargetValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a1 = gliding ? poleValues[(size_t) i] : fixedPole;
        const auto g = a1 * -1.0f + 1.0f;
        const auto b0 = g * float (0.76923076923);
        const auto b1 = g * float (0.23076923076);

        const auto x = samples[i];
        const auto dx = gain * saturation (drive * x);
        const auto a = dx + feedback * (gain2 * saturation (drive2 * s4));

        const auto b = b1 * s0 + a1 * s1 + b0 * a;
        const auto c = b1 * s1 + a1 * s2 + b0 * b;
        const auto d = b1 * s2 + a1 * s3 + b0 * c;
        const auto e = b1 * s3 + a1 * s4 + b0 * d;

        s0 = a;
        s1 = b;
        s2 = c;
        s3 = d;
        s4 = e;

        // The ladder's two remaining output taps are 0.
        samples[i] = x + (a * out0 + b * out1 + c * out2) * emphasisGain;
    }

    state = { s0, s1, s2, s3, s4 };
}

#if VENDREL_TAPE_SSE2
// Used only where SSE2 is available; elsewhere every channel takes the one-channel loop.
template <bool gliding>
void TapeProcessor::Emphasis::addToPair (float* left, float* right,
                                         std::array<float, 5>& leftState, std::array<float, 5>& rightState,
                                         int numSamples, float emphasisGain) const noexcept
{
    // Lane 0 is the left channel and lane 1 the right; the two table reads
    // of a sample share one vector: [s4 left, s4 right, x left, x right].
    const auto pair = [] (float a, float b) { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); };
    const auto splat = [] (float a) { return _mm_set1_ps (a); };

    auto s0 = pair (leftState[0], rightState[0]), s1 = pair (leftState[1], rightState[1]),
         s2 = pair (leftState[2], rightState[2]), s3 = pair (leftState[3], rightState[3]),
         s4 = pair (leftState[4], rightState[4]);

    const auto feedback = splat (float (0.1) * float (-4));
    const auto out0 = splat (1.0f * float (1.2)), out1 = splat (-2.0f * float (1.2)), out2 = splat (1.0f * float (1.2));
    const auto outputGain = splat (emphasisGain);
    const auto inputScale = _mm_setr_ps (drive2, drive2, drive, drive);
    const auto outputScale = _mm_setr_ps (gain2, gain2, gain, gain);
    const auto upper = splat (5.0f), lower = splat (-5.0f);
    const auto scaler = splat (saturation.scaler), offset = splat (saturation.offset);
    const auto* points = saturation.pairs.data();
    const auto minusOne = splat (-1.0f), one = splat (1.0f);
    const auto b0Scale = splat (float (0.76923076923)), b1Scale = splat (float (0.23076923076));

    const auto fixedPole = splat (pole.getTargetValue());
    const auto fixedG = _mm_add_ps (_mm_mul_ps (fixedPole, minusOne), one);
    const auto fixedB0 = _mm_mul_ps (fixedG, b0Scale), fixedB1 = _mm_mul_ps (fixedG, b1Scale);

    for (int i = 0; i < numSamples; ++i)
    {
        auto a1 = fixedPole, b0 = fixedB0, b1 = fixedB1;

        if constexpr (gliding)
        {
            a1 = splat (poleValues[(size_t) i]);
            const auto g = _mm_add_ps (_mm_mul_ps (a1, minusOne), one);
            b0 = _mm_mul_ps (g, b0Scale);
            b1 = _mm_mul_ps (g, b1Scale);
        }

        const auto x = pair (left[i], right[i]);

        // The table reads, clamped as the one-channel version clamps (NaN
        // reads the first point: minps passes it, maxps turns it into -5).
        const auto scaled = _mm_mul_ps (_mm_movelh_ps (s4, x), inputScale);
        const auto clamped = _mm_max_ps (_mm_min_ps (upper, scaled), lower);
        const auto index = _mm_add_ps (_mm_mul_ps (scaler, clamped), offset);
        const auto whole = _mm_cvttps_epi32 (index);
        const auto fraction = _mm_sub_ps (index, _mm_cvtepi32_ps (whole));

        alignas (16) std::uint32_t indices[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (indices), whole);
        const auto point = [points] (std::uint32_t k)
        {
            return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (points + 2 * (size_t) k)));
        };
        const auto low = _mm_unpacklo_ps (point (indices[0]), point (indices[1]));    // base 0, base 1, slope 0, slope 1
        const auto high = _mm_unpacklo_ps (point (indices[2]), point (indices[3]));   // base 2, base 3, slope 2, slope 3
        const auto shaped = _mm_mul_ps (_mm_add_ps (_mm_movelh_ps (low, high), _mm_mul_ps (fraction, _mm_movehl_ps (high, low))),
                                        outputScale);

        // shaped: [gain2 sat (drive2 s4), gain sat (drive x)] per channel.
        const auto a = _mm_add_ps (_mm_movehl_ps (shaped, shaped), _mm_mul_ps (feedback, shaped));

        const auto b = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, s0), _mm_mul_ps (a1, s1)), _mm_mul_ps (b0, a));
        const auto c = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, s1), _mm_mul_ps (a1, s2)), _mm_mul_ps (b0, b));
        const auto d = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, s2), _mm_mul_ps (a1, s3)), _mm_mul_ps (b0, c));
        const auto e = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b1, s3), _mm_mul_ps (a1, s4)), _mm_mul_ps (b0, d));

        s0 = a;
        s1 = b;
        s2 = c;
        s3 = d;
        s4 = e;

        const auto taps = _mm_add_ps (_mm_add_ps (_mm_mul_ps (a, out0), _mm_mul_ps (b, out1)), _mm_mul_ps (c, out2));
        const auto out = _mm_add_ps (x, _mm_mul_ps (taps, outputGain));
        _mm_store_ss (left + i, out);
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    const auto store = [] (std::array<float, 5>& l, std::array<float, 5>& r, size_t k, __m128 v)
    {
        l[k] = _mm_cvtss_f32 (v);
        r[k] = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    store (leftState, rightState, 0, s0);
    store (leftState, rightState, 1, s1);
    store (leftState, rightState, 2, s2);
    store (leftState, rightState, 3, s3);
    store (leftState, rightState, 4, s4);
}
#endif

//==============================================================================
void TapeProcessor::EnvelopeFollower::prepare (double sampleRate, int numChannels)
{
    const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    attack = (float) std::exp (expFactor / (double) 2.0f);
    release = (float) std::exp (expFactor / (double) 35.0f);
    levels.assign ((size_t) numChannels, 0.0f);
}

void TapeProcessor::EnvelopeFollower::process (float* samples, int channel, int numSamples) noexcept
{
    auto level = levels[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = std::abs (samples[i]);
        level = x + (x > level ? attack : release) * (level - x);
        samples[i] = level;
    }

   #if JUCE_DSP_ENABLE_SNAP_TO_ZERO
    juce::dsp::util::snapToZero (level);
   #endif

    levels[(size_t) channel] = level;
}
