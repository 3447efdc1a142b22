#include "display/DisplayComponent.h"

#include "core/AudioProcessorStateHolder.h"
#include "display/DisplayProcessor.h"
#include "style/Colours.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

    /** Device pixels per unit, as far as the line's grid follows it. */
    float usablePixelScale (float scale)
    {
        return std::isfinite (scale) ? juce::jlimit (0.25f, 8.0f, scale) : 1.0f;
    }
}

/** Coverage of thick line segments on a grid of device pixels, by signed-area
    accumulation. Each segment adds the four edges of its outline, the
    rectangle around the line that Path::addLineSegment builds; within a row
    an edge adds, to every cell it passes, the area it leaves to its right and
    carries the rest to the next cell, so that a running sum along the row is
    the covered fraction of each pixel. All outlines run the same way round,
    so where segments overlap their areas add up, and a pixel's coverage is
    the sum clamped to 1, as a non-zero winding fill counts it.

    The grid keeps margins beyond the left and right edges (outlines reach
    half a line width past them), and every row remembers which cells it
    touched, so a scan visits only those and leaves them cleared. Only
    setSize allocates, and only when the grid grows. */
class Component::LineRaster
{
public:
    bool hasSize (int newWidth, int newHeight, int newMargin) const noexcept
    {
        return width == newWidth && height == newHeight && margin == newMargin;
    }

    void setSize (int newWidth, int newHeight, int newMargin)
    {
        width = std::max (0, newWidth);
        height = std::max (0, newHeight);
        margin = std::max (1, newMargin);
        stride = width + 2 * margin + 2;

        cells.assign ((size_t) stride * (size_t) height, 0.0f);
        firstTouched.assign ((size_t) height, std::numeric_limits<int>::max());
        lastTouched.assign ((size_t) height, -1);
    }

    /** A line of the given thickness with square ends, in grid pixels. */
    void addLine (juce::Point<float> start, juce::Point<float> end, float thickness) noexcept
    {
        const auto dx = (double) end.x - (double) start.x;
        const auto dy = (double) end.y - (double) start.y;
        const auto length = std::hypot (dx, dy);

        if (! (length > 0.0 && std::isfinite (length)))
            return;

        const auto half = 0.5 * (double) thickness / length;
        const juce::Point<float> normal { (float) (-dy * half), (float) (dx * half) };

        const auto a = start + normal, b = start - normal, c = end - normal, d = end + normal;
        addEdge (a, b);
        addEdge (b, c);
        addEdge (c, d);
        addEdge (d, a);
    }

    /** Calls run (x, y, length, alpha) for every horizontal run of pixels with
        the same coverage (alpha 1 to 255) and clears the grid for the next
        lines. */
    template <typename RunFunction>
    void takeRuns (RunFunction&& run) noexcept
    {
        for (int row = 0; row < height; ++row)
        {
            auto& first = firstTouched[(size_t) row];
            auto& last = lastTouched[(size_t) row];

            if (first > last)
                continue;

            auto* cell = cells.data() + (size_t) row * (size_t) stride;
            auto sum = 0.0f;
            int runStart = 0, runAlpha = 0;

            for (int i = first; i <= last; ++i)
            {
                sum += cell[i];
                cell[i] = 0.0f;

                const auto x = i - margin;
                const auto alpha = x >= 0 && x < width ? (int) (std::min (std::abs (sum), 1.0f) * 255.0f + 0.5f) : 0;

                if (alpha != runAlpha)
                {
                    if (runAlpha > 0)
                        run (runStart, row, x - runStart, runAlpha);

                    runStart = x;
                    runAlpha = alpha;
                }

                // Cells that add nothing keep the coverage, and so the run, as
                // they are: skip them, up to the next edge of the visible width.
                const auto boundary = i < margin ? margin : (i < margin + width ? margin + width : last + 1);
                const auto stop = std::min (last + 1, boundary);
                auto next = i + 1;

                while (next < stop && cell[next] == 0.0f)
                    ++next;

                i = next - 1;
            }

            if (runAlpha > 0)
                run (runStart, row, last + 1 - margin - runStart, runAlpha);

            first = std::numeric_limits<int>::max();
            last = -1;
        }
    }

private:
    void addEdge (juce::Point<float> from, juce::Point<float> to) noexcept
    {
        if (from.y == to.y)
            return;   // a horizontal edge changes no row's sum

        const auto direction = from.y < to.y ? 1.0f : -1.0f;

        if (from.y > to.y)
            std::swap (from, to);

        const auto dxdy = (to.x - from.x) / (to.y - from.y);
        const auto firstRow = (int) std::max (0.0f, std::floor (from.y));
        const auto endRow = (int) std::min ((float) height, std::ceil (to.y));
        const auto rightmost = (float) (stride - 2);

        for (int row = firstRow; row < endRow; ++row)
        {
            const auto top = std::max ((float) row, from.y);
            const auto bottom = std::min ((float) (row + 1), to.y);
            const auto xTop = juce::jlimit (0.0f, rightmost, from.x + dxdy * (top - from.y) + (float) margin);
            const auto xBottom = juce::jlimit (0.0f, rightmost, from.x + dxdy * (bottom - from.y) + (float) margin);

            addSpan (row, xTop, xBottom, (bottom - top) * direction);
        }
    }

