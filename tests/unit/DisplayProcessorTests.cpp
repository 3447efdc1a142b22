#include "support/StageHost.h"
#include "bench/display/JuceFallbackFFT.h"
#include "core/AudioProcessor.h"
#include "display/DisplayProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr int hop = 512;
constexpr int frameSize = 4096;

using vendrel::test::StageHost;

bool isAllZero (const Display::SpectrumFrame& frame)
{
    return std::all_of (frame.begin(), frame.end(), [] (const Display::SpectrumBin& bin)
    {
        return bin.re == 0.0f && bin.im == 0.0f && bin.frequencyOffset == 0.0f && bin.timeOffset == 0.0f;
    });
}

float magnitude (const Display::SpectrumBin& bin) { return std::hypot (bin.re, bin.im); }

/** Feeds a display stage one hop-sized block at a time and, from the second
    block on, waits for the frame that the previous block completed. Frame n
    (counted from 0) then covers input samples (n + 1) × 512 − 4096 … (n + 1) × 512 − 1,
    so its centre is input sample (n + 1) × 512 − 2048. */
class DisplayProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display->setViewOpen (true);
        display->prepare ({ sampleRate, hop, 2 });
        ASSERT_TRUE (display->exchangeFrame());   // the reset after prepare
        ASSERT_TRUE (isAllZero (display->getReadFrame()));
    }

    /** Waits until a new frame is published and takes it. */
    bool takeFrame()
    {
        const auto end = std::chrono::steady_clock::now() + 5s;

        while (! display->exchangeFrame())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (100us);
        }

        return true;
    }

    /** Feeds `numBlocks` blocks of `signal` (a function of the input sample
        index) and hands every completed frame, with its index, to `inspect`. */
    void analyse (const std::function<float (int)>& signal, int numBlocks,
                  const std::function<void (int, const Display::SpectrumFrame&)>& inspect = {})
    {
        juce::AudioBuffer<float> buffer (2, hop);

        for (int block = 0; block < numBlocks; ++block, ++fedBlocks)
        {
            for (int i = 0; i < hop; ++i)
            {
                buffer.setSample (0, i, signal (fedBlocks * hop + i));
                buffer.setSample (1, i, 0.0f);
            }

            bk::ProcessBlock<float> processBlock { juce::dsp::AudioBlock<float> (buffer) };
            display->process (processBlock);

            if (fedBlocks == 0)
                continue;   // a full-size block waits for its successor

            ASSERT_TRUE (takeFrame()) << "no frame after block " << fedBlocks;

            if (inspect)
                inspect (fedBlocks - 1, display->getReadFrame());
        }
    }

    double sampleRate = 48000.0;
    int fedBlocks = 0;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    StageHost host;
    std::unique_ptr<Display::Processor> display = std::make_unique<Display::Processor> (host, "Display", "Display");
};

std::function<float (int)> sine (double frequency, double sampleRate, float amplitude)
{
    return [=] (int i) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate); };
}

//==============================================================================
struct Tone
{
    double sampleRate;
    int bin;
    float binOffset;   // from the bin centre, in bins
    float amplitude;
};

class DisplaySineTest : public DisplayProcessorTest, public ::testing::WithParamInterface<Tone>
{
protected:
    void SetUp() override
    {
        sampleRate = GetParam().sampleRate;
        DisplayProcessorTest::SetUp();
    }
};

