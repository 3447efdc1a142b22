#include "bench/display/JuceFallbackFFT.h"
#include "display/DisplayProcessor.h"
#include "plugin/VendrelAudioProcessor.h"
#include "support/StageHost.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#if VENDREL_BENCH_KISSFFT
 #include <kiss_fftr.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder;

std::vector<float> makeNoise (int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) numSamples);

    for (auto& sample : samples)
        sample = random.nextFloat() * 2.0f - 1.0f;

    return samples;
}

//==============================================================================
// Engines with juce::dsp::FFT's real forward interface: in place in 2N floats,
// unscaled, bin k interleaved at 2k and 2k + 1.

/** FFTW through its own interface, planned with FFTW_MEASURE on aligned buffers. */
class FFTWMeasured
{
public:
    explicit FFTWMeasured (int order)
        : size (1 << order),
          input (fftwf_alloc_real ((size_t) size)),
          output (fftwf_alloc_complex ((size_t) size / 2 + 1)),
          plan (fftwf_plan_dft_r2c_1d (size, input, output, FFTW_MEASURE))
    {
    }

    ~FFTWMeasured()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (output);
        fftwf_free (input);
    }

    FFTWMeasured (const FFTWMeasured&) = delete;
    FFTWMeasured& operator= (const FFTWMeasured&) = delete;

    void performRealOnlyForwardTransform (float* data, bool) const noexcept
    {
        std::memcpy (input, data, (size_t) size * sizeof (float));
        fftwf_execute (plan);
        std::memcpy (data, output, (size_t) (size + 2) * sizeof (float));
    }

private:
    int size;
    float* input;
    fftwf_complex* output;
    fftwf_plan plan;
};

#if VENDREL_BENCH_KISSFFT
class KissFFT
{
public:
    explicit KissFFT (int order)
        : size (1 << order),
          config (kiss_fftr_alloc (size, 0, nullptr, nullptr)),
          output ((size_t) size / 2 + 1)
    {
    }

    ~KissFFT() { kiss_fftr_free (config); }

    KissFFT (const KissFFT&) = delete;
    KissFFT& operator= (const KissFFT&) = delete;

    void performRealOnlyForwardTransform (float* data, bool) noexcept
    {
        kiss_fftr (config, data, output.data());
        std::memcpy (data, output.data(), (size_t) (size + 2) * sizeof (float));
    }

private:
    int size;
    kiss_fftr_cfg config;
    std::vector<kiss_fft_cpx> output;
};
#endif

//==============================================================================
/** One real forward transform of 4096 samples, refilled from a copy each time. */
template <typename Engine>
void realForwardFFT (benchmark::State& state)
{
    Engine fft (fftOrder);
    const auto input = makeNoise (fftSize, 1);
    std::vector<float> data (2 * fftSize);

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), data.begin());
        fft.performRealOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}

/** Three windowed transforms and the reassignment pass over 2049 bins. */
template <typename Engine>
void analyseFrame (benchmark::State& state)
{
    Display::BasicReassignedAnalyser<Engine> analyser;
    const auto input = makeNoise (fftSize, 2);
    auto frame = std::make_unique<Display::SpectrumFrame>();

    for (auto _ : state)
    {
        analyser.analyse (input.data(), *frame);
        benchmark::DoNotOptimize (frame->data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE (realForwardFFT, juce::dsp::FFT)->Name ("FFT4096/JuceWithFFTW");
BENCHMARK_TEMPLATE (realForwardFFT, juce::fallbackfft::FFT)->Name ("FFT4096/JuceFallback");
BENCHMARK_TEMPLATE (realForwardFFT, FFTWMeasured)->Name ("FFT4096/FFTWMeasured");
BENCHMARK_TEMPLATE (analyseFrame, juce::dsp::FFT)->Name ("AnalyseFrame/JuceWithFFTW");
BENCHMARK_TEMPLATE (analyseFrame, juce::fallbackfft::FFT)->Name ("AnalyseFrame/JuceFallback");
BENCHMARK_TEMPLATE (analyseFrame, FFTWMeasured)->Name ("AnalyseFrame/FFTWMeasured");
#if VENDREL_BENCH_KISSFFT
BENCHMARK_TEMPLATE (realForwardFFT, KissFFT)->Name ("FFT4096/KissFFT");
BENCHMARK_TEMPLATE (analyseFrame, KissFFT)->Name ("AnalyseFrame/KissFFT");
#endif

//==============================================================================
// A display stage on its own, held by the tests' stage host.
using vendrel::test::StageHost;

/** The worker's whole job per frame, called directly: analysis, amplitude
    correction, time pruning and publishing under the frame lock. */
void workerFrame (benchmark::State& state)
{
    StageHost host;
    Display::Processor display (host, "Display", "Display");
    display.prepareCallback ({ 48000.0, (std::uint32_t) fftSize, 2 });

    juce::AudioBuffer<float> frame (2, fftSize);
    const auto noise = makeNoise (fftSize, 3);
    juce::FloatVectorOperations::copy (frame.getWritePointer (0), noise.data(), fftSize);
    juce::FloatVectorOperations::copy (frame.getWritePointer (1), noise.data(), fftSize);
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (frame) };

    for (auto _ : state)
        display.processCallback (block);
}

BENCHMARK (workerFrame)->Name ("WorkerFrame/JuceWithFFTW");

/** The audio thread's part: one stereo block queued by process(). The worker
    is given time to drain the queue outside the timed call, so every timed
    call copies its block (none is dropped). */
void audioThreadBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    StageHost host;
    Display::Processor display (host, "Display", "Display");
    display.setViewOpen (true);   // the worker drains the queue only while a view is open
    display.prepare ({ 48000.0, (std::uint32_t) blockSize, 2 });

    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto noise = makeNoise (blockSize, 4);
    juce::FloatVectorOperations::copy (buffer.getWritePointer (0), noise.data(), blockSize);
    juce::FloatVectorOperations::copy (buffer.getWritePointer (1), noise.data(), blockSize);
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };

    for (auto _ : state)
    {
        while (display.getNumQueuedSamples() > 2 * blockSize)
            std::this_thread::yield();

        const auto start = std::chrono::steady_clock::now();
        display.process (block);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
    }

    state.counters["dropped_blocks"] = display.getNumDroppedBlocks();
}

