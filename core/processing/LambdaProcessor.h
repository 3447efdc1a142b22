#pragma once

#include "core/processing/Processor.h"

#include <functional>

namespace bk::dsp
{

/** A processor whose prepare and process are callbacks installed by its owner.
    An empty callback does nothing. */
class LambdaProcessor : public Processor
{
public:
    using Processor::Processor;

    void prepare (const ProcessSpec& spec) override
    {
        if (prepareCallback)
            prepareCallback (spec);
    }

    void process (ProcessBlock<float>& block) override
    {
        if (processCallback)
            processCallback (block);
    }

    std::function<void (ProcessSpec)> prepareCallback;
    std::function<void (ProcessBlock<float>&)> processCallback;
};

} // namespace bk::dsp
