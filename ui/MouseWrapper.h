#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bk
{

/** A framework component whose mouse-down, drag and up handling can be
    filtered: a filter returns true to let the component handle the event as
    usual, false to swallow it. */
template <typename ComponentType>
struct MouseWrapper : ComponentType
{
    using ComponentType::ComponentType;

    ~MouseWrapper() override = default;

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (! onMouseDown || onMouseDown (event))
            ComponentType::mouseDown (event);
    }

    void mouseDrag (const juce::MouseEvent& event) override
    {
        if ((! onMouseDrag || onMouseDrag (event)) && this->isEnabled())
            ComponentType::mouseDrag (event);
    }

    void mouseUp (const juce::MouseEvent& event) override
    {
        if (! onMouseUp || onMouseUp (event))
            ComponentType::mouseUp (event);
    }

    std::function<bool (const juce::MouseEvent&)> onMouseDown;
    std::function<bool (const juce::MouseEvent&)> onMouseUp;
    std::function<bool (const juce::MouseEvent&)> onMouseDrag;
};

} // namespace bk
