// The tape stage's sound through the built bundle, as a mix engineer would
// measure it: echoes that die out in every octave band, a Warble whose
// wobble ignores the host's block size and rate, a Smear corner that ignores
// the rate, no zipper noise from automated settings and no aliasing from
// the emphasis.

#include "E2ESupport.h"
#include "HostedParameters.h"
#include "InfoReport.h"
#include "Render.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>

namespace vendrel::e2e
{
namespace
{

using Settings = std::vector<host::ParameterSetting>;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** The complex amplitude of `frequency` in channel 0 over [from, from + n),
    weighted by a four-term Blackman-Harris window (sidelobes below -92 dB)
    and scaled so that a sine of amplitude A reads A. */
std::complex<double> windowedTone (const juce::AudioBuffer<float>& buffer, double frequency, int from, int n, double rate)
{
    std::complex<double> sum;
    double weights = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto t = twoPi * i / (n - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        sum += w * (double) buffer.getSample (0, from + i) * std::polar (1.0, -twoPi * frequency * (from + i) / rate);
        weights += w;
    }

    return 2.0 * sum / weights;
}

double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-15)); }

//==============================================================================
// Loop decay: a burst of noise into the echo loop at Feedback up to 90 %.
// Every pass through the loop scales each frequency by at most the
// Feedback, so between two windows 40 round trips apart every octave band
// must have fallen by at least 40 times the Feedback's decibels (less a
// margin for energy the curves move between bands).
struct DecayCase
{
    char style;
    int drive, smear, feedback;
};

void PrintTo (const DecayCase& row, std::ostream* os)
{
    *os << "Style" << row.style << "Drive" << row.drive << "Smear" << row.smear << "Feedback" << row.feedback;
}

class LoopDecay : public ::testing::TestWithParam<DecayCase> {};

/** Energy of channel 0 over [from, from + n) in the octave band around `centre`, in dB. */
double bandLevel (const juce::AudioBuffer<float>& buffer, int from, int n, double centre, double rate)
{
    // A direct DFT over the band's bins of a Hann-windowed segment.
    const auto low = centre / std::sqrt (2.0), high = centre * std::sqrt (2.0);
    const auto binWidth = rate / n;
    double energy = 0.0;

    std::vector<double> windowed ((size_t) n);
    for (int i = 0; i < n; ++i)
        windowed[(size_t) i] = (double) buffer.getSample (0, from + i) * (0.5 - 0.5 * std::cos (twoPi * i / n));

    for (auto bin = (int) std::ceil (low / binWidth); bin <= (int) std::floor (high / binWidth) && bin < n / 2; ++bin)
    {
        // Goertzel for one bin.
        const auto coefficient = 2.0 * std::cos (twoPi * bin / n);
        double s1 = 0.0, s2 = 0.0;

        for (const auto x : windowed)
        {
            const auto s = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }

        energy += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }

    return 10.0 * std::log10 (std::max (energy, 1.0e-30));
}

TEST_P (LoopDecay, EveryOctaveBandFallsAtLeastAsFastAsTheFeedback)
{
    const auto& row = GetParam();
    constexpr double rate = 48000.0;
    constexpr int second = 48000;

    // Half a second of white noise at about -10 dBFS RMS, then silence.
    juce::AudioBuffer<float> input (2, 6 * second);
    input.clear();
    juce::Random random (17);
    for (int i = 0; i < second / 2; ++i)
    {
        const auto value = 0.55f * (2.0f * random.nextFloat() - 1.0f);
        input.setSample (0, i, value);
        input.setSample (1, i, value);
    }

    const Settings settings { { params::tapeStyle.id, juce::String::charToString (row.style) }, { params::tapeDrive.id, juce::String (row.drive) },
                              { params::tapeSmear.id, juce::String (row.smear) }, { params::delayFeedback.id, juce::String (row.feedback) },
                              { params::delayTimeMs.id, "100" }, { params::tapeFuzz.id, "-80" } };
    const auto output = renderThrough (settings, input);

    // Windows of 8192 samples from 0.7 s and from 4.7 s on: 40 round trips apart.
    constexpr int early = (int) (0.7 * rate), late = (int) (4.7 * rate), length = 8192;
    const auto requiredDrop = 40.0 * -decibels (row.feedback / 100.0) - 6.0;

    for (const auto centre : { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 })
    {
        const auto before = bandLevel (output, early, length, centre, rate);
        const auto after = bandLevel (output, late, length, centre, rate);

        // A band already near silence early on has nothing to lose.
        if (before < -70.0)
            continue;

        EXPECT_LE (after - before, -requiredDrop) << centre << " Hz band: " << before << " dB, then " << after << " dB";
    }

    // And the whole tail is quiet in the end.
    EXPECT_LT (decibels (output.getMagnitude (0, late, length)), -20.0);
}

