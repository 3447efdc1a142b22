#pragma once

#include <juce_core/juce_core.h>

namespace vendrel::test
{

/** A folder in the temporary directory that does not exist yet, under a
    random name: test processes that run side by side never pick the same
    one, which one of them would delete under the other. */
inline juce::File uniqueTemporaryFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNonexistentChildFile (prefix + "-" + juce::String::toHexString (juce::Random().nextInt64()), {}, false);
}

} // namespace vendrel::test
