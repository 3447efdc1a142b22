#include "dsp/HalfBandOversampler.h"

#include "dsp/AntiderivativeCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// SSE2 is the x86-64 baseline; other targets take the plain loop.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define VENDREL_OVERSAMPLER_SSE2 1
#else
 #define VENDREL_OVERSAMPLER_SSE2 0
#endif

namespace
{
    /** The zeroth-order modified Bessel function of the first kind, by its series. */
    double besselI0 (double x) noexcept
    {
        auto sum = 1.0, term = 1.0;

        for (int k = 1; k < 64 && term > 1.0e-17 * sum; ++k)
        {
            const auto half = x / (2.0 * k);
            term *= half * half;
            sum += term;
        }

        return sum;
    }

    // The low-passes of the last step down, from bench/decimator-design.py,
    // which also lift the treble that the averaged curve's linear part takes
    // and even out the half-band stages' ripple:
    // for the 4x path (--factor 4), h[0] .. h[47] of 95; h[47] is the centre,
    // the rest mirror it.
    constexpr double decimatorHalf[48] {
        2.1472037374431194e-05, 1.0708144474263909e-05, -4.4097316890763252e-05, -5.626977672139283e-05,
        5.0208248689070704e-05, 0.00013017828899778222, -2.3991396226580308e-05, -0.0002420452180612739,
        -8.7270778440619957e-05, 0.00034824298020124961, 0.00030946899445419209, -0.00039179569244424199,
        -0.00066178306348379623, 0.00026956565346743688, 0.0011001003466607807, 0.00012291974738798067,
        -0.0015158478770780643, -0.0008713001134275101, 0.0017149136590987202, 0.0019793658754243739,
        -0.0014482206312349151, -0.0033265783372765753, 0.00045618697786215879, 0.0046265950611317818,
        0.0014448808292145117, -0.0054310908498033912, -0.0042700938867367491, 0.005172894533097435,
        0.0077730000577493838, -0.0032635607689501696, -0.011388086386967464, -0.0007764841076407465,
        0.014219321720986491, 0.0071748140618155213, -0.015081187449036495, -0.015790024057761778,
        0.012556471791590034, 0.026051487794406376, -0.0049743905922485935, -0.036968589369700017,
        -0.0099484522190062159, 0.047216709718178013, 0.036857334410404896, -0.055084456068764165,
        -0.091898920717605928, 0.056685953631286541, 0.31484223355936725, 0.44481901710437355
    };

    // For the 2x path (--factor 2), shorter to match its shorter upsampler.
    constexpr double decimatorHalfAt2x[36] {
        -0.00026907801022906316, -4.5588445068068486e-06, 0.00044003175747634035, 0.00023028920160533863,
        -0.0006840713692102151, -0.00071656149871246043, 0.00080118558004175599, 0.0015159548633559231,
        -0.000558136200537724, -0.0025525541879148472, -0.00030501323584435997, 0.0035937152409649289,
        0.0020157397616458678, -0.0042089975424576169, -0.004644497575982163, 0.0038092881258102707,
        0.00799453576648761, -0.0017315486763397679, -0.011498423184878318, -0.0026017193958430608,
        0.014186269050937192, 0.0095108960555585972, -0.014699560491508858, -0.018880163433404887,
        0.011356800877696901, 0.03004393321245593, -0.0021271825055917699, -0.041704873879905763,
        -0.015758275089460018, 0.051783494254669424, 0.047659597662433426, -0.056303523645406188,
        -0.11003202061419626, 0.042840672187185909, 0.32605137078530516, 0.47089396999659905
    };

    constexpr int decimatorLength = 2 * (int) std::size (decimatorHalf) - 1;
    constexpr int decimatorLengthAt2x = 2 * (int) std::size (decimatorHalfAt2x) - 1;

