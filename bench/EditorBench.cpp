// The editor's cost on the message thread. The editor repaints only what
// changed (the turning reels, the display, controls whose value, hover or
// focus moved), so a frame paints a small part of the window:
//   BM_EditorPaint        one full paint of the 500 × 400 editor into a
//                         software image, with audio-fed spectrum frames;
//                         "budget_pct" is its share of the 16 ms frame.
//   BM_FramePaint         one frame with audio playing: a block of audio,
//                         a timer tick and the display's repaint, then the
//                         areas asked for painted ("ms_per_frame").
//   BM_MessageThreadShare the editor open for 3 s while an audio thread plays
//                         the chain in real time: the message thread runs its
//                         timers and messages and, every 16 ms, paints the
//                         areas the editor asked to repaint, as a host's
//                         window would. "cpu_share" is the message thread's
//                         CPU time over the wall time (1.0 = one core), read
//                         from the thread's own CPU clock; "painted_pct" the
//                         share of the window painted per frame;
//                         "process_share" the whole process's CPU time over
//                         the wall time: audio, analysis worker and message
//                         thread together; "audio_share" the audio
//                         thread's, "worker_share" the analysis worker's
//                         ("Display Thread"), "other_share" every other
//                         thread's (timer and background threads), all read
//                         from the threads' own run-time counters. Targets:
//                         cpu_share and process_share at most 0.05.

#include "plugin/VendrelAudioProcessor.h"
#include "plugin/VendrelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#if defined(__linux__)
 #include <fstream>
 #include <map>
 #include <string>
 #include <time.h>
#endif

namespace juce
{
// JUCE's own message dispatch step (declared the same way in juce_MessageManager.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{

constexpr double frameBudgetMs = 16.0;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Stands in for the window's backing store: collects the areas the editor
    asks to repaint, which the next frame paints. */
struct DirtyAreas final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add ({ 0, 0, 500, 400 }); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
};

/** A Vendrel instance prepared for stereo blocks, with its editor open. */
struct OpenEditor
{
    OpenEditor()
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getParameters()[0]->setValueNotifyingHost (0.5f);
        editor.reset (dynamic_cast<VendrelAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        editor->setVisible (true);   // as in a window: hidden components ask for no repaints
        dirty = new DirtyAreas();
        editor->setCachedComponentImage (dirty);   // owned by the editor
    }

    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        processor.releaseResources();
    }

    /** One block of a chord with a little noise, so that the spectrum is busy. */
    void processBlock()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (double) (played + i) / sampleRate;
                buffer.setSample (ch, i, (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                  + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t)
                                                  + 0.02 * (random.nextFloat() - 0.5f)));
            }

        processor.processBlock (buffer, midi);
        played += blockSize;
    }

    void paint()
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    /** Paints what was asked for since the last frame; returns the pixels painted. */
    int paintDirtyAreas()
    {
        auto areas = std::exchange (dirty->areas, {});
        areas.clipTo (editor->getLocalBounds());

        if (areas.isEmpty())
            return 0;

        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        editor->paintEntireComponent (g, true);

        int pixels = 0;
        for (const auto& r : areas)
            pixels += r.getWidth() * r.getHeight();
        return pixels;
    }

    DirtyAreas* dirty = nullptr;

    juce::ScopedJuceInitialiser_GUI juce;
    VendrelAudioProcessor processor;
    std::unique_ptr<VendrelAudioProcessorEditor> editor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random { 1 };
    juce::int64 played = 0;
    juce::Image image { juce::Image::ARGB, 500, 400, true, juce::SoftwareImageType() };
};

