// Paint cost of the editor's kit on the message thread, next to the 16 ms
// frame budget of the display view's repaint timer: one display view paint at
// 346 × 95 into a software image, its level update alone, and one paint of a
// kit panel (the view, six knobs, a tempo-synced knob and four icon buttons,
// with simple stand-in painters) at 700 × 400. "budget_pct" is the share of
// the 16 ms frame one paint takes.

#include "core/TimeParameter.h"
#include "display/DisplayComponent.h"
#include "plugin/VendrelAudioProcessor.h"
#include "style/Icons.h"
#include "style/LookAndFeel.h"
#include "style/Typefaces.h"
#include "ui/BPMSyncedSlider.h"
#include "ui/HoverIcon.h"
#include "ui/Slider.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr double frameBudgetMs = 16.0;

/** A frame of music-like content: a falling slope of tones with a few peaks. */
struct BenchFrames final : Display::FrameSource
{
    BenchFrames()
    {
        // Starts at 1 because the level divides by the square root of k; entry 0 keeps the zeros
        // of the member's initialiser. Each multiple of 37 is raised eightfold: k = 36 gives 0.3 /
        // 6 = 0.05, while k = 37 gives about 0.39.
        for (size_t k = 1; k < frame.size(); ++k)
        {
            const auto level = 0.3f / std::sqrt ((float) k) * (k % 37 == 0 ? 8.0f : 1.0f);
            frame[k] = { level, 0.0f, 0.25f, 0.0f };
        }
    }

    // Returns true on each call while the frame stays the same, so iterations work on identical
    // content and their times can be compared.
    bool exchangeFrame() noexcept override { return true; }
    const Display::SpectrumFrame& getReadFrame() const noexcept override { return frame; }
    double getSampleRate() const noexcept override { return 48000.0; }

    Display::SpectrumFrame frame {};
};