    /** out[m] = sum over j < numTaps of taps[j] x[m - j], for a symmetric
        `taps`; x has numTaps - 1 samples of history before x[0]. Each output
        adds the pairs x[m - j] + x[m - numTaps + 1 + j] in order of j, then,
        for an odd numTaps, the centre tap's product, in the vector loop and in
        the plain one alike. */
    void symmetricFir (const float* x, const float* taps, int numTaps, float* out, int numSamples) noexcept
    {
        const auto half = numTaps / 2;
        int m = 0;

       #if VENDREL_OVERSAMPLER_SSE2
        // Sixteen outputs at a time share each tap's broadcast and the loop's
        // own steps over four sums; each output's sum is formed as in the
        // four-wide loop.
        for (; m + 16 <= numSamples; m += 16)
        {
            auto s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
            const auto* newer = x + m;
            const auto* older = x + m - numTaps + 1;

            for (int j = 0; j < half; ++j)
            {
                const auto tap = _mm_set1_ps (taps[j]);
                s0 = _mm_add_ps (s0, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (newer - j), _mm_loadu_ps (older + j))));
                s1 = _mm_add_ps (s1, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (newer - j + 4), _mm_loadu_ps (older + j + 4))));
                s2 = _mm_add_ps (s2, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (newer - j + 8), _mm_loadu_ps (older + j + 8))));
                s3 = _mm_add_ps (s3, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (newer - j + 12), _mm_loadu_ps (older + j + 12))));
            }

            if (numTaps % 2 != 0)
            {
                const auto centre = _mm_set1_ps (taps[half]);
                const auto* middle = x + m - half;
                s0 = _mm_add_ps (s0, _mm_mul_ps (centre, _mm_loadu_ps (middle)));
                s1 = _mm_add_ps (s1, _mm_mul_ps (centre, _mm_loadu_ps (middle + 4)));
                s2 = _mm_add_ps (s2, _mm_mul_ps (centre, _mm_loadu_ps (middle + 8)));
                s3 = _mm_add_ps (s3, _mm_mul_ps (centre, _mm_loadu_ps (middle + 12)));
            }

            _mm_storeu_ps (out + m, s0);
            _mm_storeu_ps (out + m + 4, s1);
            _mm_storeu_ps (out + m + 8, s2);
            _mm_storeu_ps (out + m + 12, s3);
        }

        for (; m + 8 <= numSamples; m += 8)
        {
            auto low = _mm_setzero_ps(), high = _mm_setzero_ps();

            for (int j = 0; j < half; ++j)
            {
                const auto tap = _mm_set1_ps (taps[j]);
                const auto* newer = x + m - j;
                const auto* older = x + m - numTaps + 1 + j;
                low = _mm_add_ps (low, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (newer), _mm_loadu_ps (older))));
                high = _mm_add_ps (high, _mm_mul_ps (tap, _mm_add_ps (_mm_loadu_ps (newer + 4), _mm_loadu_ps (older + 4))));
            }

            if (numTaps % 2 != 0)
            {
                const auto centre = _mm_set1_ps (taps[half]);
                low = _mm_add_ps (low, _mm_mul_ps (centre, _mm_loadu_ps (x + m - half)));
                high = _mm_add_ps (high, _mm_mul_ps (centre, _mm_loadu_ps (x + m + 4 - half)));
            }

            _mm_storeu_ps (out + m, low);
            _mm_storeu_ps (out + m + 4, high);
        }

        for (; m + 4 <= numSamples; m += 4)
        {
            auto sum = _mm_setzero_ps();

            for (int j = 0; j < half; ++j)
            {
                const auto pair = _mm_add_ps (_mm_loadu_ps (x + m - j), _mm_loadu_ps (x + m - numTaps + 1 + j));
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (taps[j]), pair));
            }

            if (numTaps % 2 != 0)
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (taps[half]), _mm_loadu_ps (x + m - half)));

            _mm_storeu_ps (out + m, sum);
        }
       #endif

        for (; m < numSamples; ++m)
        {
            auto sum = 0.0f;

            for (int j = 0; j < half; ++j)
                sum += taps[j] * (x[m - j] + x[m - numTaps + 1 + j]);

            if (numTaps % 2 != 0)
                sum += taps[half] * x[m - half];

            out[m] = sum;
        }
    }
}

