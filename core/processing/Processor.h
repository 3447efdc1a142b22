#pragma once

#include "core/Serializable.h"
#include "core/processing/ProcessBlock.h"
#include "core/processing/ProcessSpec.h"

namespace bk
{

class AudioProcessorStateHolder;
struct ParameterGroup;

/** A processing stage: prepared with a ProcessSpec, then given one block at a
    time. Every processor registers itself under its ID with the state holder
    for as long as it lives. */
class Processor : public Serializable
{
public:
    /** Which of the state holder's registries a processor is entered in. A
        helper stage inside another one stays out of the saved state. */
    enum class Registration { processorAndSerializable, processorOnly };

    Processor (AudioProcessorStateHolder& stateHolder,
               const juce::String& id,
               const juce::String& name,
               ParameterGroup* group = nullptr,
               Registration registration = Registration::processorAndSerializable);

    ~Processor() override;

    /** May allocate and reset all state; never runs at the same time as process(). */
    virtual void prepare (const ProcessSpec& spec) = 0;

    /** Processes `block` in place; must not allocate or block. */
    virtual void process (ProcessBlock<float>& block) = 0;

    /** Jumps every smoother, glide and filter state that follows a setting
        to the setting's current value, so the stage sounds from its next
        sample as it will once settled. Called after every prepare and every
        state restore, never at the same time as process(); must not allocate. */
    virtual void settle() noexcept {}

    /** Makes the memory the current settings need, so that the next block
        finds it made. Called off the audio thread after a state restore,
        before settle(); may run while a block is processed, and may allocate. */
    virtual void reserveForSettings() {}

    virtual int getLatency() const { return 0; }

    AudioProcessorStateHolder& getStateHolder() const noexcept { return stateHolder; }
    const juce::String& getProcessorName() const noexcept { return name; }
    ParameterGroup* getParameterGroup() const noexcept { return group; }

private:
    AudioProcessorStateHolder& stateHolder;
    const juce::String name;
    ParameterGroup* const group;
    const Registration registration;
};

} // namespace bk