void BM_EditorPaint (benchmark::State& state)
{
    OpenEditor open;

    // Let the analysis publish frames so that the display draws a real curve.
    for (int i = 0; i < 200; ++i)
        open.processBlock();

    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    for (auto _ : state)
    {
        open.paint();
        benchmark::DoNotOptimize (open.image.getPixelAt (250, 200));
    }

    state.counters["ms_per_paint"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_pct"] = benchmark::Counter ((double) state.iterations() * frameBudgetMs * 1.0e-5,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** One frame as the editor paints it with audio playing: the timer tick turns
    the reels, the display asks for its repaint, and the areas asked for are
    painted. */
void BM_FramePaint (benchmark::State& state)
{
    OpenEditor open;

    for (int i = 0; i < 200; ++i)
        open.processBlock();

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    open.paint();
    double painted = 0.0;

    for (auto _ : state)
    {
        open.processBlock();
        open.editor->timerCallback();
        open.editor->display.repaint();
        painted += open.paintDirtyAreas();
    }

    state.counters["ms_per_frame"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["painted_pct"] = 100.0 * painted / ((double) state.iterations() * 500.0 * 400.0);
}

#if defined(__linux__)
double cpuSeconds (clockid_t clock)
{
    timespec ts {};
    clock_gettime (clock, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

double threadCpuSeconds() { return cpuSeconds (CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID); }

/** CPU seconds of every thread of this process by thread id, from the
    scheduler's run time in /proc (nanoseconds, unlike the 10 ms ticks of
    /proc/.../stat), with the threads' names. */
struct ThreadTimes
{
    static ThreadTimes read()
    {
        ThreadTimes times;
        const auto tasks = juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false);

        for (const auto& task : tasks)
        {
            std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
            double ns = 0.0;

            if (schedstat >> ns)
            {
                const auto tid = task.getFileName().getIntValue();
                times.seconds[tid] = ns * 1.0e-9;
                times.names[tid] = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
            }
        }

        return times;
    }

    /** The time threads named `name` ran since `start`. */
    double sinceBy (const ThreadTimes& start, const std::string& name) const
    {
        auto sum = 0.0;

        for (const auto& [tid, s] : seconds)
            if (names.at (tid) == name)
                sum += s - (start.seconds.count (tid) != 0 ? start.seconds.at (tid) : 0.0);

        return sum;
    }

    std::map<int, double> seconds;
    std::map<int, std::string> names;
};

void BM_MessageThreadShare (benchmark::State& state)
{
    OpenEditor open;
    const auto seconds = 3.0;

    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        std::atomic<bool> measuring { false };
        double audioCpu = 0.0;
        std::thread audio ([&]
        {
            const auto start = std::chrono::steady_clock::now();
            auto cpuAtStart = 0.0;

            for (juce::int64 blocks = 1; ! stop; ++blocks)
            {
                if (measuring && cpuAtStart == 0.0)
                    cpuAtStart = threadCpuSeconds();

                open.processBlock();
                std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) blocks * blockSize / sampleRate));
            }

            audioCpu = threadCpuSeconds() - cpuAtStart;
        });

        const auto threadsAtStart = ThreadTimes::read();
        measuring = true;

        const auto wallStart = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuSeconds();
        const auto processCpuStart = processCpuSeconds();
        int frames = 0;
        double painted = 0.0;

        while (std::chrono::steady_clock::now() - wallStart < std::chrono::duration<double> (seconds))
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            painted += open.paintDirtyAreas();
            ++frames;
            std::this_thread::sleep_until (wallStart + std::chrono::milliseconds (16 * frames));
        }

        const auto cpu = threadCpuSeconds() - cpuStart;
        const auto processCpu = processCpuSeconds() - processCpuStart;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        const auto threadsAtEnd = ThreadTimes::read();
        stop = true;
        audio.join();

        const auto worker = threadsAtEnd.sinceBy (threadsAtStart, "Display Thread");
        state.counters["audio_share"] = audioCpu / wall;
        state.counters["worker_share"] = worker / wall;
        state.counters["other_share"] = (processCpu - cpu - audioCpu - worker) / wall;

        state.counters["cpu_share"] = cpu / wall;
        state.counters["process_share"] = processCpu / wall;
        state.counters["frames"] = frames;
        state.counters["painted_pct"] = 100.0 * painted / (frames * 500.0 * 400.0);
    }
}

BENCHMARK (BM_MessageThreadShare)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
#endif

} // namespace

BENCHMARK (BM_EditorPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FramePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
