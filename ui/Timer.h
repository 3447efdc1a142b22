#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** A juce::Timer whose tick runs a callback set by its owner. */
struct Timer : juce::Timer
{
    ~Timer() override { stopTimer(); }

    void timerCallback() override
    {
        if (callback)
            callback();
    }

    std::function<void()> callback;
};