std::vector<float> HalfBandOversampler::evenTaps (Design design)
{
    // The prototype has N = 4K - 1 taps around the centre c = 2K - 1:
    // h[c + t] = sinc (t / 2) / 2 times a Kaiser window, zero at every even
    // t but 0; the nonzero taps off the centre are those at odd t, which are
    // the even indices 0, 2, ..., 4K - 2.
    const auto numTaps = 2 * design.halfLength;
    const auto centre = (double) (2 * design.halfLength - 1);
    const auto windowScale = 1.0 / besselI0 (design.beta);

    std::vector<double> taps ((size_t) numTaps);
    auto sum = 0.0;

    for (int j = 0; j < numTaps; ++j)
    {
        const auto t = 2.0 * j - centre;
        const auto x = 1.57079632679489661923 * t;
        const auto ratio = t / centre;
        const auto window = besselI0 (design.beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) * windowScale;
        taps[(size_t) j] = 0.5 * std::sin (x) / x * window;
        sum += taps[(size_t) j];
    }

    // The even phase must add up to exactly half, as the centre tap does, so
    // that both phases pass DC alike and no image of DC appears.
    std::vector<float> result ((size_t) numTaps);

    for (int j = 0; j < numTaps; ++j)
        result[(size_t) j] = (float) (taps[(size_t) j] * 0.5 / sum);

    return result;
}

std::vector<float> HalfBandOversampler::decimatorTaps (int factorToUse)
{
    const auto length = factorToUse == 2 ? decimatorLengthAt2x : decimatorLength;
    const auto* half = factorToUse == 2 ? decimatorHalfAt2x : decimatorHalf;
    std::vector<float> taps ((size_t) length);

    for (int i = 0; i < length; ++i)
        taps[(size_t) i] = (float) half[std::min (i, length - 1 - i)];

    return taps;
}

//==============================================================================
void HalfBandOversampler::Stage::prepare (Design design, int numChannels, int maximumInputSamples, bool downToo)
{
    halfLength = design.halfLength;
    numTaps = 2 * halfLength;
    stride = numTaps + 2 * maximumInputSamples;

    downTaps = evenTaps (design);
    upTaps = downTaps;

    for (auto& tap : upTaps)
        tap *= 2.0f;

    // Each channel's line holds the history, then one block.
    upLine.assign ((size_t) (stride * numChannels), 0.0f);
    evenLine.assign (downToo ? (size_t) (stride * numChannels) : 0, 0.0f);
    oddLine.assign (downToo ? (size_t) (stride * numChannels) : 0, 0.0f);
    scratch.assign ((size_t) maximumInputSamples, 0.0f);
}

void HalfBandOversampler::Stage::reset() noexcept
{
    std::fill (upLine.begin(), upLine.end(), 0.0f);
    std::fill (evenLine.begin(), evenLine.end(), 0.0f);
    std::fill (oddLine.begin(), oddLine.end(), 0.0f);
}

void HalfBandOversampler::Stage::up (int channel, const float* input, float* output, int numSamples) noexcept
{
    // y[2m] = sum 2 h[2j] x[m - j];  y[2m + 1] = 2 h[c] x[m - K + 1] = x[m - K + 1].
    const auto history = numTaps - 1;
    auto* line = upLine.data() + (size_t) (channel * stride);
    auto* x = line + history;

    std::copy (input, input + numSamples, x);
    symmetricFir (x, upTaps.data(), numTaps, scratch.data(), numSamples);

    const auto* delayed = x - (halfLength - 1);

    for (int m = 0; m < numSamples; ++m)
    {
        output[2 * m] = scratch[(size_t) m];
        output[2 * m + 1] = delayed[m];
    }

    std::memmove (line, line + numSamples, (size_t) history * sizeof (float));
}