TEST_P (DisplaySineTest, SteadySineShowsOneBinAtItsAmplitudeAndNeighboursAreZeroed)
{
    const auto tone = GetParam();
    const auto frequency = (tone.bin + tone.binOffset) * tone.sampleRate / frameSize;

    analyse (sine (frequency, tone.sampleRate, tone.amplitude), 12);
    ASSERT_EQ (display->getSampleRate(), tone.sampleRate);

    const auto& frame = display->getReadFrame();
    const auto& peak = frame[(size_t) tone.bin];

    EXPECT_NEAR (magnitude (peak), tone.amplitude, 0.03f * tone.amplitude);
    EXPECT_NEAR (peak.frequencyOffset, tone.binOffset, 0.02f);
    EXPECT_NEAR (peak.timeOffset, 0.0f, 8.0f);

    // The main lobe's other bins reassign beyond half a bin and are cleared entirely.
    for (auto k : { tone.bin - 2, tone.bin - 1, tone.bin + 1, tone.bin + 2 })
    {
        const auto& bin = frame[(size_t) k];
        EXPECT_TRUE (bin.re == 0.0f && bin.im == 0.0f && bin.frequencyOffset == 0.0f && bin.timeOffset == 0.0f) << "bin " << k;
    }

    for (size_t k = 0; k < frame.size(); ++k)
    {
        if ((int) k != tone.bin)
        {
            ASSERT_LT (magnitude (frame[k]), 1.0e-3f * tone.amplitude) << "bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Tones, DisplaySineTest,
                          ::testing::Values (Tone { 48000.0, 100, 0.0f, 0.5f },
                                             Tone { 96000.0, 37, 0.0f, 1.0f },
                                             Tone { 44100.0, 1000, 0.3f, 0.25f },
                                             Tone { 48000.0, 500, -0.45f, 0.8f }));

//==============================================================================
class DisplayShownBandTest : public DisplayProcessorTest, public ::testing::WithParamInterface<double>
{
protected:
    void SetUp() override
    {
        sampleRate = GetParam();
        DisplayProcessorTest::SetUp();
    }
};

TEST_P (DisplayShownBandTest, BinsAboveTheShownFrequencyAreLeftOutAndTheOthersAreAnalysedAlike)
{
    constexpr float shownUpTo = 10000.0f;
    const auto rate = sampleRate;
    const auto tones = [rate] (int i)
    {
        auto sum = 0.0f;
        for (const auto frequency : { 1000.0, 9950.0, 14000.0 })
            sum += sine (frequency, rate, 0.3f) (i);
        return sum;
    };

    analyse (tones, 20);
    const auto full = display->getReadFrame();

    // The same input through a stage told what the view shows halfway, once
    // all its frames held bins above it.
    display = std::make_unique<Display::Processor> (host, "Display", "Display");
    fedBlocks = 0;
    DisplayProcessorTest::SetUp();
    analyse (tones, 10);
    display->setHighestShownFrequency (shownUpTo);
    analyse (tones, 10);
    const auto& shown = display->getReadFrame();

    // Every bin whose energy can land at or below the highest shown frequency
    // (half a bin of reassignment) is as before; the ones above are zero.
    const auto lastShownBin = (size_t) (shownUpTo * frameSize / rate + 0.5);
    const auto tooHigh = (size_t) (14000.0 * frameSize / rate + 0.5);
    ASSERT_GT (magnitude (full[tooHigh]), 0.2f);   // the full analysis sees the highest tone

    for (size_t k = 0; k < full.size(); ++k)
    {
        if (k <= lastShownBin)
        {
            ASSERT_EQ (std::memcmp (&shown[k], &full[k], sizeof (Display::SpectrumBin)), 0) << "bin " << k;
        }
        else if (k > lastShownBin + 2)
        {
            const auto& bin = shown[k];
            ASSERT_TRUE (bin.re == 0.0f && bin.im == 0.0f && bin.frequencyOffset == 0.0f && bin.timeOffset == 0.0f)
                << "bin " << k;
        }
    }

    EXPECT_GT (magnitude (shown[(size_t) (9950.0 * frameSize / rate + 0.5)]), 0.2f);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, DisplayShownBandTest, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

//==============================================================================
TEST_F (DisplayProcessorTest, ClickShowsOnlyInFramesCentredNearItBeyondItsOwnPeriod)
{
    // Frame centres lie 100, 412, 612, … samples from the click: clear of the 512-sample limit.
    constexpr int click = 10 * hop + 100;
    int framesWithClick = 0, framesKeptInLongPeriodsOnly = 0;

    analyse ([] (int i) { return i == click ? 1.0f : 0.0f; }, 20, [&] (int frameIndex, const Display::SpectrumFrame& frame)
    {
        const auto distance = std::abs ((frameIndex + 1) * hop - frameSize / 2 - click);
        const auto start = (frameIndex + 1) * hop - frameSize;
        const auto containsClick = click >= start && click < start + frameSize;
        int binsWithEnergy = 0;

        for (size_t k = 16; k < 2048; ++k)
            binsWithEnergy += magnitude (frame[k]) > 0.0f ? 1 : 0;

        if (containsClick && distance <= hop)
        {
            ++framesWithClick;
            EXPECT_EQ (binsWithEnergy, 2048 - 16) << "frame " << frameIndex;
        }
        else
        {
            EXPECT_EQ (binsWithEnergy, 0) << "frame " << frameIndex;
        }

        // A bin whose period is longer than the distance keeps the click: bin 2 has a period of 2048 samples.
        if (containsClick && distance > hop && distance < 1500)
        {
            ++framesKeptInLongPeriodsOnly;
            EXPECT_GT (magnitude (frame[2]), 0.0f) << "frame " << frameIndex;
            EXPECT_NEAR (frame[100].timeOffset, (float) ((frameIndex + 1) * hop - frameSize / 2 - click), 0.5f);
        }
    });

    EXPECT_EQ (framesWithClick, 2);
    EXPECT_EQ (framesKeptInLongPeriodsOnly, 4);
}

TEST_F (DisplayProcessorTest, SilenceGivesAllZeroRecords)
{
    analyse (sine (1000.0, sampleRate, 0.5f), 10);
    ASSERT_FALSE (isAllZero (display->getReadFrame()));

    analyse ([] (int) { return 0.0f; }, 9);
    EXPECT_TRUE (isAllZero (display->getReadFrame()));
}

TEST_F (DisplayProcessorTest, ExchangeAfterAPrepareGivesAnAllZeroFrameAtTheNewRate)
{
    analyse (sine (1000.0, sampleRate, 0.5f), 10);
    ASSERT_FALSE (isAllZero (display->getReadFrame()));
    ASSERT_FALSE (display->exchangeFrame());   // nothing new without audio

    display->prepare ({ 96000.0, hop, 2 });

    EXPECT_TRUE (display->exchangeFrame());
    EXPECT_TRUE (isAllZero (display->getReadFrame()));
    EXPECT_EQ (display->getSampleRate(), 96000.0);
}

TEST_F (DisplayProcessorTest, NonFiniteInputDoesNotStickAndTheAudioPassesUntouched)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    analyse ([=] (int i) { return i % 3 == 0 ? nan : (i % 3 == 1 ? infinity : -infinity); }, 3);

    juce::AudioBuffer<float> buffer (2, hop);
    buffer.clear();
    buffer.setSample (0, 5, nan);
    buffer.setSample (1, 7, infinity);
    bk::ProcessBlock<float> block { juce::dsp::AudioBlock<float> (buffer) };
    display->process (block);
    ++fedBlocks;
    ASSERT_TRUE (takeFrame());

    EXPECT_TRUE (std::isnan (buffer.getSample (0, 5)));
    EXPECT_EQ (buffer.getSample (1, 7), infinity);

    analyse ([] (int) { return 0.0f; }, 9);
    EXPECT_TRUE (isAllZero (display->getReadFrame()));
}

TEST_F (DisplayProcessorTest, FeedingTheStageNeverChangesTheAudio)
{
    juce::Random random (5);
    juce::AudioBuffer<float> input (4, 300);

    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < 300; ++i)
            input.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    for (int round = 0; round < 20; ++round)
    {
        auto output = input;
        const juce::dsp::AudioBlock<float> whole (output);
        bk::ProcessBlock<float> block (whole.getSubsetChannelBlock (0, 2), whole.getSubsetChannelBlock (2, 2));
        display->process (block);

        for (int channel = 0; channel < 4; ++channel)
            ASSERT_EQ (std::memcmp (output.getReadPointer (channel), input.getReadPointer (channel), 300 * sizeof (float)), 0);
    }
}

TEST_F (DisplayProcessorTest, RegistersItsIdWhileItsHopBlockerStaysOutOfTheSavedState)
{
    EXPECT_EQ (display->getThreadName(), "Display Thread");
    EXPECT_EQ (host.processors.count ("Display"), 1u);
    EXPECT_EQ (host.processors.count ("OAF"), 1u);

    juce::StringArray serialized;

    for (const auto& child : host.getState (false).getChildWithName (bk::ids::serialized))
        serialized.add (child.getType().toString());

    EXPECT_EQ (serialized.joinIntoString (","), "AudioProcessor,Display");

    display.reset();
    EXPECT_EQ (host.processors.count ("Display"), 0u);
    EXPECT_EQ (host.processors.count ("OAF"), 0u);
    EXPECT_EQ (host.serializables.count ("Display"), 0u);
}

//==============================================================================
TEST (DisplayProcessorConcurrency, WorkerProducerAndReaderRunTogetherCleanly)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    StageHost host;
    Display::Processor display (host, "Display", "Display");
    std::atomic<bool> producing { true };
    int framesRead = 0;
    bool allFinite = true;

    // Audio and host side on one thread, as the plug-in's locks serialise them.
    std::thread audio ([&]
    {
        juce::Random random (17);
        juce::AudioBuffer<float> buffer (2, 512);

        for (int round = 0; round < 6; ++round)
        {
            const auto blockSize = round % 2 == 0 ? 512 : 256;
            display.prepare ({ round < 3 ? 48000.0 : 96000.0, (std::uint32_t) blockSize, 2 });

            for (int block = 0; block < 400; ++block)
            {
                const auto numSamples = 1 + random.nextInt (blockSize);

                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

                // Fed only while a view is open, as the plug-in's chain does.
                if (display.isViewOpen())
                {
                    bk::ProcessBlock<float> processBlock { juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) numSamples) };
                    display.process (processBlock);
                }

                std::this_thread::sleep_for (50us);
            }
        }

        producing = false;
    });

    // The view's side, until the audio stops; it opens and closes now and then, parking and waking the worker.
    std::thread view ([&]
    {
        for (int round = 0; producing; ++round)
        {
            if (round % 64 == 0)
                display.setViewOpen (round % 128 == 0);

            if (display.exchangeFrame())
            {
                ++framesRead;

                for (const auto& bin : display.getReadFrame())
                    allFinite = allFinite && std::isfinite (bin.re) && std::isfinite (bin.im)
                                && std::isfinite (bin.frequencyOffset) && std::isfinite (bin.timeOffset);

                allFinite = allFinite && display.getSampleRate() > 0.0;
            }

            std::this_thread::yield();
        }
    });

    audio.join();
    view.join();

    EXPECT_GT (framesRead, 0);
    EXPECT_TRUE (allFinite);
}

