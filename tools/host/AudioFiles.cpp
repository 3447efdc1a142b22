#include "AudioFiles.h"

#include "HostError.h"

#include <memory>

namespace vendrel::host
{

AudioClip readWavFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        throw HostError ("cannot read " + path + ": no such file");

    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw HostError ("cannot read " + path);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        throw HostError (path + " is not a valid WAV file");

    if (reader->numChannels < 1 || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        throw HostError (path + " has no usable audio (channels, rate or length out of range)");

    AudioClip clip;
    clip.sampleRate = reader->sampleRate;
    clip.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&clip.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        throw HostError ("cannot read the audio in " + path);

    return clip;
}

juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    juce::MemoryBlock data;
    auto* stream = new juce::MemoryOutputStream (data, false);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        throw HostError ("cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at "
                         + juce::String (sampleRate) + " Hz with " + juce::String (audio.getNumChannels()) + " channels");
    }

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw HostError ("cannot encode the rendered audio as WAV");

    writer.reset(); // finishes the header
    return data;
}

void checkWritablePath (const juce::File& file, const juce::String& what)
{
    if (file.isDirectory())
        throw HostError ("cannot write " + what + " " + file.getFullPathName() + ": it is a directory");

    if (! file.getParentDirectory().isDirectory())
        throw HostError ("cannot write " + what + " " + file.getFullPathName() + ": no such directory");
}

void writeFilesAtomically (const std::vector<std::pair<juce::File, juce::MemoryBlock>>& files)
{
    std::vector<std::unique_ptr<juce::TemporaryFile>> temporaries;

    for (const auto& [target, data] : files)
    {
        auto temporary = std::make_unique<juce::TemporaryFile> (target);

        if (! temporary->getFile().replaceWithData (data.getData(), data.getSize()))
            throw HostError ("cannot write " + target.getFullPathName());

        temporaries.push_back (std::move (temporary));
    }

    for (size_t i = 0; i < temporaries.size(); ++i)
        if (! temporaries[i]->overwriteTargetFileWithTemporary())
            throw HostError ("cannot write " + files[i].first.getFullPathName());
}

} // namespace vendrel::host
