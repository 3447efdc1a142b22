#include "dsp/HalfBandOversampler.h"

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

    // The low-passes of the last step down, from bench/decimator-design.py:
    // for the 4x path (--factor 4), h[0] .. h[47] of 95; h[47] is the centre,
    // the rest mirror it.
    constexpr double decimatorHalf[48] {
        2.0849593702747094e-05, 1.0852815697051347e-05, -4.185727284281534e-05, -5.4292198260154673e-05,
        4.7326027758187168e-05, 0.00012465068230067055, -2.2136455663271705e-05, -0.00023134182527623345,
        -8.416539098010794e-05, 0.0003329775297049652, 0.00029690193924781941, -0.00037466192264701075,
        -0.00063450548193476895, 0.00025719141685668403, 0.0010541039863363473, 0.00011884936985080362,
        -0.001452251026688507, -0.00083586152170569169, 0.0016427431109591359, 0.0018970731012709168,
        -0.0013876406100670621, -0.0031875653197456118, 0.00043834979587376087, 0.0044334975531995649,
        0.001380890180298228, -0.0052066240451650774, -0.0040853082801576438, 0.0049648706908531053,
        0.0074405854419755512, -0.0031455672246761546, -0.0109083854212105, -0.00071091985362829486,
        0.013635557196085554, 0.0068254678331201753, -0.014493458488654043, -0.015070259001847778,
        0.012133388862808799, 0.024914877717998548, -0.0049687333866251585, -0.035453833448378207,
        -0.0091794626013942358, 0.045519509168093428, 0.034755630316026548, -0.053865770859580595,
        -0.087458712877487341, 0.059385415026846917, 0.3118734201731404, 0.43869666996922063
    };

    // For the 2x path (--factor 2), shorter to match its shorter upsampler.
    constexpr double decimatorHalfAt2x[36] {
        -0.00017739119670779238, -8.7203566891675338e-05, 0.00037936637706852914, 0.0002038777521083905,
        -0.0004802153163982548, -0.00064571790541490827, 0.00056993398626506257, 0.0012420342529750642,
        -0.00031674549175457809, -0.0020524681777036148, -0.00039520771997406887, 0.0028249695572821472,
        0.001782264515608653, -0.0032573248377084068, -0.0038729247299700122, 0.002875593429118741,
        0.0065176290133659286, -0.0011717048420494859, -0.0092764574322945232, -0.0023056720752429533,
        0.01139822082020614, 0.0078176011899394691, -0.011843626591219765, -0.015305743165571794,
        0.0093157900782709704, 0.024332772969848777, -0.002245282340505513, -0.034083498066183833,
        -0.011566188085242719, 0.043467528294818918, 0.036607502076196889, -0.051295114023595066,
        -0.08863400257525951, 0.056491891894114396, 0.31230731851068733, 0.44175638684362595
    };

    constexpr int decimatorLength = 2 * (int) std::size (decimatorHalf) - 1;
    constexpr int decimatorLengthAt2x = 2 * (int) std::size (decimatorHalfAt2x) - 1;
    static_assert (decimatorLength % 4 == 3 && decimatorLengthAt2x % 4 == 3, "the delay must make whole base samples with the upsampler's");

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
    // A half-band filter delays by 2K - 1 samples at its higher rate: the
    // first stage's upsampler by K - 0.5 base samples, the second stage by
    // 2K - 1 samples at 2x both ways, which the pad makes K whole base
    // samples. The last step down delays by (N - 1) / 2 samples at 2x.
    constexpr auto at2x = 2 * stageAt2x.halfLength - 1 + (decimatorLengthAt2x - 1) / 2;
    constexpr auto firstAt4x = 2 * firstStage.halfLength - 1 + (decimatorLength - 1) / 2;
    static_assert (at2x % 2 == 0 && firstAt4x % 2 == 0, "a whole number of base samples");

    if (factorToUse >= 4)
        return firstAt4x / 2 + secondStage.halfLength;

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
        padLine.assign ((size_t) numChannelsPrepared, 0.0f);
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
    std::fill (padLine.begin(), padLine.end(), 0.0f);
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

            // The one-sample pad at 2x.
            auto& held = padLine[(size_t) channel];

            for (int i = 0; i < 2 * numSamples; ++i)
                std::swap (held, twice[i]);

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

    return (stageFloats (first) + stageFloats (second) + lastFloats + middle.size() + high.size() + padLine.size()) * sizeof (float)
         + highPointers.size() * sizeof (float*);
}