void HalfBandOversampler::Stage::down (int channel, const float* input, float* output, int numSamples) noexcept
{
    // y[m] = sum h[2j] v[2m - 2j] + h[c] v[2m - 2K + 1]: the even samples through
    // the even phase, the odd ones delayed by K and halved.
    const auto history = numTaps - 1;
    auto* evens = evenLine.data() + (size_t) (channel * stride);
    auto* odds = oddLine.data() + (size_t) (channel * stride);
    auto* e = evens + history;
    auto* o = odds + halfLength;

    for (int m = 0; m < numSamples; ++m)
    {
        e[m] = input[2 * m];
        o[m] = input[2 * m + 1];
    }

    symmetricFir (e, downTaps.data(), numTaps, output, numSamples);

    for (int m = 0; m < numSamples; ++m)
        output[m] += 0.5f * odds[m];

    std::memmove (evens, evens + numSamples, (size_t) history * sizeof (float));
    std::memmove (odds, odds + numSamples, (size_t) halfLength * sizeof (float));
}

//==============================================================================
void HalfBandOversampler::Decimator::prepare (int factorToUse, int numChannels, int maximumOutputSamples)
{
    const auto taps = decimatorTaps (factorToUse);
    evenTaps.clear();
    oddTaps.clear();

    for (size_t i = 0; i < taps.size(); ++i)
        (i % 2 == 0 ? evenTaps : oddTaps).push_back (taps[i]);

    evenCount = (int) evenTaps.size();
    oddCount = (int) oddTaps.size();
    stride = evenCount + maximumOutputSamples;

    evenLine.assign ((size_t) (stride * numChannels), 0.0f);
    oddLine.assign ((size_t) (stride * numChannels), 0.0f);
    scratch.assign ((size_t) maximumOutputSamples, 0.0f);
}

void HalfBandOversampler::Decimator::reset() noexcept
{
    std::fill (evenLine.begin(), evenLine.end(), 0.0f);
    std::fill (oddLine.begin(), oddLine.end(), 0.0f);
}

void HalfBandOversampler::Decimator::down (int channel, const float* input, float* output, int numSamples) noexcept
{
    // y[m] = sum h[i] v[2m - i] = sum h[2j] e[m - j] + sum h[2j + 1] o[m - 1 - j],
    // with e and o the even and odd samples of v; the odd line keeps one more
    // sample of history for that step.
    const auto evenHistory = evenCount - 1, oddHistory = oddCount;
    auto* evens = evenLine.data() + (size_t) (channel * stride);
    auto* odds = oddLine.data() + (size_t) (channel * stride);
    auto* e = evens + evenHistory;
    auto* o = odds + oddHistory;

    for (int m = 0; m < numSamples; ++m)
    {
        e[m] = input[2 * m];
        o[m] = input[2 * m + 1];
    }

    symmetricFir (e, evenTaps.data(), evenCount, output, numSamples);
    symmetricFir (o - 1, oddTaps.data(), oddCount, scratch.data(), numSamples);

    for (int m = 0; m < numSamples; ++m)
        output[m] += scratch[(size_t) m];

    std::memmove (evens, evens + numSamples, (size_t) evenHistory * sizeof (float));
    std::memmove (odds, odds + numSamples, (size_t) oddHistory * sizeof (float));
}

