#include "core/LinkedParameter.h"

namespace bk
{

LinkedParameter::LinkedParameter (AudioProcessorStateHolder& holder, const juce::String& groupName)
    : ParameterGroup (groupName),
      link (holder, groupName + "Link"),
      channels { { { holder, groupName + "0" }, { holder, groupName + "1" } } }
{
    parameters = { &link, &channels[0], &channels[1] };
}

void addLinkedParameter (ParameterLayout& layout, const juce::String& name,
                         juce::NormalisableRange<float> range, float defaultValue, const juce::String& unit)
{
    for (int channel = 0; channel < 2; ++channel)
        addParameter<UnitFloatParameter> (layout, name + juce::String (channel), name + " " + juce::String (channel), range, defaultValue, unit);

    addParameter<juce::AudioParameterBool> (layout, name + "Link", name + " Link", true);
}

} // namespace bk