//==============================================================================
/** Polls `condition` until it holds or a generous deadline passes; only the
    outcome is asserted, never how long it took. */
bool eventually (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + 10s;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (100us);
    }

    return true;
}

TEST (DisplayWorkerParking, NoWakeUpsWithoutAViewAndTheQueuedAudioIsAnalysedOnceOneOpens)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    StageHost host;
    Display::Processor display (host, "Display", "Display");
    display.prepare ({ 48000.0, hop, 2 });
    ASSERT_TRUE (display.isThreadRunning());
    ASSERT_TRUE (display.exchangeFrame());   // the reset after prepare

    // A worker that polled would never park.
    ASSERT_TRUE (eventually ([&] { return display.isWorkerParked(); }));
    const auto wakeUpsWhileParked = display.getNumWakeUps();

    // Audio the stage gets while no view is open (the chain does not feed it,
    // but a view may close between the chain's check and the block) stays queued.
    const auto tone = sine (1000.0, 48000.0, 0.5f);
    juce::AudioBuffer<float> buffer (2, hop);
    const auto capacityInBlocks = display.getQueueCapacity() / hop;

    for (int block = 0; block < capacityInBlocks + 3; ++block)
    {
        for (int i = 0; i < hop; ++i)
            buffer.setSample (0, i, tone (block * hop + i));

        bk::ProcessBlock<float> processBlock { juce::dsp::AudioBlock<float> (buffer) };
        display.process (processBlock);
    }

    EXPECT_EQ (display.getNumQueuedSamples(), capacityInBlocks * hop);
    EXPECT_EQ (display.getNumDroppedBlocks(), 3);
    EXPECT_EQ (display.getNumWakeUps(), wakeUpsWhileParked);
    EXPECT_TRUE (display.isWorkerParked());
    EXPECT_FALSE (display.exchangeFrame());

    // Without a view the transform is not even planned.
    EXPECT_FALSE (display.hasAnalyser());

    // The view opens: the analyser is made, the worker wakes and analyses what waited.
    display.setViewOpen (true);
    EXPECT_TRUE (display.hasAnalyser());
    ASSERT_TRUE (eventually ([&] { return display.exchangeFrame(); }));
    EXPECT_FALSE (isAllZero (display.getReadFrame()));
    EXPECT_GT (display.getNumWakeUps(), wakeUpsWhileParked);
    EXPECT_TRUE (eventually ([&] { return display.getNumQueuedSamples() <= hop; }));

    // Closed again, it parks again and keeps its analyser for the next view.
    display.setViewOpen (false);
    EXPECT_TRUE (eventually ([&] { return display.isWorkerParked(); }));
    EXPECT_TRUE (display.hasAnalyser());
}

