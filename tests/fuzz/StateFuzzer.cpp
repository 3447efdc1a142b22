// libFuzzer target: any bytes handed to the plug-in as a saved state must
// leave it working. After setStateInformation the plug-in must save a state
// it can read back, and a processed block must stay finite and in [-1, 1].

#include "core/StateBlob.h"
#include "plugin/VendrelAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

struct Harness
{
    Harness()
    {
        // A fuzzing run never asks the real update endpoint.
        setenv ("VENDREL_UPDATE_ENDPOINT", "off", 1);
        processor = std::make_unique<VendrelAudioProcessor>();
        processor->prepareToPlay (48000.0, blockSize);
        buffer.setSize (2, blockSize);
    }

    static constexpr int blockSize = 256;

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VendrelAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 1 };
};

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    auto& processor = *harness.processor;

    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    check (bk::StateBlob::read (saved.getData(), (int) saved.getSize()).isValid());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < Harness::blockSize; ++i)
            harness.buffer.setSample (channel, i, harness.random.nextFloat() * 2.0f - 1.0f);

    processor.processBlock (harness.buffer, harness.midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < Harness::blockSize; ++i)
        {
            const auto sample = harness.buffer.getSample (channel, i);
            check (std::isfinite (sample) && std::abs (sample) <= 1.0f);
        }

    return 0;
}
