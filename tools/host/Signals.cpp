#include "Signals.h"

#include <cmath>
#include <vector>

namespace vendrel::host
{
namespace
{

constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr juce::int64 noiseSeed = 0x56454e44; // fixed, so renders are repeatable

struct SignalName
{
    Signal signal;
    const char* name;
};

constexpr SignalName names[] = { { Signal::impulse, "impulse" },
                                 { Signal::sine, "sine" },
                                 { Signal::noiseBursts, "noise-bursts" },
                                 { Signal::loop, "loop" },
                                 { Signal::silence, "silence" } };

void fillImpulse (std::vector<float>& out)
{
    if (! out.empty())
        out[0] = 1.0f;
}

void fillSine (std::vector<float>& out, double sampleRate)
{
    const auto amplitude = juce::Decibels::decibelsToGain (-12.0);

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (amplitude * std::sin (twoPi * 440.0 * (double) i / sampleRate));
}

void fillNoiseBursts (std::vector<float>& out, double sampleRate)
{
    const auto period = (size_t) std::lround (0.5 * sampleRate);
    const auto burst = (size_t) std::lround (0.05 * sampleRate);
    const auto fade = std::max<size_t> (1, (size_t) std::lround (0.002 * sampleRate));
    const auto amplitude = (float) juce::Decibels::decibelsToGain (-6.0);
    juce::Random random (noiseSeed);

    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        const auto position = i % period;

        if (position >= burst)
            continue;

        const auto edge = std::min (position, burst - 1 - position);
        const auto ramp = edge < fade ? 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * (double) edge / (double) fade)
                                      : 1.0f;
        out[i] = amplitude * noise * ramp;
    }
}

/** Two bars of 4/4 on a sixteenth-note grid, written into a buffer that wraps
    around so that tails crossing the loop's end continue at its start. */
class LoopSynth
{
public:
    LoopSynth (double sampleRateIn, double bpm)
        : sampleRate (sampleRateIn),
          stepSeconds (60.0 / bpm / 4.0),
          loop ((size_t) std::max (1L, std::lround (32.0 * stepSeconds * sampleRateIn)), 0.0f)
    {
    }

    std::vector<float> render()
    {
        for (int step : { 0, 8, 16, 22, 24 })
            kick (step);

        for (int step : { 4, 12, 20, 28 })
            snare (step);

        for (int step = 2; step < 32; step += 4)
            hat (step);

        const std::pair<int, int> bassNotes[] = { { 0, 33 }, { 3, 33 }, { 6, 36 }, { 10, 28 }, { 14, 31 },
                                                  { 16, 29 }, { 19, 29 }, { 22, 33 }, { 26, 31 }, { 30, 28 } };

        for (size_t i = 0; i < std::size (bassNotes); ++i)
        {
            const auto next = i + 1 < std::size (bassNotes) ? bassNotes[i + 1].first : 32;
            pluck (bassNotes[i].first, next - bassNotes[i].first, bassNotes[i].second);
        }

        stab (6, { 57, 60, 64 });
        stab (22, { 53, 57, 60 });

        normalise();
        return loop;
    }

private:
    size_t startOf (int step) const { return (size_t) std::lround (step * stepSeconds * sampleRate); }
    size_t samplesFor (double seconds) const { return (size_t) std::lround (seconds * sampleRate); }

    void add (size_t position, float value) { loop[position % loop.size()] += value; }

