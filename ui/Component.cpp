/*
 * Gives a component its own child of the attributes tree, found by type or appended, and ties an
 * animator and a repaint timer to the component.
 */
#include "ui/Component.h"

#include "core/AudioProcessorStateHolder.h"

namespace bk
{

namespace
{
    juce::ValueTree findOrAppendSubtree (juce::ValueTree& attributes, const juce::Identifier& type)
    {
        auto tree = attributes.getChildWithName (type);

        if (! tree.isValid())
        {
            tree = juce::ValueTree (type);
            attributes.appendChild (tree, nullptr);
        }

        return tree;
    }
}

// stateTree is looked up by componentId, so componentId must be initialised first; an Identifier
// must not be empty.
Component::Component (AudioProcessorStateHolder& holder, const juce::String& name)
    : juce::Component (name),
      stateHolder (&holder),
      componentId (name.isNotEmpty() ? name : juce::String ("Component")),
      stateTree (findOrAppendSubtree (holder.attributes, componentId))
{
    animator.attachTo (*this);
    repaintTimer.callback = [this] { repaint (0, 0, getWidth(), getHeight()); };
}

Component::~Component()
{
    repaintTimer.stopTimer();
}

} // namespace bk
