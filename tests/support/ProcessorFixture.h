#pragma once

#include "plugin/VendrelAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace vendrel::test
{

/** A play head with a fixed tempo and position. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        if (bpm) info.setBpm (*bpm);
        if (ppq) info.setPpqPosition (*ppq);
        info.setIsPlaying (true);
        return info;
    }

    bool hasPosition = true;
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq = 0.0;
};

/** A fresh Vendrel processor with JUCE's message manager running. */
class VendrelFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VendrelAudioProcessor> processor = std::make_unique<VendrelAudioProcessor>();

    /** Sets a host parameter by ID to a plain value. */
    void setParameter (const juce::String& id, float plainValue)
    {
        auto* parameter = processor->parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
};

} // namespace vendrel::test