    static double noteFrequency (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    void kick (int step)
    {
        const auto start = startOf (step);
        double phase = 0.0;

        for (size_t i = 0; i < samplesFor (0.35); ++i)
        {
            const auto t = (double) i / sampleRate;
            phase += twoPi * (45.0 + 75.0 * std::exp (-t * 30.0)) / sampleRate;
            add (start + i, (float) (std::sin (phase) * std::exp (-t * 8.0)));
        }
    }

    void snare (int step)
    {
        const auto start = startOf (step);
        float previous = 0.0f;

        for (size_t i = 0; i < samplesFor (0.2); ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            const auto bright = noise - previous;
            previous = noise;
            add (start + i, (float) (0.35 * bright * std::exp (-t * 22.0)
                                     + 0.5 * std::sin (twoPi * 185.0 * t) * std::exp (-t * 30.0)));
        }
    }

    void hat (int step)
    {
        const auto start = startOf (step);
        float previous = 0.0f;

        for (size_t i = 0; i < samplesFor (0.05); ++i)
        {
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            add (start + i, (float) (0.12 * (noise - previous) * std::exp (-(double) i / sampleRate * 80.0)));
            previous = noise;
        }
    }

    /** Karplus-Strong string: a noise-filled delay line one period long, averaged
        and slightly damped on every pass. */
    void pluck (int step, int lengthInSteps, int midiNote)
    {
        const auto period = std::max<size_t> (2, (size_t) std::lround (sampleRate / noteFrequency (midiNote)));
        std::vector<float> line (period);

        for (auto& sample : line)
            sample = random.nextFloat() * 2.0f - 1.0f;

        const auto start = startOf (step);
        const auto length = startOf (step + lengthInSteps) - start;
        const auto release = samplesFor (0.01);

        for (size_t i = 0; i < length; ++i)
        {
            const auto index = i % period;
            const auto next = (index + 1) % period;
            const auto value = line[index];
            line[index] = 0.5f * (value + line[next]) * 0.996f;

            const auto gate = i + release < length ? 1.0f : (float) (length - i) / (float) release;
            add (start + i, 0.6f * value * gate);
        }
    }

    void stab (int step, std::initializer_list<int> notes)
    {
        const auto start = startOf (step);

        for (size_t i = 0; i < samplesFor (0.3); ++i)
        {
            const auto t = (double) i / sampleRate;
            double value = 0.0;

            for (auto note : notes)
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                    value += std::sin (twoPi * noteFrequency (note) * harmonic * t) / harmonic;

            add (start + i, (float) (0.12 * value * std::exp (-t * 12.0) * std::min (1.0, t * 500.0)));
        }
    }

    void normalise()
    {
        float peak = 0.0f;

        for (auto sample : loop)
            peak = std::max (peak, std::abs (sample));

        if (peak > 0.0f)
        {
            const auto gain = (float) juce::Decibels::decibelsToGain (-6.0) / peak;

            for (auto& sample : loop)
                sample *= gain;
        }
    }

    double sampleRate;
    double stepSeconds;
    std::vector<float> loop;
    juce::Random random { noiseSeed };
};

void fillLoop (std::vector<float>& out, double sampleRate, double bpm)
{
    const auto loop = LoopSynth (sampleRate, bpm).render();

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = loop[i % loop.size()];
}

} // namespace

std::optional<Signal> signalNamed (const juce::String& name)
{
    for (const auto& entry : names)
        if (name == entry.name)
            return entry.signal;

    return std::nullopt;
}

juce::StringArray signalNames()
{
    juce::StringArray result;

    for (const auto& entry : names)
        result.add (entry.name);

    return result;
}

juce::AudioBuffer<float> generateSignal (Signal signal, double sampleRate, int numChannels,
                                         int numSamples, double bpm)
{
    std::vector<float> mono ((size_t) std::max (0, numSamples), 0.0f);

    switch (signal)
    {
        case Signal::impulse:     fillImpulse (mono); break;
        case Signal::sine:        fillSine (mono, sampleRate); break;
        case Signal::noiseBursts: fillNoiseBursts (mono, sampleRate); break;
        case Signal::loop:        fillLoop (mono, sampleRate, bpm); break;
        case Signal::silence:     break;
    }

    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        buffer.copyFrom (channel, 0, mono.data(), numSamples);

    return buffer;
}

} // namespace vendrel::host
