#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace bk
{

/** Tells the host when the processor's tail length changes. The tail follows
    settings that the host, the editor and presets change on several threads,
    so it is compared with the last reported one on the message thread, a few
    times a second, and never from the audio thread. */
class TailLengthNotifier : private juce::Timer
{
public:
    explicit TailLengthNotifier (juce::AudioProcessor& processorToWatch, int intervalMs = 250);
    ~TailLengthNotifier() override;

    /** Compares the processor's tail with the one last reported and, when it
        has changed, tells the host (updateHostDisplay). Returns true then. */
    bool checkForChange();

private:
    void timerCallback() override { checkForChange(); }

    juce::AudioProcessor& processor;
    double reportedSeconds;
};

} // namespace bk