std::vector<DecayCase> decayCases()
{
    std::vector<DecayCase> rows;

    for (const auto style : { 'A', 'B', 'C', 'D' })
        for (const auto drive : { 10, 50, 100 })
            for (const auto smear : { 0, 60 })
                rows.push_back ({ style, drive, smear, 90 });

    // The settings that sustained themselves worst, at lower feedback too.
    rows.push_back ({ 'B', 50, 5, 80 });
    rows.push_back ({ 'C', 50, 5, 50 });
    rows.push_back ({ 'D', 50, 5, 60 });
    return rows;
}

INSTANTIATE_TEST_SUITE_P (Tape, LoopDecay, ::testing::ValuesIn (decayCases()),
    [] (const ::testing::TestParamInfo<DecayCase>& row)
    {
        return std::string ("Style") + row.param.style + "Drive" + std::to_string (row.param.drive)
             + "Smear" + std::to_string (row.param.smear) + "Feedback" + std::to_string (row.param.feedback);
    });

//==============================================================================
// Warble: the RMS pitch deviation of a 1 kHz tone through the output tape
// alone (echo off), in cents.
double rmsWobbleCents (const juce::AudioBuffer<float>& output, double rate, int from, int to)
{
    // Demodulate at 1 kHz, average over whole cycles, then differentiate the phase.
    const auto period = (int) std::lround (rate / 1000.0);
    std::vector<double> phases;
    double previous = 0.0, unwrap = 0.0;

    for (int start = from; start + period <= to; start += period)
    {
        std::complex<double> sum;
        for (int i = start; i < start + period; ++i)
            sum += (double) output.getSample (0, i) * std::polar (1.0, -twoPi * 1000.0 * i / rate);

        auto phase = std::arg (sum);
        auto step = phase - previous;
        step -= twoPi * std::round (step / twoPi);
        unwrap += step;
        previous = phase;
        phases.push_back (unwrap);
    }

    double squares = 0.0;
    for (size_t k = 1; k < phases.size(); ++k)
    {
        const auto frequency = 1000.0 + (phases[k] - phases[k - 1]) / twoPi * 1000.0;   // one cycle = 1 ms
        const auto cents = 1200.0 * std::log2 (frequency / 1000.0);
        squares += cents * cents;
    }

    return std::sqrt (squares / (double) (phases.size() - 1));
}

struct WobbleCase
{
    double rate;
    int blockSize;
};

void PrintTo (const WobbleCase& row, std::ostream* os) { *os << row.rate << " Hz, " << row.blockSize << "-sample blocks"; }

class WarbleWobble : public ::testing::TestWithParam<WobbleCase> {};

double wobbleAt (double rate, int blockSize)
{
    const auto seconds = 8.0;
    const auto n = (int) (seconds * rate);
    const Settings settings { { params::tapeWarble.id, "50" }, { params::delayMixEnabled.id, "off" }, { params::tapeFuzz.id, "-80" } };
    const auto output = renderThrough (settings, sine (1000.0, 0.1f, n, rate), rate, { blockSize });
    return rmsWobbleCents (output, rate, (int) rate, n);
}

TEST_P (WarbleWobble, MatchesTheReferenceOf512SampleBlocksAt48kHzWithin15Percent)
{
    const auto& row = GetParam();
    static const auto reference = wobbleAt (48000.0, 512);
    const auto wobble = wobbleAt (row.rate, row.blockSize);

    RecordProperty ("rmsCents", juce::String (wobble, 2).toStdString());
    EXPECT_GT (reference, 5.0);   // an audible wobble to compare with
    EXPECT_NEAR (wobble, reference, 0.15 * reference) << "reference " << reference << " cents";
}

INSTANTIATE_TEST_SUITE_P (Tape, WarbleWobble, ::testing::Values (
    WobbleCase { 48000.0, 1 }, WobbleCase { 48000.0, 64 }, WobbleCase { 48000.0, 2048 }, WobbleCase { 48000.0, 8192 },
    WobbleCase { 44100.0, 441 }, WobbleCase { 96000.0, 256 }, WobbleCase { 192000.0, 4096 }),
    [] (const ::testing::TestParamInfo<WobbleCase>& row)
    {
        return std::to_string ((int) row.param.rate) + "HzBlocksOf" + std::to_string (row.param.blockSize);
    });

