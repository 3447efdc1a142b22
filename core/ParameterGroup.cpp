#include "core/ParameterGroup.h"

namespace bk
{

void addParameter (ParameterLayout& layout, const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, 1 };

    switch (spec.kind)
    {
        case ParameterKind::number:
            layout.add (std::make_unique<UnitFloatParameter> (id, spec.name, linearRange (spec.minimum, spec.maximum), spec.defaultValue, spec.unit));
            break;

        case ParameterKind::toggle:
            layout.add (std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue != 0.0f,
                                                                    juce::AudioParameterBoolAttributes().withAutomatable (spec.automatable)));
            break;

        case ParameterKind::choice:
        {
            juce::StringArray choices;

            for (const auto* choice : spec.choices)
                choices.add (choice);

            layout.add (std::make_unique<juce::AudioParameterChoice> (id, spec.name, choices, (int) spec.defaultValue,
                                                                      juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable)));
            break;
        }
    }
}

AmountParameter::AmountParameter (AudioProcessorStateHolder& holder, const AmountParameterSpec& spec)
    : ParameterGroup (spec.group),
      enabled (holder, spec.enabled.id),
      amount (holder, spec.amount.id)
{
    parameters = { &enabled, &amount };
}

} // namespace bk
