#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace vendrel::test
{

/** A weighted wow-and-flutter meter after IEC 60386 / AES6: the frequency
    of a 3150 Hz test tone is demodulated, weighted by a curve that peaks at
    4 Hz, and read as the "2-sigma" value the current edition prefers to
    the old quasi-peak meter: the level that the weighted deviation's size
    exceeds during 5 % of the measuring time (a sine's reading is 0.997 of
    its peak). The weighted RMS is given beside it, as JIS/NAB meters read.

    The weighting is built from its published description: 6 dB per octave
    either side of 4 Hz (a first-order high-pass and low-pass, both at 4 Hz,
    0 dB at 4 Hz) and a further first-order drop below 0.5 Hz. */
struct WowFlutterReading
{
    double weightedTwoSigma = 0.0;   // fraction of the speed (0.001 = 0.1 %)
    double weightedRms = 0.0;
    double unweightedPeak = 0.0;
};

/** The weighting's gain at `hz`. */
inline double wowFlutterWeighting (double hz)
{
    const auto highPass = [] (double f, double corner) { return (f / corner) / std::sqrt (1.0 + (f / corner) * (f / corner)); };
    const auto lowPass = [] (double f, double corner) { return 1.0 / std::sqrt (1.0 + (f / corner) * (f / corner)); };
    const auto raw = [&] (double f) { return 2.0 * highPass (f, 4.0) * lowPass (f, 4.0) * highPass (f, 0.5); };
    return raw (hz) / raw (4.0);
}

namespace detail
{
/** A first-order section by the bilinear transform, pre-warped at its corner. */
struct FirstOrder
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0, x1 = 0.0, y1 = 0.0;

    static FirstOrder make (double cornerHz, double sampleRate, bool highPass)
    {
        const auto k = std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        FirstOrder s;
        s.a1 = (k - 1.0) / (k + 1.0);
        s.b0 = highPass ? 1.0 / (1.0 + k) : k / (1.0 + k);
        s.b1 = highPass ? -s.b0 : s.b0;
        return s;
    }

    double operator() (double x)
    {
        const auto y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

/** A second-order low-pass section (bilinear) with quality q. */
struct LowPass2
{
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    LowPass2 (double cornerHz, double sampleRate, double q)
    {
        const auto k = std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        const auto norm = 1.0 / (1.0 + k / q + k * k);
        b0 = k * k * norm;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }

    double operator() (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace detail

/** Reads `signal` (a tone of about toneHz) after the first settleSeconds,
    which the filters need to settle (the 0.5 Hz section takes a second or two). */
inline WowFlutterReading measureWowAndFlutter (const std::vector<float>& signal, double sampleRate,
                                               double toneHz = 3150.0, double settleSeconds = 2.0)
{
    const auto omega = 2.0 * 3.14159265358979323846 * toneHz / sampleRate;

    // Down to the tone's complex envelope: an eighth-order Butterworth
    // low-pass at 400 Hz, well above the 200 Hz the weighting still counts.
    // The mixing product at twice the tone must go far below -100 dB: what
    // is left of it is a phase ripple at 6.3 kHz, which the differentiation
    // turns into a large false deviation.
    constexpr double qs[] { 0.5097956, 0.6013449, 0.8999762, 2.5629154 };
    std::vector<detail::LowPass2> reFilters, imFilters;
    for (const auto q : qs)
    {
        reFilters.emplace_back (400.0, sampleRate, q);
        imFilters.emplace_back (400.0, sampleRate, q);
    }
    const auto lowPass = [] (std::vector<detail::LowPass2>& sections, double x)
    {
        for (auto& section : sections)
            x = section (x);
        return x;
    };
    auto highPass4 = detail::FirstOrder::make (4.0, sampleRate, true);
    auto lowPass4 = detail::FirstOrder::make (4.0, sampleRate, false);
    auto highPassHalf = detail::FirstOrder::make (0.5, sampleRate, true);
    const auto gain = 2.0 / (2.0 * (1.0 / std::sqrt (2.0)) * (1.0 / std::sqrt (2.0)) * (8.0 / std::sqrt (65.0)));

    const auto settle = (size_t) (settleSeconds * sampleRate);
    std::vector<double> weighted;
    weighted.reserve (signal.size());
    WowFlutterReading reading;
    std::complex<double> previous {};

    for (size_t n = 0; n < signal.size(); ++n)
    {
        const auto angle = std::fmod (omega * (double) n, 2.0 * 3.14159265358979323846);
        const auto x = (double) signal[n];
        const std::complex<double> z { lowPass (reFilters, x * std::cos (angle)), lowPass (imFilters, -x * std::sin (angle)) };

        // The phase step per sample against the tone's gives the deviation.
        const auto step = n == 0 ? 0.0 : std::arg (z * std::conj (previous));
        previous = z;
        const auto deviation = step / omega;

        const auto w = gain * highPassHalf (lowPass4 (highPass4 (deviation)));

        if (n >= settle)
        {
            weighted.push_back (w);
            reading.unweightedPeak = std::max (reading.unweightedPeak, std::abs (deviation));
        }
    }

    if (weighted.empty())
        return reading;

    auto sumSquares = 0.0;
    for (auto& w : weighted)
    {
        sumSquares += w * w;
        w = std::abs (w);
    }
    reading.weightedRms = std::sqrt (sumSquares / (double) weighted.size());

    const auto at = (size_t) (0.95 * (double) (weighted.size() - 1));
    std::nth_element (weighted.begin(), weighted.begin() + (std::ptrdiff_t) at, weighted.end());
    reading.weightedTwoSigma = weighted[at];
    return reading;
}

} // namespace vendrel::test
