#include "display/DisplayComponent.h"

#include "display/DisplayProcessor.h"
#include "style/Colours.h"

#include <algorithm>
#include <cmath>

namespace Display
{

namespace
{
    struct ProcessorFrames final : FrameSource
    {
        explicit ProcessorFrames (Processor& p) : processor (p) {}

        bool exchangeFrame() noexcept override { return processor.exchangeFrame(); }
        const SpectrumFrame& getReadFrame() const noexcept override { return processor.getReadFrame(); }
        double getSampleRate() const noexcept override { return processor.getSampleRate(); }

        Processor& processor;
    };

    juce::NormalisableRange<float> makeLogRange (float start, float end)
    {
        return { start, end,
                 [] (float rangeStart, float rangeEnd, float proportion)
                 {
                     const auto lo = std::log10 ((double) rangeStart), hi = std::log10 ((double) rangeEnd);
                     return (float) std::pow (10.0, (double) proportion * (hi - lo) + lo);
                 },
                 [] (float rangeStart, float rangeEnd, float value)
                 {
                     const auto lo = std::log10 ((double) rangeStart), hi = std::log10 ((double) rangeEnd);
                     return (float) ((std::log10 ((double) value) - lo) / (hi - lo));
                 } };
    }

    // Per segment, Path::addLineSegment stores a sub-path start, three lines
    // and a close: 13 floats.
    constexpr int pathFloatsPerSegment = 13;
}

Component::Component (bk::AudioProcessorStateHolder& holder, Processor& processor)
    : Component (holder, std::make_unique<ProcessorFrames> (processor), nullptr)
{
}

Component::Component (bk::AudioProcessorStateHolder& holder, FrameSource& frameSource)
    : Component (holder, nullptr, &frameSource)
{
}

Component::Component (bk::AudioProcessorStateHolder& holder, std::unique_ptr<FrameSource> owned, FrameSource* frameSource)
    : bk::Component (holder, "Display"),
      ownedSource (std::move (owned)),
      source (frameSource != nullptr ? frameSource : ownedSource.get()),
      frequencyRange (makeLogRange (lowestFrequency, highestFrequency))
{
    setInterceptsMouseClicks (false, false);
    repaintTimer.startTimer (repaintIntervalMs);
}

Component::~Component()
{
    repaintTimer.stopTimer();
}

void Component::resized()
{
    levels.assign ((size_t) std::max (0, getWidth()) * 2, silentLevel);

    curve.clear();
    curve.preallocateSpace ((int) (levels.size() + 2) * pathFloatsPerSegment);
}

void Component::updateLevels() noexcept
{
    source->exchangeFrame();

    if (levels.empty())
        return;

    for (auto& level : levels)
        level = (float) ((double) level - (double) fallBackPerPaint);

    foldIn (source->getReadFrame(), source->getSampleRate());
    shapePeaks();
}

void Component::foldIn (const SpectrumFrame& frame, double sampleRate) noexcept
{
    const auto binHz = (float) (sampleRate / 4096.0);
    const auto lastIndex = (float) (levels.size() - 1);

    for (size_t k = 0; k < frame.size(); ++k)
    {
        const auto& bin = frame[k];
        const auto frequency = ((float) k + bin.frequencyOffset) * binHz;

        if (std::isnan (frequency) || frequency < lowestFrequency || frequency > highestFrequency)
            continue;

        const auto proportion = juce::jlimit (0.0f, 1.0f, frequencyRange.convertTo0to1 (frequency));
        const auto index = (size_t) (lastIndex * proportion);

        const auto magnitude = std::hypot (bin.re, bin.im);
        const auto dB = magnitude > 0.0f ? std::max (20.0f * std::log10 (magnitude), -100.0f) : -100.0f;
        const auto level = juce::jlimit (0.0f, 1.0f, (dB + 100.0f) / 100.0f);

        auto& entry = levels[index];
        entry = std::max (entry, (entry + level) * 0.5f);
    }
}

void Component::shapePeaks() noexcept
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto arcHeight = 0.5f / ((80.0f / w) * h);
    constexpr float step = 0.15617374f;

    const auto pass = [arcHeight] (auto begin, auto end)
    {
        auto peak = silentLevel;
        auto d = 0.0f;

        for (auto it = begin; it != end; ++it)
        {
            const auto x = *it;
            auto y = x;

            if (d < 1.0f)
                y = peak + arcHeight * (std::sqrt (1.0f - d * d) - 1.0f);

            if (x > y || d >= 1.0f)
            {
                peak = x;
                y = x;
                d = 0.0f;
            }

            d += step;
            *it = y;
        }
    };

    pass (levels.begin(), levels.end());
    pass (levels.rbegin(), levels.rend());
}

void Component::buildCurve()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto yOf = [h] (float level) { return h - h * level; };

    curve.clear();
    curve.addLineSegment ({ 0.0f, h, 0.0f, yOf (levels.front()) }, 1.0f);

    for (size_t j = 1; j < levels.size(); ++j)
    {
        const auto a = levels[j - 1], b = levels[j];

        if (a > 0.0f || b > 0.0f)
            curve.addLineSegment ({ (float) (j - 1) * 0.5f, yOf (a), (float) j * 0.5f, yOf (b) }, 1.0f);
    }

    curve.addLineSegment ({ w - 1.0f, h, w - 1.0f, yOf (levels.back()) }, 1.0f);
}

void Component::paint (juce::Graphics& g)
{
    g.setColour (bk::style::ThemeColours (bk::style::getAccentColour (*stateHolder)).brightComplement);

    updateLevels();

    if (levels.empty())
        return;

    // All segments go into one reused path and are filled at once: the same
    // lines as one drawLine per segment, without a new path for each.
    buildCurve();
    g.fillPath (curve);
}

} // namespace Display
