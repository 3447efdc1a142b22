#include "support/ProcessorFixture.h"

#include <memory>

namespace
{

/** Two plug-ins with settings that make the audio deterministic, one of them with an editor. */
class DisplayInChainTest : public ::testing::Test
{
protected:
    static std::unique_ptr<VendrelAudioProcessor> makeProcessor()
    {
        auto processor = std::make_unique<VendrelAudioProcessor>();
        for (const auto& [id, value] : { std::pair { params::tapeWarble.id, 0.0f }, { params::tapeFuzz.id, -80.0f }, { params::delayFeedback.id, 60.0f } })
        {
            auto* parameter = processor->parameterState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        // Processed as an offline host does: the stall timer stays out, so no
        // silent block can slip in when the machine is slow between two blocks.
        processor->setNonRealtime (true);
        processor->prepareToPlay (48000.0, blockSize);
        return processor;
    }

    static void processNoise (VendrelAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int seed)
    {
        juce::Random random (seed);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    static bool frameIsSilent (const Display::SpectrumFrame& frame)
    {
        for (const auto& bin : frame)
            if (bin.re != 0.0f || bin.im != 0.0f)
                return false;
        return true;
    }

    static constexpr int blockSize = 512;
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (DisplayInChainTest, AnalysisRunsOnlyWithAnEditorAndNeverChangesTheAudio)
{
    auto withoutEditor = makeProcessor();
    auto withEditor = makeProcessor();
    auto* editor = withEditor->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (withEditor->display.isViewOpen());
    EXPECT_FALSE (withoutEditor->display.isViewOpen());

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);

    for (int block = 0; block < 40; ++block)
    {
        processNoise (*withoutEditor, a, block);
        processNoise (*withEditor, b, block);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << block << ":" << channel << ":" << i;
    }

    // The editor's plug-in publishes frames; the other one's worker got nothing.
    // A generous bound: a sanitizer build on a busy machine is slow.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    bool published = false;
    while (! published && juce::Time::getMillisecondCounter() < deadline)
    {
        published = withEditor->display.exchangeFrame() && ! frameIsSilent (withEditor->display.getReadFrame());
        juce::Thread::sleep (5);
    }
    EXPECT_TRUE (published);

    withoutEditor->display.exchangeFrame();
    EXPECT_TRUE (frameIsSilent (withoutEditor->display.getReadFrame()));

    // A plug-in loaded and played without its editor never plans the transform.
    EXPECT_FALSE (withoutEditor->display.hasAnalyser());
    EXPECT_TRUE (withEditor->display.hasAnalyser());

    withEditor->editorBeingDeleted (editor);
    delete editor;
    EXPECT_FALSE (withEditor->display.isViewOpen());
}

} // namespace
