#pragma once

#include "core/AudioProcessor.h"

namespace vendrel::test
{

/** A state holder for stages under test, with no stages of its own. */
struct StageHost final : bk::AudioProcessor
{
    StageHost() : bk::AudioProcessor ({}) {}
    ~StageHost() override { stopProcessing(); }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void prepare (const bk::ProcessSpec&) override {}
    void process (bk::ProcessBlock<float>&) override {}
};

} // namespace vendrel::test
