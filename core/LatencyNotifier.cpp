/*
 * Sets a processor's latency whenever the computed one differs from the reported one. A timer runs
 * for the object's lifetime, and an optional watched parameter triggers the check at once.
 */
#include "core/LatencyNotifier.h"

namespace bk
{

LatencyNotifier::LatencyNotifier (juce::AudioProcessor& processorToWatch, std::function<int()> latencyFunction,
                                  juce::AudioProcessorParameter* settingToWatch, int intervalMs)
    : processor (processorToWatch),
      latencyForSettings (std::move (latencyFunction)),
      setting (settingToWatch)
{
    if (setting != nullptr)
        setting->addListener (this);

    startTimer (intervalMs);
}

LatencyNotifier::~LatencyNotifier()
{
    stopTimer();

    // The parameter would otherwise keep calling a destroyed listener.
    if (setting != nullptr)
        setting->removeListener (this);
}

bool LatencyNotifier::checkForChange()
{
    const auto latency = latencyForSettings();

    if (latency == processor.getLatencySamples())
        return false;

    processor.setLatencySamples (latency);
    return true;
}

void LatencyNotifier::parameterValueChanged (int, float)
{
    // Hosts may change parameters on the audio thread; such calls return without checking, because
    // setLatencySamples() notifies the host.
    if (juce::MessageManager::existsAndIsCurrentThread())
        checkForChange();
}

} // namespace bk
