#pragma once

#include "display/SpectrumFrame.h"
#include "ui/Component.h"

#include <memory>
#include <vector>

namespace Display
{

class Processor;

/** Where the view takes its frames from: the reader side of the analysis
    stage's frame exchange. */
struct FrameSource
{
    virtual ~FrameSource() = default;

    /** Takes the newest frame (see Processor::exchangeFrame). */
    virtual bool exchangeFrame() noexcept = 0;
    virtual const SpectrumFrame& getReadFrame() const noexcept = 0;
    virtual double getSampleRate() const noexcept = 0;
};

/** The spectrum view: at every paint it takes the newest analysed frame, lets
    the levels fall back by 0.1, folds the bins into one level per half pixel
    on a logarithmic axis from 60 Hz to 10 kHz, rounds the peaks into arcs and
    draws one thin line, leaving gaps where the levels are silent. Level 1 is
    0 dB at the top edge, level 0 is -100 dB at the bottom edge. Paints no
    background unless given an opaque one (setBackground); the owner starts
    nothing, the view repaints itself every 16 ms.
    The line is rasterised by the view itself and drawn with plain rectangle
    fills, so that a paint allocates nothing once the view has its size. */
class Component : public bk::Component
{
public:
    Component (bk::AudioProcessorStateHolder& stateHolder, Processor& processor);

    /** A view of another frame source, which must outlive the view. */
    Component (bk::AudioProcessorStateHolder& stateHolder, FrameSource& source);

    ~Component() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** An opaque colour makes the view opaque: it fills its area with it
        before the line, so that the window need not paint what lies behind
        the view at each of its repaints. Where the owner paints that colour
        there anyway, the pixels are the same. A transparent colour (the
        default) paints no background. */
    void setBackground (juce::Colour colour);

    /** Steps 1 to 4 of a paint without the drawing: takes the newest frame,
        falls back, folds in the bins and shapes the peaks. Allocates nothing. */
    void updateLevels() noexcept;

    /** One level per half pixel: entry j belongs to x = j / 2. */
    const std::vector<float>& getLevels() const noexcept { return levels; }

    static constexpr float lowestFrequency = 60.0f;
    static constexpr float highestFrequency = 10000.0f;
    static constexpr float fallBackPerPaint = 0.1f;
    static constexpr float silentLevel = -200.0f;
    static constexpr int repaintIntervalMs = 16;

private:
    Component (bk::AudioProcessorStateHolder&, std::unique_ptr<FrameSource> owned, FrameSource* source);

    class LineRaster;

    void foldIn (const SpectrumFrame& frame, double sampleRate) noexcept;
    void shapePeaks() noexcept;
    bool prepareRaster (float scale);
    void drawCurve (juce::Graphics&, juce::Colour);

    std::unique_ptr<FrameSource> ownedSource;
    FrameSource* const source;
    std::vector<float> levels;
    const double logLowest, logSpan;   // the logarithmic axis: log10 of its start and its width
    std::unique_ptr<LineRaster> raster;   // kept: its grid is sized in resized()
    juce::Colour background { juce::Colours::transparentBlack };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Component)
};

} // namespace Display
