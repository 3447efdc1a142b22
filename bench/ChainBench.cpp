// The whole plug-in chain through VendrelAudioProcessor::processBlock, as a
// host calls it: 48 kHz stereo, 512- and 64-sample blocks, default and heavy
// settings. Reported as real-time factor (seconds of audio per CPU second)
// and as percent of one core. Both are rate counters over the CPU time the
// library measures, so the console prints them with a "/s" or "s" suffix:
// read them as plain numbers. A second benchmark reports the memory one
// instance holds after prepare, a third what the echo line holds for a table
// of settings and tempos, a fourth how long a load takes to the first block.

#include "plugin/VendrelAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#if JUCE_DSP_USE_STATIC_FFTW
extern "C" void fftwf_forget_wisdom (void);
#endif

#include <array>
#include <map>

namespace
{

constexpr double sampleRate = 48000.0;

using Settings = std::map<juce::String, float>;

Settings heavy (float style)
{
    return { { params::tapeStyle.id, style }, { params::tapeDrive.id, 50.0f }, { params::tapeSmear.id, 50.0f },
             { params::tapeWarble.id, 100.0f }, { params::tapeSpeed0.id, 60.0f }, { params::tapeFuzz.id, -12.0f },
             { params::delayTimeSync.id, 1.0f }, { params::delayTimeBt.id, 8.0f }, { params::delayFeedback.id, 90.0f } };
}

// Delays shorter than the block make the delay stage work in pieces of at
// most the delay: 0 ms runs the feedback tape stage once per sample.
const std::array<std::pair<const char*, Settings>, 7> settingsTable { {
    { "default", {} },
    { "heavyA", heavy (0.0f) },
    { "heavyB", heavy (1.0f) },
    { "heavyC", heavy (2.0f) },
    { "heavyD", heavy (3.0f) },
    { "delay0ms", { { params::delayTimeMs.id, 0.0f } } },
    { "delay1ms", { { params::delayTimeMs.id, 1.0f } } },
} };

void applySettings (VendrelAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, plainValue] : settings)
        if (auto* parameter = processor.parameterState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void fillWithNoise (juce::AudioBuffer<float>& buffer, float amplitude)
{
    juce::Random random (1);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Arguments: block size, row of the settings table.
void chain (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto& [name, settings] = settingsTable[(size_t) state.range (1)];
    state.SetLabel (name);

    VendrelAudioProcessor processor;
    applySettings (processor, settings);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    fillWithNoise (input, 0.3f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["rt_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["core_pct"] = benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (chain)->ArgsProduct ({ { 512, 64 }, { 0, 1, 2, 3, 4, 5, 6 } })->Unit (benchmark::kMicrosecond);

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;   // small blocks in the arenas plus mmapped large ones
}

// The memory one instance holds after prepare, measured as the growth of the
// heap (glibc's allocator statistics, which see JUCE's malloc-based buffers as
// well as everything allocated with new) from before construction to after
// prepare. One instance is built and destroyed first, so that process-wide
// objects created on first use are not counted. The stages' own figure (delay
// lines and scratch buffers) is reported beside it.
void instanceMemory (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    size_t heapBytes = 0, stageBytes = 0;

    for (auto _ : state)
    {
        {
            VendrelAudioProcessor warmUp;
            warmUp.prepareToPlay (rate, 512);
        }

        const auto before = heapInUse();
        VendrelAudioProcessor processor;
        processor.prepareToPlay (rate, 512);
        heapBytes = heapInUse() - before;
        stageBytes = processor.getAllocatedBytes();
    }

    state.counters["heap_MiB"] = (double) heapBytes / (1024.0 * 1024.0);
    state.counters["stages_MiB"] = (double) stageBytes / (1024.0 * 1024.0);
}

BENCHMARK (instanceMemory)->Arg (48000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);

struct LineCase
{
    const char* name;
    bool synced;
    float beatIndex;    // 8 is "1/4", 13 is "2/1"
    double bpm;
    bool growWhilePlaying;   // prepared at the default settings, then switched and grown
    bool tempoReported = true;   // false: prepared before the host has reported a tempo
};

const std::array<LineCase, 11> lineCases { {
    { "default@120bpm", false, 8.0f, 120.0, false },
    { "default@60bpm", false, 8.0f, 60.0, false },
    { "quarter@120bpm", true, 8.0f, 120.0, false },
    { "quarter@60bpm", true, 8.0f, 60.0, false },
    { "2/1@120bpm", true, 13.0f, 120.0, false },
    { "2/1@60bpm", true, 13.0f, 60.0, false },
    { "2/1@20bpm", true, 13.0f, 20.0, false },
    { "2/1@60bpm,grown", true, 13.0f, 60.0, true },
    { "2/1@20bpm,grown", true, 13.0f, 20.0, true },
    { "quarter,no tempo yet", true, 8.0f, 120.0, false, false },
    { "2/1,no tempo yet", true, 13.0f, 120.0, false, false },
} };

// The echo stage's own bytes (line, segment tables, wet buffers) and the
// longest delay its line holds, for a row of lineCases at a sample rate,
// stereo in 512-sample blocks. Arguments: sample rate, row.
void echoLineMemory (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto& row = lineCases[(size_t) state.range (1)];
    state.SetLabel (row.name);

    VendrelAudioProcessor holder;
    const auto set = [&] (const juce::String& id, float plainValue) { applySettings (holder, { { id, plainValue } }); };
    const auto applyRow = [&]
    {
        holder.hostBpm = row.bpm;
        holder.hostBpmReported = row.tempoReported;
        set (params::delayTimeSync.id, row.synced ? 1.0f : 0.0f);
        set (params::delayTimeBt.id, row.beatIndex);
    };

    size_t bytes = 0;
    double lineSeconds = 0.0;

    for (auto _ : state)
    {
        if (! row.growWhilePlaying)
            applyRow();

        DelayProcessor delay (holder, "BenchDelay", "Delay");
        delay.setBackgroundGrowth (false);
        delay.prepare ({ rate, 512, 2 });

        juce::AudioBuffer<float> buffer (2, 512);
        const auto runBlocks = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                buffer.clear();
                bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };
                delay.process (block);
            }
        };

        if (row.growWhilePlaying)
        {
            applyRow();
            runBlocks (1);
            delay.runPendingGrowth();
            runBlocks (1);   // the next block takes it in
        }

        bytes = delay.getAllocatedBytes();
        lineSeconds = delay.getMaximumDelaySamples() / rate;
    }

    state.counters["line_MiB"] = (double) bytes / (1024.0 * 1024.0);
    state.counters["line_s"] = lineSeconds;
}

BENCHMARK (echoLineMemory)->ArgsProduct ({ { 48000, 192000 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } })->Iterations (1)->Unit (benchmark::kMillisecond);

// A load as a host makes it, in milliseconds: construct, prepare at 48 kHz
// stereo in 512-sample blocks, process the first block. Argument 0 is the
// plug-in as it loads; argument 1 the same load with the display analyser
// (its FFT plan) made eagerly, as the stage did before it waited for the
// first editor. FFTW remembers what it planned within a process, so its
// memory is cleared before each load: every load plans as the first one in a
// host process does. Another instance stays loaded meanwhile, as in a host
// with the plug-in on a second track.
void load (benchmark::State& state)
{
    const auto eager = state.range (0) != 0;
    state.SetLabel (eager ? "analysis planned eagerly" : "as loaded");

    juce::AudioBuffer<float> input (2, 512), buffer (2, 512);
    fillWithNoise (input, 0.3f);
    juce::MidiBuffer midi;

    // Keeps the shared update check alive: otherwise every load would start a
    // new one and every unload wait for its network request.
    const VendrelAudioProcessor resident;

    for (auto _ : state)
    {
        state.PauseTiming();
       #if JUCE_DSP_USE_STATIC_FFTW
        fftwf_forget_wisdom();
       #endif
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();

        auto processor = std::make_unique<VendrelAudioProcessor>();
        std::unique_ptr<Display::ReassignedAnalyser> eagerAnalyser;

        if (eager)
            eagerAnalyser = std::make_unique<Display::ReassignedAnalyser>();

        processor->prepareToPlay (sampleRate, 512);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        state.PauseTiming();
        eagerAnalyser.reset();
        processor.reset();
        state.ResumeTiming();
    }
}

BENCHMARK (load)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
