#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace bk
{

/** Keeps the processor's reported latency equal to what its settings ask
    for, and so tells the host when it changes. A change made on the message
    thread (the editor, a state restore, a host that sets parameters there) is
    reported at once; one made on another thread (host automation in the audio
    callback) on the message thread, a few times a second, never from the
    audio thread. */
class LatencyNotifier : private juce::Timer,
                        private juce::AudioProcessorParameter::Listener
{
public:
    LatencyNotifier (juce::AudioProcessor& processorToWatch, std::function<int()> latencyForSettings,
                     juce::AudioProcessorParameter* setting, int intervalMs = 100);
    ~LatencyNotifier() override;

    /** Sets the processor's latency to what the settings ask for when it
        differs. Returns true then. Message thread only. */
    bool checkForChange();

private:
    void timerCallback() override { checkForChange(); }
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    std::function<int()> latencyForSettings;
    juce::AudioProcessorParameter* const setting;
};

} // namespace bk
