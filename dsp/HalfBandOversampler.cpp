#include "dsp/HalfBandOversampler.h"

#include "dsp/AntiderivativeCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dsp/Simd.h"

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
    // and even out the half-band stages' ripple. Each table is the first half
    // and the centre; the rest mirror it.
    // For rates of the 48 kHz family, the 4x path (--factor 4), h[0] .. h[47] of 95.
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

    // For rates of the 44.1 kHz family (--rate 44100), longer for the narrower
    // band between 20 kHz and the base Nyquist: the 4x path's, h[0] .. h[77] of 155.
    constexpr double decimatorHalfAt44kHz[78] {
        -5.8321327363837108e-06, 7.3016325203219233e-06, 1.8399273929746841e-05, 1.1180882058250694e-06,
        -2.7810510223466721e-05, -1.0450107685305188e-05, 4.1905365390950298e-05, 3.122480591045109e-05,
        -5.3758513229323002e-05, -6.5115968403695669e-05, 5.7748549841401112e-05, 0.0001134442799343606,
        -4.5633947898998546e-05, -0.00017428320523584889, 8.0049659230150397e-06, 0.00024161775403588445,
        6.4523881049572131e-05, -0.00030438009850158469, -0.00017923161054314346, 0.00034632870649241516,
        0.0003389109537553857, -0.00034681352400048348, -0.00053941134490092439, 0.00028256203243011912,
        0.00076742277513295817, -0.0001306666711975632, -0.00099915794015177205, -0.00012760230397696392,
        0.0012002192906154323, 0.00050240413206462694, -0.0013270546092083702, -0.00099092866642373463,
        0.0013301522245743312, 0.0015736111400418708, -0.0011589212692555435, -0.0022116632578101985,
        0.00076787984112014766, 0.0028464181607207981, -0.00012365953593143292, -0.0034009514051511324,
        -0.00078793900869947786, 0.0037841006193262616, 0.0019556752531629754, -0.00389669148701116,
        -0.0033381020394248418, 0.0036395685223950948, 0.0048610002688327728, -0.0029226616500275704,
        -0.0064173277252222568, 0.0016742164903235546, 0.0078697081213866711, 0.00015076474208996615,
        -0.0090550502550772322, -0.0025637776679625457, 0.009790441337502051, 0.0055385010498037023,
        -0.0098788919371122427, -0.0090093540895217032, 0.0091128715997843088, 0.012873059989821996,
        -0.0072724061480223074, -0.016993032493622665, 0.0041120791941224805, 0.021205878390415215,
        0.00067420774549436461, -0.025329008707292829, -0.0075371278438164492, 0.029167476818170512,
        0.01727905355068076, -0.032505156613753625, -0.031600607782007482, 0.035082627665502499,
        0.054996200799509495, -0.03636121012490532, -0.10395841478064148, 0.033514725559924428,
        0.3190575881407563, 0.4695382865277839
    };

    // The 2x path's, h[0] .. h[59] of 119.
    constexpr double decimatorHalfAt2xAt44kHz[60] {
        -6.9776165526890118e-05, 0.00010484494786878734, 0.00012405755470597425, -8.1266650160289773e-05,
        -0.00020634992941279259, 7.3051959836707079e-05, 0.00034080555291763433, -3.3502770500705743e-06,
        -0.00049456871385621711, -0.00014146120016740482, 0.00065146185617439244, 0.00038693910910140878,
        -0.00077332892689345911, -0.00074519509630851545, 0.00081146754980970033, 0.0012136632285207961,
        -0.00070770807858651797, -0.0017676645989659501, 0.00040196520648332632, 0.002356524572185797,
        0.00015871743254812151, -0.0029021621516205605, -0.0010090170647155941, 0.0033018879357461827,
        0.0021541439141034078, -0.0034356472880356813, -0.0035596639674383146, 0.0031784692298992127,
        0.0051444920071308615, -0.0024228485701661851, -0.0067981122351108061, 0.0010690621626467747,
        0.0083647331134618745, 0.00095586422180016218, -0.0096430753270545129, -0.0036750593990700201,
        0.010406928560037091, 0.0070627041368019226, -0.010410145692365503, -0.011040062970164511,
        0.0093928537010852381, 0.015476529272229958, -0.0070805941894060724, -0.020193919941620713,
        0.003169435147117971, 0.024971484314542203, 0.002716513756836392, -0.029547023168584648,
        -0.011126261830198454, 0.033601245532250683, 0.02302323431254916, -0.036688006135480886,
        -0.040424133849009503, 0.037958998533946998, 0.068440235162242388, -0.034838617500301101,
        -0.12388732437070007, 0.016188371484748734, 0.33084510596648964, 0.49925310770430353
    };

    /** The table of the last step down of a path (2 or 4) and family. */
    struct DecimatorTable
    {
        const double* half;
        int length;
    };

    template <size_t n>
    constexpr DecimatorTable tableOf (const double (&half)[n]) noexcept
    {
        return { half, 2 * (int) n - 1 };
    }

    constexpr DecimatorTable decimatorOf (int factor, HalfBandOversampler::RateFamily family) noexcept
    {
        if (family == HalfBandOversampler::RateFamily::of44kHz)
            return factor == 2 ? tableOf (decimatorHalfAt2xAt44kHz) : tableOf (decimatorHalfAt44kHz);

        return factor == 2 ? tableOf (decimatorHalfAt2x) : tableOf (decimatorHalf);
    }

    /** out[m] = sum over j < numTaps of taps[j] x[m - j], for a symmetric
        `taps`; x has numTaps - 1 samples of history before x[0]. Each output
        adds the pairs x[m - j] + x[m - numTaps + 1 + j] in order of j, then,
        for an odd numTaps, the centre tap's product, in the vector loop and in
        the plain one alike. */
    void symmetricFir (const float* x, const float* taps, int numTaps, float* out, int numSamples) noexcept
    {
        const auto half = numTaps / 2;
        int m = 0;

       #if VENDREL_SIMD_SSE2
        namespace vec = simd::native;

        // Sixteen outputs at a time share each tap's broadcast and the loop's
        // own steps over four sums; each output's sum is formed as in the
        // four-wide loop.
        for (; m + 16 <= numSamples; m += 16)
        {
            auto s0 = vec::zero4(), s1 = vec::zero4(), s2 = vec::zero4(), s3 = vec::zero4();
            const auto* newer = x + m;
            const auto* older = x + m - numTaps + 1;

            for (int j = 0; j < half; ++j)
            {
                const auto tap = vec::broadcast (taps[j]);
                s0 = vec::add (s0, vec::mul (tap, vec::add (vec::load (newer - j), vec::load (older + j))));
                s1 = vec::add (s1, vec::mul (tap, vec::add (vec::load (newer - j + 4), vec::load (older + j + 4))));
                s2 = vec::add (s2, vec::mul (tap, vec::add (vec::load (newer - j + 8), vec::load (older + j + 8))));
                s3 = vec::add (s3, vec::mul (tap, vec::add (vec::load (newer - j + 12), vec::load (older + j + 12))));
            }

            if (numTaps % 2 != 0)
            {
                const auto centre = vec::broadcast (taps[half]);
                const auto* middle = x + m - half;
                s0 = vec::add (s0, vec::mul (centre, vec::load (middle)));
                s1 = vec::add (s1, vec::mul (centre, vec::load (middle + 4)));
                s2 = vec::add (s2, vec::mul (centre, vec::load (middle + 8)));
                s3 = vec::add (s3, vec::mul (centre, vec::load (middle + 12)));
            }

            vec::store (out + m, s0);
            vec::store (out + m + 4, s1);
            vec::store (out + m + 8, s2);
            vec::store (out + m + 12, s3);
        }

        for (; m + 8 <= numSamples; m += 8)
        {
            auto low = vec::zero4(), high = vec::zero4();

            for (int j = 0; j < half; ++j)
            {
                const auto tap = vec::broadcast (taps[j]);
                const auto* newer = x + m - j;
                const auto* older = x + m - numTaps + 1 + j;
                low = vec::add (low, vec::mul (tap, vec::add (vec::load (newer), vec::load (older))));
                high = vec::add (high, vec::mul (tap, vec::add (vec::load (newer + 4), vec::load (older + 4))));
            }

            if (numTaps % 2 != 0)
            {
                const auto centre = vec::broadcast (taps[half]);
                low = vec::add (low, vec::mul (centre, vec::load (x + m - half)));
                high = vec::add (high, vec::mul (centre, vec::load (x + m + 4 - half)));
            }

            vec::store (out + m, low);
            vec::store (out + m + 4, high);
        }

        for (; m + 4 <= numSamples; m += 4)
        {
            auto sum = vec::zero4();

            for (int j = 0; j < half; ++j)
            {
                const auto pair = vec::add (vec::load (x + m - j), vec::load (x + m - numTaps + 1 + j));
                sum = vec::add (sum, vec::mul (vec::broadcast (taps[j]), pair));
            }

            if (numTaps % 2 != 0)
                sum = vec::add (sum, vec::mul (vec::broadcast (taps[half]), vec::load (x + m - half)));

            vec::store (out + m, sum);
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

   #if VENDREL_SIMD_AVX2
    /** symmetricFir on eight lanes: thirty-two outputs at a time over four
        sums, then eight, then the rest by symmetricFir. Each output adds the
        same products in the same order with no fused multiply-add, so the
        result is the same to the bit. */
    VENDREL_TARGET_AVX
    void symmetricFirAvx (const float* x, const float* taps, int numTaps, float* out, int numSamples) noexcept
    {
        namespace wide = simd::avx;
        const auto half = numTaps / 2;
        const auto odd = numTaps % 2 != 0;
        int m = 0;

        for (; m + 32 <= numSamples; m += 32)
        {
            auto s0 = wide::zero8(), s1 = wide::zero8(), s2 = wide::zero8(), s3 = wide::zero8();
            const auto* newer = x + m;
            const auto* older = x + m - numTaps + 1;

            for (int j = 0; j < half; ++j)
            {
                const auto tap = wide::broadcast8 (taps[j]);
                s0 = wide::add (s0, wide::mul (tap, wide::add (wide::load8 (newer - j), wide::load8 (older + j))));
                s1 = wide::add (s1, wide::mul (tap, wide::add (wide::load8 (newer - j + 8), wide::load8 (older + j + 8))));
                s2 = wide::add (s2, wide::mul (tap, wide::add (wide::load8 (newer - j + 16), wide::load8 (older + j + 16))));
                s3 = wide::add (s3, wide::mul (tap, wide::add (wide::load8 (newer - j + 24), wide::load8 (older + j + 24))));
            }

            if (odd)
            {
                const auto centre = wide::broadcast8 (taps[half]);
                const auto* middle = x + m - half;
                s0 = wide::add (s0, wide::mul (centre, wide::load8 (middle)));
                s1 = wide::add (s1, wide::mul (centre, wide::load8 (middle + 8)));
                s2 = wide::add (s2, wide::mul (centre, wide::load8 (middle + 16)));
                s3 = wide::add (s3, wide::mul (centre, wide::load8 (middle + 24)));
            }

            wide::store (out + m, s0);
            wide::store (out + m + 8, s1);
            wide::store (out + m + 16, s2);
            wide::store (out + m + 24, s3);
        }

        for (; m + 8 <= numSamples; m += 8)
        {
            auto sum = wide::zero8();

            for (int j = 0; j < half; ++j)
            {
                const auto pair = wide::add (wide::load8 (x + m - j), wide::load8 (x + m - numTaps + 1 + j));
                sum = wide::add (sum, wide::mul (wide::broadcast8 (taps[j]), pair));
            }

            if (odd)
                sum = wide::add (sum, wide::mul (wide::broadcast8 (taps[half]), wide::load8 (x + m - half)));

            wide::store (out + m, sum);
        }

        // Avoid the penalty of SSE instructions after AVX ones with dirty upper halves.
        wide::leaveAvx();

        if (m < numSamples)
            symmetricFir (x + m, taps, numTaps, out + m, numSamples - m);
    }
   #endif

    HalfBandOversampler::Fir firForThisProcessor() noexcept
    {
       #if VENDREL_SIMD_AVX2
        if (simd::runsAvx())
            return symmetricFirAvx;
       #endif

        return symmetricFir;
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

std::vector<float> HalfBandOversampler::decimatorTaps (int factorToUse, RateFamily familyToUse)
{
    const auto table = decimatorOf (factorToUse, familyToUse);
    std::vector<float> taps ((size_t) table.length);

    for (int i = 0; i < table.length; ++i)
        taps[(size_t) i] = (float) table.half[std::min (i, table.length - 1 - i)];

    return taps;
}

//==============================================================================
void HalfBandOversampler::Stage::prepare (Design design, int numChannels, int maximumInputSamples, bool downToo)
{
    fir = firForThisProcessor();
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
    fir (x, upTaps.data(), numTaps, scratch.data(), numSamples);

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

    fir (e, downTaps.data(), numTaps, output, numSamples);

    for (int m = 0; m < numSamples; ++m)
        output[m] += 0.5f * odds[m];

    std::memmove (evens, evens + numSamples, (size_t) history * sizeof (float));
    std::memmove (odds, odds + numSamples, (size_t) halfLength * sizeof (float));
}

//==============================================================================
void HalfBandOversampler::Decimator::prepare (int factorToUse, RateFamily familyToUse, int numChannels, int maximumOutputSamples)
{
    fir = firForThisProcessor();
    const auto taps = decimatorTaps (factorToUse, familyToUse);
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

    fir (e, evenTaps.data(), evenCount, output, numSamples);
    fir (o - 1, oddTaps.data(), oddCount, scratch.data(), numSamples);

    for (int m = 0; m < numSamples; ++m)
        output[m] += scratch[(size_t) m];

    std::memmove (evens, evens + numSamples, (size_t) evenHistory * sizeof (float));
    std::memmove (odds, odds + numSamples, (size_t) oddHistory * sizeof (float));
}

//==============================================================================
namespace
{
    /** Twice the latency, in samples at 2x: one way through a half-band stage
        delays by 2K - 1 samples at its higher rate, the last step down by
        (N - 1) / 2 samples at 2x, and the averaged curve between by its own
        delay at the highest rate. */
    constexpr int latencyAt2x (int factor, HalfBandOversampler::RateFamily family) noexcept
    {
        constexpr auto curve = AntiderivativeCurve::delaySamples;
        const auto& stages = HalfBandOversampler::stagesOf (family);
        const auto down = (decimatorOf (factor, family).length - 1) / 2;

        if (factor == 2)
            return 2 * stages.at2x.halfLength - 1 + curve + down;

        const auto inner = 2 * (2 * stages.second.halfLength - 1) + curve;
        return inner % 2 == 0 ? 2 * stages.first.halfLength - 1 + inner / 2 + down : -1;
    }

    constexpr bool wholeBaseSamples (HalfBandOversampler::RateFamily family) noexcept
    {
        return latencyAt2x (2, family) % 2 == 0 && latencyAt2x (4, family) > 0 && latencyAt2x (4, family) % 2 == 0;
    }

    static_assert (wholeBaseSamples (HalfBandOversampler::RateFamily::of48kHz)
                   && wholeBaseSamples (HalfBandOversampler::RateFamily::of44kHz), "a whole number of base samples");
}

HalfBandOversampler::RateFamily HalfBandOversampler::familyOf (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return RateFamily::of48kHz;

    // Octaves to the nearest member of each family.
    const auto octavesFrom = [sampleRate] (double member)
    {
        const auto octaves = std::log2 (sampleRate / member);
        return std::abs (octaves - std::round (octaves));
    };

    return octavesFrom (44100.0) < octavesFrom (48000.0) ? RateFamily::of44kHz : RateFamily::of48kHz;
}

int HalfBandOversampler::latencyFor (int factorToUse, RateFamily familyToUse) noexcept
{
    if (factorToUse >= 4)
        return latencyAt2x (4, familyToUse) / 2;

    return factorToUse == 2 ? latencyAt2x (2, familyToUse) / 2 : 0;
}

void HalfBandOversampler::prepare (int factorToUse, int numChannels, int maximumBlockSize, double sampleRate)
{
    factor = factorToUse >= 4 ? 4 : (factorToUse == 2 ? 2 : 1);
    family = familyOf (sampleRate);
    latency = latencyFor (factor, family);
    const auto& stages = stagesOf (family);
    maximumBlock = std::max (1, maximumBlockSize);
    numChannelsPrepared = std::max (1, numChannels);
    isa = simd::isaForThisProcessor();

    // A factor of 1 only copies, through `high`.
    if (factor >= 2)
    {
        first.prepare (factor == 2 ? stages.at2x : stages.first, numChannelsPrepared, maximumBlock, false);
        last.prepare (factor, family, numChannelsPrepared, maximumBlock);
    }

    if (factor == 4)
    {
        second.prepare (stages.second, numChannelsPrepared, 2 * maximumBlock, true);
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

    simd::run (isa, [&]
    {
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
    });

    return highPointers.data();
}

void HalfBandOversampler::downsample (float* const* output, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, numChannelsPrepared);
    numSamples = std::min (numSamples, maximumBlock);

    simd::run (isa, [&]
    {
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
    });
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