//==============================================================================
// Smear: the -3 dB corner of the output tape (echo off, Drive 0), from its
// transfer function measured with quiet noise (so the output limiter stays
// linear), relative to its gain at 200 Hz (the DC blocker takes the lowest
// frequencies).
double smearCorner (double rate)
{
    const auto n = (int) (2.0 * rate);
    juce::AudioBuffer<float> input (2, n);
    juce::Random random (23);
    for (int i = 0; i < n; ++i)
    {
        const auto value = 0.02f * (2.0f * random.nextFloat() - 1.0f);
        input.setSample (0, i, value);
        input.setSample (1, i, value);
    }

    const Settings settings { { params::tapeSmear.id, "60" }, { params::tapeDrive.id, "0" }, { params::tapeWarble.id, "0" },
                              { params::delayMixEnabled.id, "off" }, { params::tapeFuzz.id, "-80" } };
    const auto output = renderThrough (settings, input, rate, { 512 });

    // H (f) = sum Y X* / sum |X|^2 over Hann-windowed segments.
    constexpr int segment = 4096;
    const auto gainAt = [&] (double frequency)
    {
        std::complex<double> cross;
        double power = 0.0;

        for (auto start = (int) (0.25 * rate); start + segment <= n; start += segment / 2)
        {
            std::complex<double> x, y;
            for (int i = 0; i < segment; ++i)
            {
                const auto w = (0.5 - 0.5 * std::cos (twoPi * i / segment)) * std::polar (1.0, -twoPi * frequency * i / rate);
                x += (double) input.getSample (0, start + i) * w;
                y += (double) output.getSample (0, start + i) * w;
            }

            cross += y * std::conj (x);
            power += std::norm (x);
        }

        return std::abs (cross) / power;
    };

    const auto target = gainAt (200.0) / std::sqrt (2.0);
    double low = 200.0, high = std::min (20000.0, 0.45 * rate);

    for (int step = 0; step < 24; ++step)
    {
        const auto middle = std::sqrt (low * high);
        (gainAt (middle) > target ? low : high) = middle;
    }

    return std::sqrt (low * high);
}

class SmearCorner : public ::testing::TestWithParam<double> {};

TEST_P (SmearCorner, StaysWithin5PercentOfItsFrequencyAt48kHz)
{
    static const auto reference = smearCorner (48000.0);
    const auto corner = smearCorner (GetParam());

    // The one-pole y = a y1 + (1 - a) x with a = sqrt (0.999 * 0.6) at 48 kHz.
    const auto a = std::sqrt (0.999 * 0.6);
    const auto w = std::acos ((4.0 * a - 1.0 - a * a) / (2.0 * a));   // |H| = 1 / sqrt 2
    EXPECT_NEAR (reference, w / twoPi * 48000.0, 0.02 * reference);

    RecordProperty ("cornerHz", juce::String (corner, 1).toStdString());
    EXPECT_NEAR (corner, reference, 0.05 * reference) << "at " << GetParam() << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Tape, SmearCorner, ::testing::Values (44100.0, 88200.0, 96000.0, 192000.0),
    [] (const ::testing::TestParamInfo<double>& row) { return std::to_string ((int) row.param) + "Hz"; });

//==============================================================================
// Zipper noise: Drive, Smear and Fuzz moved once per 512-sample block, as a
// host automates them, must leave no sidebands at the block rate (93.75 Hz)
// around a 1 kHz tone.
struct ZipperCase
{
    const char* parameter;
    double low, high;   // in the parameter's units
};

void PrintTo (const ZipperCase& row, std::ostream* os) { *os << row.parameter; }

class ZipperNoise : public ::testing::TestWithParam<ZipperCase> {};

