// libFuzzer target: any bytes handed to the plug-in as a saved state must
// leave it working. After setStateInformation the plug-in must save a state
// it can read back, and a processed block must stay finite and in [-1, 1].

#include "FuzzHarness.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    struct Harness : vendrel::fuzz::PluginHarness
    {
        Harness() { start(); }
    };

    static Harness harness;

    harness.processor->setStateInformation (data, (int) size);
    harness.checkStillWorks();
    return 0;
}
