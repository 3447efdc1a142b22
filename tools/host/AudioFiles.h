#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vendrel::host
{

struct AudioClip
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

/** Reads a whole WAV file. Throws HostError when the file is missing,
    unreadable or not a valid WAV file. */
AudioClip readWavFile (const juce::File& file);

/** Encodes audio as a WAV file in memory: 32-bit float, or 16/24-bit integer.
    Throws HostError when the format cannot be written. */
juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample);

/** Checks early that a file can be created at this path (its directory exists
    and the path is not a directory), so that bad output paths are reported
    before any work is done. Throws HostError. */
void checkWritablePath (const juce::File& file, const juce::String& what);

/** Writes all the files or none: each is written to a temporary file beside
    its target first, and the targets are replaced only once every temporary
    file has been written completely. Throws HostError. */
void writeFilesAtomically (const std::vector<std::pair<juce::File, juce::MemoryBlock>>& files);

} // namespace vendrel::host