BENCHMARK (audioThreadBlock)->Name ("AudioThreadBlock")->Arg (64)->Arg (512)->Arg (2048)->UseManualTime()->Iterations (20000);

//==============================================================================
/** The plug-in's whole chain, its display stage fed as while an editor is
    open, at the pace of a real host for a few seconds of audio while a reader
    takes frames every 16 ms like the view. The worker sleeps `poll_us`
    between polls: 250 is its own interval, 16000 what a sleep of that length
    becomes under a 15.6 ms system timer (Windows). Reports the blocks the
    display stage dropped, the queue's length in time, the frames its worker
    analysed against the hops that arrived, the analysis' share of one core,
    and the audio thread's time per block (whole chain). */
void realTime (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto pollInterval = std::chrono::microseconds (state.range (2));
    constexpr double seconds = 4.0;
    const auto numBlocks = (int) (seconds * sampleRate / blockSize);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VendrelAudioProcessor plugin;
    auto& display = plugin.display;
    display.setViewOpen (true);
    display.setPollInterval (pollInterval);

    // Count and time the worker's frames around the stage's own callback.
    std::atomic<int> framesAnalysed { 0 };
    std::atomic<double> workerSeconds { 0.0 };
    auto analyse = display.processCallback;
    display.processCallback = [&] (bk::ProcessBlock<float>& frame)
    {
        const auto start = std::chrono::steady_clock::now();
        analyse (frame);
        workerSeconds = workerSeconds + std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        ++framesAnalysed;
    };

    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto noise = makeNoise (blockSize * 64, 5);
    double audioSeconds = 0.0, worstBlockSeconds = 0.0;

    for (auto _ : state)
    {
        std::atomic<bool> running { true };
        int framesSeen = 0;

        std::thread view ([&]
        {
            while (running)
            {
                framesSeen += display.exchangeFrame() ? 1 : 0;
                std::this_thread::sleep_for (std::chrono::milliseconds (16));
            }
        });

        const auto blockPeriod = std::chrono::duration<double> (blockSize / sampleRate);
        auto deadline = std::chrono::steady_clock::now();

        for (int index = 0; index < numBlocks; ++index)
        {
            const auto* source = noise.data() + (index % 64) * blockSize;

            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), source, 0.25f, blockSize);

            const auto start = std::chrono::steady_clock::now();
            plugin.processBlock (buffer, midi);
            const auto blockSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            audioSeconds += blockSeconds;
            worstBlockSeconds = std::max (worstBlockSeconds, blockSeconds);

            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockPeriod);
            std::this_thread::sleep_until (deadline);
        }

        // Let the worker finish what is queued before counting.
        std::this_thread::sleep_for (std::chrono::milliseconds (50) + 2 * pollInterval);
        running = false;
        view.join();
        state.counters["frames_seen_by_view"] = framesSeen;
    }

    const auto hops = (double) numBlocks * blockSize / 512.0;
    state.counters["dropped_blocks"] = display.getNumDroppedBlocks();
    state.counters["queue_ms"] = 1000.0 * display.getQueueCapacity() / sampleRate;
    state.counters["blocks"] = numBlocks;
    state.counters["frames_analysed"] = framesAnalysed.load();
    state.counters["hops_fed"] = hops;
    state.counters["analysis_load_pct"] = 100.0 * workerSeconds.load() / seconds;
    state.counters["audio_us_per_block"] = 1.0e6 * audioSeconds / numBlocks;
    state.counters["audio_worst_us"] = 1.0e6 * worstBlockSeconds;
}

BENCHMARK (realTime)
    ->Name ("RealTime")
    ->ArgNames ({ "rate", "block", "poll_us" })
    ->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 32, 64, 512 }, { 250, 16000 } })
    ->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
