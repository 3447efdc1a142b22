#pragma once

#include "ui/Component.h"

namespace bk::ui
{

/** The presets bar (stand-in): an empty component named "Presets". */
class PresetsMenu : public bk::Component,
                    private juce::ValueTree::Listener
{
public:
    explicit PresetsMenu (AudioProcessorStateHolder& stateHolder);
    ~PresetsMenu() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsMenu)
};

} // namespace bk::ui
