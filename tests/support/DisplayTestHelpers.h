#pragma once

#include "display/DisplayComponent.h"

#include <cmath>
#include <limits>

namespace vendrel::test
{

/** A frame source that hands the view whatever frame the test has set up. */
struct FakeFrames final : Display::FrameSource
{
    bool exchangeFrame() noexcept override { ++exchanges; return true; }
    const Display::SpectrumFrame& getReadFrame() const noexcept override { return frame; }
    double getSampleRate() const noexcept override { return sampleRate; }

    /** Puts a tone of `magnitude` at `frequency` into the record whose bin
        lies just below it. */
    void addTone (double frequency, float magnitude)
    {
        const auto position = frequency * 4096.0 / sampleRate;
        const auto bin = (size_t) std::floor (position);
        frame[bin] = { magnitude, 0.0f, (float) (position - (double) bin), 0.0f };
    }

    /** A frame with no usable record: every frequency is NaN, so nothing is folded in. */
    void clearToNothing()
    {
        for (auto& bin : frame)
            bin = { 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f };
    }

    /** Silence: every record at -100 dB. */
    void clearToSilence() { frame = {}; }

    FakeFrames() { clearToNothing(); }

    Display::SpectrumFrame frame {};
    double sampleRate = 48000.0;
    int exchanges = 0;
};

/** The magnitude whose level (0 at -100 dB, 1 at 0 dB) is `level`. */
inline float magnitudeForLevel (float level)
{
    return std::pow (10.0f, (level - 1.0f) * 5.0f);
}

/** Where the view puts `frequency`, as a fraction of its width. */
inline double axisPosition (double frequency)
{
    return std::log10 (frequency / 60.0) / std::log10 (10000.0 / 60.0);
}

} // namespace vendrel::test