//==============================================================================
int HalfBandOversampler::latencyFor (int factorToUse) noexcept
{
    // One way through a half-band stage delays by 2K - 1 samples at its higher
    // rate, the last step down by (N - 1) / 2 samples at 2x, and the averaged
    // curve between by its own delay at the highest rate.
    constexpr auto curve = AntiderivativeCurve::delaySamples;
    constexpr auto at2x = 2 * stageAt2x.halfLength - 1 + curve + (decimatorLengthAt2x - 1) / 2;
    constexpr auto innerAt4x = 2 * (2 * secondStage.halfLength - 1) + curve;
    constexpr auto outerAt4x = 2 * firstStage.halfLength - 1 + innerAt4x / 2 + (decimatorLength - 1) / 2;
    static_assert (at2x % 2 == 0 && innerAt4x % 2 == 0 && outerAt4x % 2 == 0, "a whole number of base samples");

    if (factorToUse >= 4)
        return outerAt4x / 2;

    return factorToUse == 2 ? at2x / 2 : 0;
}

void HalfBandOversampler::prepare (int factorToUse, int numChannels, int maximumBlockSize)
{
    factor = factorToUse >= 4 ? 4 : (factorToUse == 2 ? 2 : 1);
    latency = latencyFor (factor);
    maximumBlock = std::max (1, maximumBlockSize);
    numChannelsPrepared = std::max (1, numChannels);

    // A factor of 1 only copies, through `high`.
    if (factor >= 2)
    {
        first.prepare (factor == 2 ? stageAt2x : firstStage, numChannelsPrepared, maximumBlock, false);
        last.prepare (factor, numChannelsPrepared, maximumBlock);
    }

    if (factor == 4)
    {
        second.prepare (secondStage, numChannelsPrepared, 2 * maximumBlock, true);
        middle.assign ((size_t) (2 * maximumBlock * numChannelsPrepared), 0.0f);
    }

    high.assign ((size_t) (factor * maximumBlock * numChannelsPrepared), 0.0f);
    highPointers.assign ((size_t) numChannelsPrepared, nullptr);

    for (int channel = 0; channel < numChannelsPrepared; ++channel)
        highPointers[(size_t) channel] = high.data() + (size_t) (channel * factor * maximumBlock);
}

void HalfBandOversampler::reset() noexcept
{
    first.reset();
    second.reset();
    last.reset();
}

float* const* HalfBandOversampler::upsample (const float* const* input, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, numChannelsPrepared);
    numSamples = std::min (numSamples, maximumBlock);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* out = highPointers[(size_t) channel];

        if (factor == 1)
        {
            std::copy (input[channel], input[channel] + numSamples, out);
        }
        else if (factor == 2)
        {
            first.up (channel, input[channel], out, numSamples);
        }
        else
        {
            auto* twice = middle.data() + (size_t) (channel * 2 * maximumBlock);
            first.up (channel, input[channel], twice, numSamples);
            second.up (channel, twice, out, 2 * numSamples);
        }
    }

    return highPointers.data();
}

void HalfBandOversampler::downsample (float* const* output, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, numChannelsPrepared);
    numSamples = std::min (numSamples, maximumBlock);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = highPointers[(size_t) channel];

        if (factor == 1)
        {
            std::copy (in, in + numSamples, output[channel]);
        }
        else if (factor == 2)
        {
            last.down (channel, in, output[channel], numSamples);
        }
        else
        {
            auto* twice = middle.data() + (size_t) (channel * 2 * maximumBlock);
            second.down (channel, in, twice, 2 * numSamples);
            last.down (channel, twice, output[channel], numSamples);
        }
    }
}

std::size_t HalfBandOversampler::getAllocatedBytes() const noexcept
{
    const auto stageFloats = [] (const Stage& stage)
    {
        return stage.upLine.size() + stage.evenLine.size() + stage.oddLine.size() + stage.scratch.size()
             + stage.upTaps.size() + stage.downTaps.size();
    };

    const auto lastFloats = last.evenTaps.size() + last.oddTaps.size() + last.evenLine.size() + last.oddLine.size() + last.scratch.size();

    return (stageFloats (first) + stageFloats (second) + lastFloats + middle.size() + high.size()) * sizeof (float)
         + highPointers.size() * sizeof (float*);
}
