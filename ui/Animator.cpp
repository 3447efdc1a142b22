#include "ui/Animator.h"

namespace bk
{

Animator::~Animator()
{
    stopTimer();
    detach();
}

void Animator::detach()
{
    if (auto* component = attachedTarget.getComponent())
        component->removeMouseListener (this);

    attachedTarget = nullptr;
}

void Animator::attachTo (juce::Component& component)
{
    detach();
    target = &component;
    attachedTarget = &component;
    component.addMouseListener (this, false);
}

void Animator::mouseEnter (const juce::MouseEvent&)
{
    if (! enabled || isTimerRunning())
        return;

    const auto rate = (int) frameRateHz;

    if (rate <= 0)
        stopTimer();
    else
        startTimer (1000 / rate);
}

bool Animator::isMouseOverTarget (juce::Component& component)
{
    const auto otherDrag = ! component.isMouseButtonDown()
                           && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const auto p = component.getMouseXYRelative();
    const auto inside = p.x >= 0 && p.x < component.getWidth() && p.y >= 0 && p.y < component.getHeight();

    return (inside && component.hitTest (p.x, p.y) && ! otherDrag) || component.isMouseOverOrDragging();
}

void Animator::timerCallback()
{
    if (target == nullptr || attachedTarget == nullptr)
        return;

    advance (isHovered ? isHovered (*target) : isMouseOverTarget (*target));
}

void Animator::advance (bool hovered)
{
    const auto period = (float) getTimerInterval();
    const auto step = hovered ? period / fadeInMs : -period / fadeOutMs;
    const auto next = juce::jlimit (0.0f, 1.0f, value + step);

    if (next != value && target != nullptr)
        target->repaint();

    if (next == 0.0f && value != 0.0f)
        stopTimer();

    const auto changed = next != value;
    value = next;

    if (changed && onValueChange)
        onValueChange();
}

} // namespace bk
