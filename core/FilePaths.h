#pragma once

#include <juce_core/juce_core.h>

namespace bk::files
{

/** `name` inside `folder`, joined as it is. JUCE's getChildFile reads a name
    that starts with "~" as a path from a home folder ("~draft.preset" lands
    in the working folder, "~root/x" in root's home), so a name a user gave
    never goes through it. `name` holds no separator and is not "." or "..";
    callers check that. */
inline juce::File childFile (const juce::File& folder, const juce::String& name)
{
    jassert (name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != "..");

    const auto separator = juce::File::getSeparatorString();
    auto path = folder.getFullPathName();

    if (! path.endsWith (separator))
        path << separator;

    return juce::File (path + name);
}

/** A path given on a command line: an absolute path as it is, anything
    else relative to `base` (the working folder), with no "~" expansion (a
    shell has expanded what the user meant to). */
inline juce::File pathFrom (const juce::String& path, const juce::File& base)
{
    if (path.isEmpty())
        return base;

    if (juce::File::isAbsolutePath (path) && ! path.startsWithChar ('~'))
        return juce::File (path);

    const auto separator = juce::File::getSeparatorString();
    auto joined = base.getFullPathName();

    if (! joined.endsWith (separator))
        joined << separator;

    return juce::File (joined + path);
}

} // namespace bk::files
