#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vendrel::host
{

struct AudioClip
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

/** The WAV files readWavFile reads: a regular file of at most 1 GiB, 1 to
    64 channels of 8, 16, 24 or 32-bit PCM or 32-bit float samples, at 8 to
    768 kHz, whose chunks all fit in the file. */
constexpr juce::int64 maximumWavFileBytes = (juce::int64) 1 << 30;
constexpr int maximumWavChannels = 64;
constexpr double lowestWavSampleRate = 8000.0;
constexpr double highestWavSampleRate = 768000.0;

/** Reads a whole WAV file (RIFF or RF64) with its own chunk reader: every
    size a header claims is checked against the file's real size before
    anything is allocated, and only a regular file is opened. The samples are
    what JUCE's WAV reader gives. Throws HostError when the file is missing,
    not a regular file, unreadable, outside the limits above, or not a valid
    WAV file. */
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