    /** One edge's piece within a row: from x0 to x1 (grid columns) over
        `height` of the row, signed by the edge's direction. */
    void addSpan (int row, float x0, float x1, float rowHeight) noexcept
    {
        auto* cell = cells.data() + (size_t) row * (size_t) stride;
        const auto left = std::min (x0, x1), right = std::max (x0, x1);
        const auto firstCell = (int) left;
        const auto endCell = (int) std::ceil (right);
        int lastCell = 0;

        if (endCell <= firstCell + 1)
        {
            // Within one cell: the area right of the edge is measured at its middle.
            const auto middle = 0.5f * (x0 + x1) - (float) firstCell;
            cell[firstCell] += rowHeight * (1.0f - middle);
            cell[firstCell + 1] += rowHeight * middle;
            lastCell = firstCell + 1;
        }
        else
        {
            // Across cells: the edge's height is spread in proportion to its
            // width, as triangles in the end cells and strips between them.
            const auto perWidth = 1.0f / (right - left);
            const auto leftFraction = left - (float) firstCell;
            const auto firstArea = 0.5f * perWidth * (1.0f - leftFraction) * (1.0f - leftFraction);
            const auto rightFraction = right - (float) endCell + 1.0f;
            const auto lastArea = 0.5f * perWidth * rightFraction * rightFraction;

            cell[firstCell] += rowHeight * firstArea;

            if (endCell == firstCell + 2)
            {
                cell[firstCell + 1] += rowHeight * (1.0f - firstArea - lastArea);
            }
            else
            {
                const auto secondArea = perWidth * (1.5f - leftFraction);
                cell[firstCell + 1] += rowHeight * (secondArea - firstArea);

                for (int i = firstCell + 2; i < endCell - 1; ++i)
                    cell[i] += rowHeight * perWidth;

                const auto beforeLast = secondArea + (float) (endCell - firstCell - 3) * perWidth;
                cell[endCell - 1] += rowHeight * (1.0f - beforeLast - lastArea);
            }

            cell[endCell] += rowHeight * lastArea;
            lastCell = endCell;
        }

        auto& first = firstTouched[(size_t) row];
        auto& last = lastTouched[(size_t) row];
        first = std::min (first, firstCell);
        last = std::max (last, lastCell);
    }

    int width = 0, height = 0, margin = 1, stride = 0;
    std::vector<float> cells;
    std::vector<int> firstTouched, lastTouched;
};

Component::Component (bk::AudioProcessorStateHolder& holder, Processor& processor)
    : Component (holder, std::make_unique<ProcessorFrames> (processor), nullptr)
{
    // Bins above the axis are never drawn: the stage leaves them out.
    processor.setHighestShownFrequency (highestFrequency);
}

Component::Component (bk::AudioProcessorStateHolder& holder, FrameSource& frameSource)
    : Component (holder, nullptr, &frameSource)
{
}

Component::Component (bk::AudioProcessorStateHolder& holder, std::unique_ptr<FrameSource> owned, FrameSource* frameSource)
    : bk::Component (holder, "Display"),
      ownedSource (std::move (owned)),
      source (frameSource != nullptr ? frameSource : ownedSource.get()),
      logLowest (std::log10 ((double) lowestFrequency)),
      logSpan (std::log10 ((double) highestFrequency) - logLowest),
      raster (std::make_unique<LineRaster>())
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

    // Sized for the scale the view is likely painted at; a paint at another
    // scale resizes the grid once.
    prepareRaster (usablePixelScale (getApproximateScaleFactorForComponent (this)));
}

bool Component::prepareRaster (float scale)
{
    const auto gridWidth = (int) std::ceil ((float) getWidth() * scale);
    const auto gridHeight = (int) std::ceil ((float) getHeight() * scale);
    const auto margin = (int) std::ceil (0.5f * scale) + 1;   // outlines reach half a line past the ends

    if (! raster->hasSize (gridWidth, gridHeight, margin))
        raster->setSize (gridWidth, gridHeight, margin);

    return gridWidth > 0 && gridHeight > 0;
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

        const auto proportion = juce::jlimit (0.0f, 1.0f, (float) ((std::log10 ((double) frequency) - logLowest) / logSpan));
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

void Component::drawCurve (juce::Graphics& g, juce::Colour colour)
{
    const auto scale = usablePixelScale (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (! prepareRaster (scale))
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto yOf = [h] (float level) { return h - h * level; };
    const auto line = [this, scale] (float x0, float y0, float x1, float y1)
    {
        raster->addLine ({ x0 * scale, y0 * scale }, { x1 * scale, y1 * scale }, scale);
    };

    line (0.0f, h, 0.0f, yOf (levels.front()));

    for (size_t j = 1; j < levels.size(); ++j)
    {
        const auto a = levels[j - 1], b = levels[j];

        if (a > 0.0f || b > 0.0f)
            line ((float) (j - 1) * 0.5f, yOf (a), (float) j * 0.5f, yOf (b));
    }

    line (w - 1.0f, h, w - 1.0f, yOf (levels.back()));

    // One solid fill per run of device pixels with the same coverage: the
    // software renderer fills rectangles without allocating, where a path
    // fill builds an edge table each time.
    const auto wholePixels = juce::approximatelyEqual (scale, 1.0f);
    auto currentAlpha = -1;

    raster->takeRuns ([&] (int x, int y, int length, int alpha)
    {
        if (alpha != currentAlpha)
        {
            g.setColour (colour.withMultipliedAlpha ((float) alpha / 255.0f));
            currentAlpha = alpha;
        }

        if (wholePixels)
            g.fillRect (x, y, length, 1);
        else
            g.fillRect (juce::Rectangle<float> ((float) x, (float) y, (float) length, 1.0f) / scale);
    });
}

void Component::setBackground (juce::Colour colour)
{
    background = colour.isOpaque() ? colour : juce::Colours::transparentBlack;
    setOpaque (colour.isOpaque());
    repaint();
}

void Component::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (background);

    const auto colour = bk::style::ThemeColours (bk::style::getAccentColour (*stateHolder)).brightComplement;
    g.setColour (colour);

    updateLevels();

    if (levels.empty() || colour.isTransparent())
        return;

    drawCurve (g, colour);
}

} // namespace Display
