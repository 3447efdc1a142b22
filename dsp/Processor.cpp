/*
 * Ties a processor's registration with its state holder to its own lifetime: added on
 * construction, removed by ID on destruction.
 */
#include "dsp/Processor.h"

#include "core/AudioProcessorStateHolder.h"

namespace bk
{

Processor::Processor (AudioProcessorStateHolder& holder,
                      const juce::String& processorId,
                      const juce::String& processorName,
                      ParameterGroup* parameterGroup)
    : Serializable (processorId),
      stateHolder (holder),
      name (processorName),
      group (parameterGroup)
{
    // Derived classes are not yet constructed here, so virtual calls during registration would not
    // reach their overrides.
    stateHolder.registerProcessor (*this);
}

Processor::~Processor()
{
    stateHolder.unregisterProcessor (id);
}

} // namespace bk
