/*
 * Enters a processor in the state holder on construction and removes it on destruction, both by
 * the route its constant registration mode selects.
 */
#include "core/processing/Processor.h"

#include "core/AudioProcessorStateHolder.h"

namespace bk
{

Processor::Processor (AudioProcessorStateHolder& holder,
                      const juce::String& processorId,
                      const juce::String& processorName,
                      ParameterGroup* parameterGroup,
                      Registration registrationToUse)
    : Serializable (processorId),
      stateHolder (holder),
      name (processorName),
      group (parameterGroup),
      registration (registrationToUse)
{
    // The derived part is not built yet: the holder may keep this pointer, but prepare() and
    // process() cannot be called through it here.
    if (registration == Registration::processorOnly)
        stateHolder.processors[id] = this;
    else
        stateHolder.registerProcessor (*this);
}

Processor::~Processor()
{
    if (registration == Registration::processorOnly)
        stateHolder.processors.erase (id);
    else
        stateHolder.unregisterProcessor (id);
}

} // namespace bk