// Must run after the timing loop, when the iteration count is complete. A rate counter divides its
// value by the measured CPU seconds and the invert flag flips the result, leaving seconds over
// value. 1000 iterations in 0.2 s give 0.2 / 1 = 0.2 ms and 0.2 / 0.16 = 1.25 percent of 16 ms.
void reportBudget (benchmark::State& state)
{
    state.counters["ms_per_paint"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_pct"] = benchmark::Counter ((double) state.iterations() * frameBudgetMs * 1.0e-5,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Fixture
{
    // Declared before the processor, so JUCE is initialised before the processor is built and shut
    // down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    VendrelAudioProcessor processor;

    Fixture() { processor.attributes.setProperty ("colour", "ffff8000", nullptr); }
};

void BM_DisplayViewPaint (benchmark::State& state)
{
    Fixture fixture;
    BenchFrames frames;
    Display::Component view (fixture.processor, frames);
    view.setSize (346, 95);

    juce::Image image (juce::Image::ARGB, 346, 95, true, juce::SoftwareImageType());
    // One graphics context serves all iterations, so its set-up is not timed and each paint lands
    // on top of the last.
    juce::Graphics g (image);

    for (auto _ : state)
    {
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }

    reportBudget (state);
}

// Nothing is drawn here: in this benchmark's counters, "ms_per_paint" and "budget_pct" mean one
// updateLevels() call.
void BM_DisplayViewLevelUpdate (benchmark::State& state)
{
    Fixture fixture;
    BenchFrames frames;
    Display::Component view (fixture.processor, frames);
    view.setSize (346, 95);

    for (auto _ : state)
    {
        view.updateLevels();
        benchmark::DoNotOptimize (view.getLevels().data());
    }

    reportBudget (state);
}

/** A panel built from the kit the way an editor would, with plain painters. */
struct KitPanel : juce::Component
{
    explicit KitPanel (VendrelAudioProcessor& p)
        : processor (p), display (p, frames)
    {
        lookAndFeel.stateHolder = &p;
        setLookAndFeel (&lookAndFeel);

        addAndMakeVisible (display);

        for (const auto* id : { params::tapeDrive.id, params::tapeSmear.id, params::tapeWarble.id, params::delayFeedback.id, params::delayMixAmount.id, params::tapeFuzz.id })
        {
            // Parameter and knob live on the heap, so the references handed out here stay valid
            // when the vectors grow and move their pointers.
            auto parameter = std::make_unique<bk::Parameter<float>> (p, id);
            auto knob = std::make_unique<bk::ui::Slider> (p, *parameter);
            knob->onPaint = [] (juce::Graphics& g, bk::ui::Slider& s) { paintKnob (g, s); };
            addAndMakeVisible (*knob);
            parameters.push_back (std::move (parameter));
            knobs.push_back (std::move (knob));
        }

        timeKnob.sliderPaint = [] (juce::Graphics& g, bk::ui::Slider& s) { paintKnob (g, s); };
        timeKnob.buttonPaint = [] (juce::Graphics& g, bk::ui::Button& b, bool sync)
        {
            g.setColour (sync ? juce::Colours::orange : juce::Colours::grey);
            g.fillEllipse (b.getLocalBounds().toFloat());
        };
        addAndMakeVisible (timeKnob);

        for (const auto icon : { bk::style::Icon::logo, bk::style::Icon::previous, bk::style::Icon::next, bk::style::Icon::dice })
        {
            auto button = std::make_unique<bk::ui::Button>();
            // The icon is captured by value because the loop variable is gone by the time the
            // painter runs.
            button->onPaint = [this, icon] (juce::Graphics& g, bk::ui::Button& b)
            {
                bk::ui::drawHoverIcon (processor, g, b, bk::style::getIcon (icon));
            };
            button->animator.value = 0.5f;
            addAndMakeVisible (*button);
            buttons.push_back (std::move (button));
        }

        setSize (700, 400);
        display.setBounds (20, 60, 346, 95);
        // Knobs sit 90 pixels apart: the sixth spans 470 to 550, just left of the synced knob at
        // 560. A seventh would cover that one.
        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds (20 + (int) i * 90, 200, 80, 80);
        timeKnob.setBounds (560, 200, 80, 80);
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (400 + (int) i * 40, 10, 30, 40);
    }

    // Members are destroyed before the Component base, so the base must let go of lookAndFeel
    // while it still exists.
    ~KitPanel() override { setLookAndFeel (nullptr); }

    // The opaque fill hides the previous iteration's pixels, since the image is reused.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff101010)); }

    static void paintKnob (juce::Graphics& g, bk::ui::Slider& s)
    {
        const auto bounds = s.getLocalBounds().toFloat().reduced (6.0f);
        const auto proportion = (float) s.range.convertTo0to1 ((float) s.slider.getValue());
        // Angles are radians clockwise from the top, so the arc runs from -2.4 to 2.4. A
        // proportion of 0 gives an empty arc, 0.25 ends at -1.2 and 0.5 ends at the top.
        const auto start = -2.4f, end = start + 4.8f * proportion;

        juce::Path arc;
        arc.addCentredArc (bounds.getCentreX(), bounds.getCentreY(), bounds.getWidth() * 0.5f,
                           bounds.getHeight() * 0.5f, 0.0f, start, end, true);
        g.setColour (juce::Colours::white.interpolatedWith (juce::Colours::orange, s.animator.value));
        g.strokePath (arc, juce::PathStrokeType (3.0f));

        g.setFont (bk::style::typefaces::withHeight (7, 13.0f));
        g.drawText (s.slider.getTextFromValue (s.slider.getValue()), s.getLocalBounds(), juce::Justification::centred);
    }

    // Declaration order matters: members are built downwards and destroyed upwards. The frames
    // come before the display, the parameters before their knobs and the time parameter before its
    // knob, so whatever is referred to outlives its user.
    VendrelAudioProcessor& processor;
    bk::style::LookAndFeel lookAndFeel;
    BenchFrames frames;
    Display::Component display;
    std::vector<std::unique_ptr<bk::Parameter<float>>> parameters;
    std::vector<std::unique_ptr<bk::ui::Slider>> knobs;
    bk::TimeParameter time { processor, params::delayTime };
    bk::ui::BPMSyncedSlider<bk::ui::Slider, bk::TimeParameter> timeKnob { processor, time };
    std::vector<std::unique_ptr<bk::ui::Button>> buttons;
};

void BM_KitPanelPaint (benchmark::State& state)
{
    Fixture fixture;
    KitPanel panel (fixture.processor);

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        // A new context per iteration puts its set-up inside the timed part, unlike in the display
        // view benchmark.
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }

    reportBudget (state);
}

} // namespace

BENCHMARK (BM_DisplayViewPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DisplayViewLevelUpdate)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KitPanelPaint)->Unit (benchmark::kMicrosecond);

// The generated main does not start JUCE; each benchmark's fixture does that for its own run.
BENCHMARK_MAIN();
