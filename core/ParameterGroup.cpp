#include "core/ParameterGroup.h"

namespace bk
{

AmountParameter::AmountParameter (AudioProcessorStateHolder& holder, const juce::String& groupName)
    : ParameterGroup (groupName),
      enabled (holder, groupName + "Enabled"),
      amount (holder, groupName + "Amount")
{
    parameters = { &enabled, &amount };
}

void addAmountParameter (ParameterLayout& layout, const juce::String& name, float defaultAmount)
{
    addParameter<juce::AudioParameterBool> (layout, name + "Enabled", name + " Enabled", true);
    addParameter<UnitFloatParameter> (layout, name + "Amount", name + " Amount", linearRange (0.0f, 100.0f), defaultAmount, "%");
}

} // namespace bk