TEST (DisplayPaintRate, AFrameIsAnalysedOnlyOnceTheViewHasTakenTheLastOne)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    StageHost host;
    Display::Processor display (host, "Display", "Display");
    display.setViewOpen (true);
    display.prepare ({ 48000.0, hop, 2 });
    ASSERT_TRUE (display.exchangeFrame());   // the reset after prepare

    const auto tone = sine (1000.0, 48000.0, 0.5f);
    juce::AudioBuffer<float> buffer (2, hop);
    int fed = 0;

    // Each block waits for the worker to take the one before, so none is dropped.
    const auto feed = [&] (int numBlocks)
    {
        for (int block = 0; block < numBlocks; ++block, ++fed)
        {
            for (int i = 0; i < hop; ++i)
                buffer.setSample (0, i, tone (fed * hop + i));

            bk::ProcessBlock<float> processBlock { juce::dsp::AudioBlock<float> (buffer) };
            display.process (processBlock);
            ASSERT_TRUE (eventually ([&] { return display.getNumQueuedSamples() <= hop; }));
        }
    };

    // Twelve frames are cut while the view reads none: only the first is analysed.
    feed (13);
    EXPECT_EQ (display.getNumDroppedBlocks(), 0);
    EXPECT_EQ (display.getNumAnalysedFrames(), 1u);

    // Each read lets the next frame through, and a read finds a new frame only after one.
    for (std::uint64_t reads = 1; reads <= 3; ++reads)
    {
        ASSERT_TRUE (display.exchangeFrame());
        EXPECT_FALSE (isAllZero (display.getReadFrame()));
        EXPECT_FALSE (display.exchangeFrame());

        feed (4);
        EXPECT_EQ (display.getNumAnalysedFrames(), reads + 1);
    }
}