TEST_P (ZipperNoise, BlockRateSidebandsStayBelowMinus100dBc)
{
    const auto& row = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, numBlocks = 300;

    const auto render = [&] (const juce::AudioBuffer<float>& input)
    {
        LoadedVendrel vendrel;
        auto& instance = vendrel.instance();
        const auto parameters = host::HostedParameters::forInstance (instance);
        parameters.apply ({ { params::tapeStyle.id, "C" }, { params::tapeWarble.id, "0" }, { params::delayMixEnabled.id, "off" }, { params::tapeDrive.id, "30" },
                            { params::tapeFuzz.id, "-80" }, { params::tapeFuzzSmooth.id, "off" } });

        auto& automated = parameters.find (row.parameter);
        host::configureMainLayout (instance, 2);
        instance.setNonRealtime (true);
        instance.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> output (2, input.getNumSamples());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            // A slow sweep between the two values, one step per block.
            const auto value = row.low + (row.high - row.low) * (0.5 - 0.5 * std::cos (twoPi * b / 150.0));
            automated.setValueNotifyingHost (automated.getValueForText (juce::String (value, 3)));

            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, b * blockSize, blockSize);

            instance.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
        }

        instance.releaseResources();
        return output;
    };

    // The hiss is the same in every render and, in style C and without
    // FuzzSmooth, independent of the input: taking away a render of silence
    // leaves what the automation does to the tone, above the hiss's own floor.
    const auto input = sine (1000.0, 0.1f, blockSize * numBlocks, rate);
    auto output = render (input);
    juce::AudioBuffer<float> silence (2, input.getNumSamples());
    silence.clear();
    const auto hissAlone = render (silence);

    for (int channel = 0; channel < 2; ++channel)
        output.addFrom (channel, 0, hissAlone, channel, 0, output.getNumSamples(), -1.0f);

    constexpr int from = 100 * blockSize, length = 65536;
    const auto tone = std::abs (windowedTone (output, 1000.0, from, length, rate));
    double worst = -400.0;

    for (int k = 1; k <= 3; ++k)
        for (const auto sign : { -1.0, 1.0 })
            worst = std::max (worst, decibels (std::abs (windowedTone (output, 1000.0 + sign * k * rate / blockSize, from, length, rate)) / tone));

    RecordProperty ("worstSidebandDbc", juce::String (worst, 1).toStdString());
    EXPECT_GT (tone, 0.05);
    EXPECT_LT (worst, -100.0);
}

INSTANTIATE_TEST_SUITE_P (Tape, ZipperNoise, ::testing::Values (
    ZipperCase { params::tapeDrive.id, 10.0, 60.0 },
    ZipperCase { params::tapeSmear.id, 5.0, 50.0 },
    ZipperCase { params::tapeFuzz.id, -80.0, -40.0 }),
    [] (const ::testing::TestParamInfo<ZipperCase>& row) { return std::string (row.param.parameter); });

//==============================================================================
// Aliasing at Drive 0: a -6 dBFS 15 kHz tone through the output tape. Its
// harmonics above Nyquist would fold back to 3, 12, 18 and 21 kHz.
class Aliasing : public ::testing::TestWithParam<char> {};

TEST_P (Aliasing, AtDriveZeroTheStrongestAliasIsBelowMinus70dBc)
{
    constexpr double rate = 48000.0;
    const Settings settings { { params::tapeStyle.id, juce::String::charToString (GetParam()) }, { params::tapeDrive.id, "0" }, { params::tapeWarble.id, "0" },
                              { params::delayMixEnabled.id, "off" }, { params::tapeFuzz.id, "-80" } };
    const auto output = renderThrough (settings, sine (15000.0, 0.5f, 2 * 48000, rate));

    constexpr int from = 24000, length = 65536;
    const auto tone = std::abs (windowedTone (output, 15000.0, from, length, rate));
    double worst = -400.0;

    for (int harmonic = 2; harmonic <= 9; ++harmonic)
    {
        auto folded = std::fmod (harmonic * 15000.0, rate);
        if (folded > rate / 2)
            folded = rate - folded;

        if (std::abs (folded - 15000.0) > 100.0)
            worst = std::max (worst, decibels (std::abs (windowedTone (output, folded, from, length, rate)) / tone));
    }

    RecordProperty ("strongestAliasDbc", juce::String (worst, 1).toStdString());
    EXPECT_GT (tone, 0.2);
    EXPECT_LT (worst, -70.0);
}

INSTANTIATE_TEST_SUITE_P (Tape, Aliasing, ::testing::Values ('A', 'B', 'C', 'D'),
    [] (const ::testing::TestParamInfo<char>& row) { return std::string ("Style") + row.param; });

