/*
 * Describes, looks up and sets the parameters of a hosted plug-in. Each parameter's numeric ID is
 * translated to a string ID through a map that forInstance builds from the plug-in's saved state.
 * The descriptions, the display IDs and the lookup by key all rest on that translation, and apply
 * uses the lookup to turn text settings into parameter changes. The object refers to the plug-in
 * instance without owning it, so the instance must outlive it.
 */
#include "HostedParameters.h"

#include "HostError.h"
#include "ParameterValues.h"
#include "PluginState.h"

namespace vendrel::host
{
namespace
{

// The "#3" form is for display only: find does not resolve an index, so such a key matches only if
// it is a string ID or a name.
juce::String displayIdFrom (const juce::String& stringId, std::optional<juce::uint32> numericId, int index)
{
    if (stringId.isNotEmpty())
        return stringId;

    if (numericId.has_value())
        return juce::String (*numericId);

    return "#" + juce::String (index);
}

} // namespace

juce::String ParameterDescription::displayId() const
{
    return displayIdFrom (stringId, numericId, index);
}

HostedParameters::HostedParameters (juce::AudioPluginInstance& instanceIn, ParameterIdMap idsIn)
    : instance (instanceIn), ids (std::move (idsIn))
{
}

HostedParameters HostedParameters::forInstance (juce::AudioPluginInstance& instance)
{
    // When the state is not readable as XML the map stays empty, and display IDs fall back to the
    // numeric ID or the index.
    const auto state = pluginStateXml (saveHostState (instance));
    return { instance, state != nullptr ? ParameterIdMap (*state) : ParameterIdMap() };
}

ParameterDescription HostedParameters::describe (const juce::AudioProcessorParameter& parameter) const
{
    ParameterDescription d;
    d.index = parameter.getParameterIndex();
    d.numericId = numericIdOf (parameter);
    d.stringId = stringIdOf (parameter);
    d.name = parameter.getName (1024);
    d.label = parameter.getLabel();
    d.defaultText = parameter.getText (parameter.getDefaultValue(), 1024);
    d.minText = parameter.getText (0.0f, 1024);
    d.maxText = parameter.getText (1.0f, 1024);
    d.valueTexts = discreteValueTexts (parameter);
    // JUCE reports its default step count for a parameter without distinct steps, so any other
    // count marks a discrete one.
    d.discrete = parameter.getNumSteps() != juce::AudioProcessor::getDefaultNumParameterSteps();
    d.numValues = d.discrete ? parameter.getNumSteps() : 0;
    d.automatable = parameter.isAutomatable();
    d.isBypass = &parameter == instance.getBypassParameter();

    // The numeric limits are filled in only for parameters without a list of value texts.
    if (d.valueTexts.isEmpty())
    {
        d.minValue = parseNumber (d.minText);
        d.maxValue = parseNumber (d.maxText);
    }

    return d;
}

std::vector<ParameterDescription> HostedParameters::describe() const
{
    std::vector<ParameterDescription> descriptions;

    for (auto* parameter : instance.getParameters())
        descriptions.push_back (describe (*parameter));

    return descriptions;
}

juce::String HostedParameters::stringIdOf (const juce::AudioProcessorParameter& parameter) const
{
    const auto numericId = numericIdOf (parameter);
    return numericId.has_value() ? ids.stringIdFor (*numericId) : juce::String();
}

juce::String HostedParameters::displayIdOf (const juce::AudioProcessorParameter& parameter) const
{
    return displayIdFrom (stringIdOf (parameter), numericIdOf (parameter), parameter.getParameterIndex());
}

juce::AudioProcessorParameter& HostedParameters::find (const juce::String& key) const
{
    const auto& parameters = instance.getParameters();

    // String IDs are searched first and an empty key is refused, because a parameter with no
    // resolved string ID would otherwise match it.
    for (auto* parameter : parameters)
        if (stringIdOf (*parameter) == key && key.isNotEmpty())
            return *parameter;

    juce::AudioProcessorParameter* byName = nullptr;

    // The whole list is scanned even after a hit, so that a name shared by two parameters is
    // reported instead of picking the first.
    for (auto* parameter : parameters)
    {
        if (parameter->getName (1024) != key)
            continue;

        if (byName != nullptr)
            throw HostError ("ambiguous parameter name \"" + key + "\": use its ID");

        byName = parameter;
    }

    if (byName != nullptr)
        return *byName;

    // Numeric IDs come last, so the key "10" selects a parameter named "10" before one whose
    // numeric ID is 10.
    if (key.containsOnly ("0123456789") && key.isNotEmpty())
        for (auto* parameter : parameters)
            if (numericIdOf (*parameter) == static_cast<juce::uint32> (key.getLargeIntValue()))
                return *parameter;

    throw HostError ("unknown parameter \"" + key + "\" (vendrel-host info BUNDLE lists them)");
}

void HostedParameters::apply (const std::vector<ParameterSetting>& settings) const
{
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> values;

    // The first pass resolves every key and value, and only the second touches the plug-in.
    // Merging the loops would leave earlier settings applied when a later one throws.
    for (const auto& setting : settings)
    {
        auto& parameter = find (setting.key);
        values.emplace_back (&parameter, normalisedValueFor (parameter, setting.valueText, displayIdOf (parameter)));
    }

    // Two settings for the same parameter are both carried out, and the later one stands. The
    // gesture calls must stay paired around each change.
    for (const auto& [parameter, value] : values)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
}

} // namespace vendrel::host