//==============================================================================
/** juce::dsp::FFT's real forward transform, with whichever engine a build
    compiles in, and JUCE's fallback engine must agree on the layout the
    analyser relies on: unscaled, bin k at 2k (real) and 2k + 1 (imaginary). */
template <typename FFT>
class RealForwardTransform : public ::testing::Test {};

using Engines = ::testing::Types<juce::dsp::FFT, juce::fallbackfft::FFT>;
TYPED_TEST_SUITE (RealForwardTransform, Engines);

TYPED_TEST (RealForwardTransform, IsUnscaledWithBinsInterleavedFromDcToNyquist)
{
    constexpr int n = 4096;
    TypeParam fft (12);

    juce::Random random (23);
    std::vector<float> data (2 * n, 0.0f);

    for (int i = 0; i < n; ++i)
        data[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

    const std::vector<float> input (data.begin(), data.begin() + n);
    fft.performRealOnlyForwardTransform (data.data(), true);

    std::vector<std::complex<double>> twiddles ((size_t) n);

    for (int i = 0; i < n; ++i)
        twiddles[(size_t) i] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * i / n);

    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> expected;

        for (int i = 0; i < n; ++i)
            expected += (double) input[(size_t) i] * twiddles[(size_t) ((k * i) % n)];

        ASSERT_NEAR (data[(size_t) (2 * k)], expected.real(), 1.0e-2) << "bin " << k;
        ASSERT_NEAR (data[(size_t) (2 * k + 1)], expected.imag(), 1.0e-2) << "bin " << k;
    }
}

} // namespace