//==============================================================================
// Oversampling. The strongest alias of a -6 dBFS tone, against the strongest
// harmonic below Nyquist (at Drive 100, styles A and D are nearly even
// curves and the tone's own level falls far under its second harmonic's).
// Harmonics folding onto the tone or a true harmonic are not counted.
double strongestAlias (const juce::AudioBuffer<float>& output, double tone, double rate, int from, int length)
{
    double wanted = 0.0;
    for (int harmonic = 1; harmonic * tone < rate / 2; ++harmonic)
        wanted = std::max (wanted, std::abs (windowedTone (output, harmonic * tone, from, length, rate)));

    double worst = -400.0;
    for (int harmonic = 2; harmonic < 64; ++harmonic)
    {
        if (harmonic * tone < rate / 2)
            continue;

        auto folded = std::fmod (harmonic * tone, rate);
        if (folded > rate / 2)
            folded = rate - folded;

        auto nearWanted = folded < 20.0;
        for (int h = 1; h * tone < rate / 2; ++h)
            nearWanted = nearWanted || std::abs (folded - h * tone) < 100.0;

        if (! nearWanted)
            worst = std::max (worst, decibels (std::abs (windowedTone (output, folded, from, length, rate)) / wanted));
    }

    return worst;
}

struct AliasCase
{
    char style;
    double tone, drive;
    const char* setting;
    double ceilingDbc;      // measured at 48 kHz when built, with 3 dB to spare
    double rate = 48000.0;
};

std::ostream& operator<< (std::ostream& out, const AliasCase& row)
{
    return out << row.style << " " << row.tone << " Hz Drive " << row.drive << " " << row.setting << " at " << row.rate << " Hz";
}

constexpr double at44kHz = 44100.0;

class OversampledAliasing : public ::testing::TestWithParam<AliasCase> {};

