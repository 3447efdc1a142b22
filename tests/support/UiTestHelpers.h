#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce
{
// JUCE's own message dispatch step (juce_MessageManager.cpp declares it the
// same way); lets a test run queued messages without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vendrel::test
{

/** Runs every message queued so far (async updates, async slider notifications). */
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

/** A mouse event on `component` at `position` with the given buttons and keys. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::ModifierKeys mods,
                                        juce::Point<float> position = { 2.0f, 2.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlLeftButton { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

/** Counts the pixels of `image` within `area` that satisfy `predicate`. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;

    return count;
}

/** Whether `c` is close to `reference` in every channel (alpha included). */
inline bool isNear (juce::Colour c, juce::Colour reference, int tolerance = 12)
{
    return std::abs ((int) c.getRed() - (int) reference.getRed()) <= tolerance
        && std::abs ((int) c.getGreen() - (int) reference.getGreen()) <= tolerance
        && std::abs ((int) c.getBlue() - (int) reference.getBlue()) <= tolerance
        && std::abs ((int) c.getAlpha() - (int) reference.getAlpha()) <= tolerance;
}

} // namespace vendrel::test