TEST_P (OversampledAliasing, TheStrongestAliasStaysUnderItsCeiling)
{
    const auto& row = GetParam();
    const auto rate = row.rate;
    const Settings settings { { params::tapeStyle.id, juce::String::charToString (row.style) }, { params::tapeDrive.id, juce::String (row.drive) },
                              { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" }, { params::delayMixEnabled.id, "off" },
                              { params::tapeOversampling.id, row.setting } };
    const auto output = renderThrough (settings, sine (row.tone, 0.5f, 2 * 48000, rate), rate);
    const auto worst = strongestAlias (output, row.tone, rate, 24000, 65536);

    RecordProperty ("strongestAliasDbc", juce::String (worst, 1).toStdString());
    EXPECT_LT (worst, row.ceilingDbc);
}

INSTANTIATE_TEST_SUITE_P (Tape, OversampledAliasing,
    ::testing::Values (AliasCase { 'A', 10000.0, 50, "Off", -13 }, AliasCase { 'A', 10000.0, 50, "2x", -67 }, AliasCase { 'A', 10000.0, 50, "4x", -111 },
                       AliasCase { 'B', 10000.0, 50, "Off", -18 }, AliasCase { 'B', 10000.0, 50, "2x", -62 }, AliasCase { 'B', 10000.0, 50, "4x", -99 },
                       AliasCase { 'C', 10000.0, 50, "Off", -9 },  AliasCase { 'C', 10000.0, 50, "2x", -64 }, AliasCase { 'C', 10000.0, 50, "4x", -84 },
                       AliasCase { 'D', 10000.0, 50, "Off", -11 }, AliasCase { 'D', 10000.0, 50, "2x", -55 }, AliasCase { 'D', 10000.0, 50, "4x", -103 },
                       AliasCase { 'A', 5000.0, 100, "2x", -49 }, AliasCase { 'A', 5000.0, 100, "4x", -87 },
                       AliasCase { 'B', 5000.0, 100, "2x", -64 }, AliasCase { 'B', 5000.0, 100, "4x", -117 },
                       AliasCase { 'C', 5000.0, 100, "2x", -62 }, AliasCase { 'C', 5000.0, 100, "4x", -87 },
                       AliasCase { 'D', 5000.0, 100, "2x", -67 }, AliasCase { 'D', 5000.0, 100, "4x", -108 },
                       // At 44.1 kHz the harmonics fold elsewhere at the curve's rate: the same
                       // ceilings where they hold, else the figure measured, with 3 dB to spare
                       // (the 48 kHz filters measured the same there, within 2 dB).
                       AliasCase { 'A', 10000.0, 50, "2x", -58, at44kHz }, AliasCase { 'A', 10000.0, 50, "4x", -111, at44kHz },
                       AliasCase { 'B', 10000.0, 50, "2x", -51, at44kHz }, AliasCase { 'B', 10000.0, 50, "4x", -88, at44kHz },
                       AliasCase { 'C', 10000.0, 50, "2x", -49, at44kHz }, AliasCase { 'C', 10000.0, 50, "4x", -71, at44kHz },
                       AliasCase { 'D', 10000.0, 50, "2x", -55, at44kHz }, AliasCase { 'D', 10000.0, 50, "4x", -92, at44kHz },
                       AliasCase { 'A', 5000.0, 100, "2x", -49, at44kHz }, AliasCase { 'A', 5000.0, 100, "4x", -82, at44kHz },
                       AliasCase { 'B', 5000.0, 100, "2x", -64, at44kHz }, AliasCase { 'B', 5000.0, 100, "4x", -117, at44kHz },
                       AliasCase { 'C', 5000.0, 100, "2x", -62, at44kHz }, AliasCase { 'C', 5000.0, 100, "4x", -77, at44kHz },
                       AliasCase { 'D', 5000.0, 100, "2x", -56, at44kHz }, AliasCase { 'D', 5000.0, 100, "4x", -108, at44kHz }),
    [] (const auto& testInfo)
    {
        const auto& row = testInfo.param;
        return std::string ("Style") + row.style + "At" + std::to_string ((int) row.tone) + "HzDrive" + std::to_string ((int) row.drive)
             + (std::string (row.setting) == "Off" ? std::string ("Off") : std::string ("Times") + row.setting[0])
             + (row.rate == 48000.0 ? std::string() : "At" + std::to_string ((int) row.rate) + "Hz");
    });

// With Drive 0, the oversampled output is the plain output delayed by the
// reported latency: the same level within 0.1 dB up to 18 kHz, and a null
// 80 dB deep once shifted (68 dB at 2x, whose shorter filters ripple by up
// to 0.003 dB); 20 kHz is no more than 3 dB down, at 44.1 kHz (whose
// filters are their own) as at 48 kHz.
struct PassbandCase
{
    const char* setting;
    double rate;
};

class OversampledPassband : public ::testing::TestWithParam<PassbandCase> {};

TEST_P (OversampledPassband, DriveZeroIsThePlainSoundDelayedByTheLatency)
{
    const auto [setting, rate] = GetParam();
    const auto render = [rate = rate] (const char* which, double tone, int& latency)
    {
        LoadedVendrel vendrel;
        host::HostedParameters::forInstance (vendrel.instance())
            .apply ({ { params::tapeStyle.id, "A" }, { params::tapeDrive.id, "0" }, { params::tapeSmear.id, "0" }, { params::tapeWarble.id, "0" }, { params::tapeFuzz.id, "-80" },
                      { params::delayMixEnabled.id, "off" }, { params::tapeOversampling.id, which } });
        host::RenderSettings renderSettings;
        renderSettings.sampleRate = rate;
        auto output = host::render (vendrel.instance(), sine (tone, 0.5f, 2 * 48000, rate), renderSettings);
        // What the host is told once the plug-in's own change notice is in,
        // however long the render took.
        latency = host::settledLatencySamples (vendrel.instance(), rate, 512);
        return output;
    };

    for (const auto tone : { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
    {
        SCOPED_TRACE (tone);
        int plainLatency = 0, latency = 0;
        const auto plain = render ("Off", tone, plainLatency);
        const auto oversampled = render (setting, tone, latency);
        // Both report the output tape's own sample; oversampling adds its filters'.
        ASSERT_GT (latency, plainLatency);
        const auto shift = latency - plainLatency;

        constexpr int from = 24000, length = 65536;
        const auto a = windowedTone (oversampled, tone, from + shift, length, rate);
        const auto b = windowedTone (plain, tone, from, length, rate);
        const auto difference = decibels (std::abs (a) / std::abs (b));

        if (tone > 18000.0)
        {
            EXPECT_GT (difference, -3.0);
            EXPECT_LT (difference, 0.1);
            continue;
        }

        EXPECT_NEAR (difference, 0.0, 0.1);

        auto residual = 0.0f;
        for (int i = from; i < from + length; ++i)
            residual = std::max (residual, std::abs (oversampled.getSample (0, i + shift) - plain.getSample (0, i)));

        EXPECT_LT (decibels (residual / 0.5), std::string (setting) == "2x" ? -68.0 : -80.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Tape, OversampledPassband,
    ::testing::Values (PassbandCase { "2x", 48000.0 }, PassbandCase { "4x", 48000.0 }, PassbandCase { "2x", 44100.0 }, PassbandCase { "4x", 44100.0 },
                       PassbandCase { "2x", 88200.0 }, PassbandCase { "4x", 96000.0 }),
    [] (const auto& testInfo) { return std::string ("Times") + testInfo.param.setting[0] + "At" + std::to_string ((int) testInfo.param.rate) + "Hz"; });

} // namespace
} // namespace vendrel::e2e
