#include "AudioFiles.h"

#include "HostError.h"

#include "core/RegularFile.h"

#include <cstring>

#include <memory>

namespace vendrel::host
{

using bk::files::RegularFile;

namespace
{

/** How the samples of a WAV file are laid out, from its fmt and data chunks. */
struct WavLayout
{
    bool floatingPoint = false;
    int numChannels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::int64 dataStart = -1;
    juce::int64 dataBytes = 0;

    int bytesPerFrame() const noexcept { return numChannels * (bitsPerSample / 8); }
};

juce::uint32 littleEndian32 (const unsigned char* bytes) noexcept
{
    return (juce::uint32) bytes[0] | ((juce::uint32) bytes[1] << 8) | ((juce::uint32) bytes[2] << 16) | ((juce::uint32) bytes[3] << 24);
}

juce::uint16 littleEndian16 (const unsigned char* bytes) noexcept
{
    return (juce::uint16) (bytes[0] | (bytes[1] << 8));
}

juce::uint64 littleEndian64 (const unsigned char* bytes) noexcept
{
    return (juce::uint64) littleEndian32 (bytes) | ((juce::uint64) littleEndian32 (bytes + 4) << 32);
}

juce::String chunkName (const unsigned char* bytes)
{
    juce::String name;

    for (int i = 0; i < 4; ++i)
        name << (bytes[i] >= 32 && bytes[i] < 127 ? juce::String::charToString ((juce::juce_wchar) bytes[i])
                                                  : juce::String ("?"));

    return "\"" + name + "\"";
}

/** The fmt chunk's sample format: PCM or IEEE float, plain or in a
    WAVE_FORMAT_EXTENSIBLE wrapper (whose sub-format GUID starts with the tag). */
void readFormatChunk (const unsigned char* body, juce::uint32 length, WavLayout& layout, const juce::String& path)
{
    if (length < 16)
        throw HostError (path + " is not a valid WAV file: its fmt chunk holds " + juce::String (length)
                         + " bytes, fewer than 16");

    auto tag = littleEndian16 (body);

    if (tag == 0xfffe)
    {
        static constexpr unsigned char guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                      0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

        if (length < 40 || std::memcmp (body + 26, guidTail, sizeof (guidTail)) != 0)
            throw HostError (path + " is not a WAV file of PCM or floating-point samples");

        tag = littleEndian16 (body + 24);
    }

    layout.numChannels = littleEndian16 (body + 2);
    layout.sampleRate = (double) littleEndian32 (body + 4);
    layout.bitsPerSample = littleEndian16 (body + 14);
    layout.floatingPoint = tag == 3;

    const auto bits = layout.bitsPerSample;

    if (tag == 1 ? (bits != 8 && bits != 16 && bits != 24 && bits != 32) : tag == 3 ? bits != 32 : true)
        throw HostError (path + " holds samples this reader does not read (format tag " + juce::String (tag) + ", "
                         + juce::String (bits) + " bits); it reads 8, 16, 24 and 32-bit PCM and 32-bit float");
}

/** Walks the RIFF chunks, checking every size each header claims against the
    file's real size before anything is read or allocated for it. */
WavLayout readWavLayout (RegularFile& in, const juce::String& path)
{
    const auto fileSize = in.size();
    unsigned char header[12] {};

    if (in.readAt (0, header, sizeof (header)) != (juce::int64) sizeof (header)
        || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0)
        || std::memcmp (header + 8, "WAVE", 4) != 0)
        throw HostError (path + " is not a valid WAV file (no RIFF WAVE header)");

    const auto isRF64 = std::memcmp (header, "RF64", 4) == 0;
    const auto claimed = [&] (const juce::String& what, juce::uint64 bytes, juce::int64 at, juce::int64 limit)
    {
        const auto shown = (juce::int64) std::min (bytes, (juce::uint64) std::numeric_limits<juce::int64>::max());
        return HostError (path + " is not a valid WAV file: " + what + " claims " + juce::String (shown)
                          + " bytes after offset " + juce::String (at) + ", but only "
                          + juce::String (std::max ((juce::int64) 0, limit - at)) + " follow");
    };

    // The RIFF size bounds the chunks; bytes after it (a tag some programs
    // append) are not read. An RF64 file gives the size in its ds64 chunk.
    auto end = fileSize;
    juce::uint64 rf64DataBytes = 0;
    juce::int64 position = 12;

    if (isRF64)
    {
        unsigned char ds64[8 + 24] {};

        if (in.readAt (12, ds64, sizeof (ds64)) != (juce::int64) sizeof (ds64) || std::memcmp (ds64, "ds64", 4) != 0
            || littleEndian32 (ds64 + 4) < 24)
            throw HostError (path + " is not a valid WAV file: an RF64 file without its ds64 chunk");

        const auto riffBytes = littleEndian64 (ds64 + 8);
        rf64DataBytes = littleEndian64 (ds64 + 16);

        if (riffBytes > (juce::uint64) (fileSize - 8))
            throw claimed ("its ds64 chunk's RIFF size", riffBytes, 8, fileSize);

        const auto ds64Length = littleEndian32 (ds64 + 4);

        if ((juce::uint64) ds64Length + (ds64Length & 1) > (juce::uint64) (fileSize - 20))
            throw claimed ("its ds64 chunk", ds64Length, 20, fileSize);

        end = 8 + (juce::int64) riffBytes;
        position = 20 + (juce::int64) ds64Length + (ds64Length & 1);
    }
    else
    {
        const auto riffBytes = littleEndian32 (header + 4);

        if ((juce::int64) riffBytes > fileSize - 8)
            throw claimed ("its RIFF header", riffBytes, 8, fileSize);

        end = 8 + (juce::int64) riffBytes;
    }

    WavLayout layout;
    auto haveFormat = false;

    while (position + 8 <= end)
    {
        unsigned char chunk[8] {};

        if (in.readAt (position, chunk, sizeof (chunk)) != (juce::int64) sizeof (chunk))
            throw HostError ("cannot read " + path);

        const auto body = position + 8;
        juce::uint64 length = littleEndian32 (chunk + 4);
        const auto isData = std::memcmp (chunk, "data", 4) == 0;

        // An RF64 data chunk's size is in the ds64 chunk.
        if (isRF64 && isData && length == 0xffffffff)
            length = rf64DataBytes;

        if (length > (juce::uint64) (end - body))
            throw claimed ("its " + chunkName (chunk) + " chunk", length, body, end);

        if (std::memcmp (chunk, "fmt ", 4) == 0 && ! haveFormat)
        {
            // Only the fields this reader uses; a longer chunk's extra bytes are skipped.
            unsigned char format[40] {};
            const auto used = (size_t) std::min (length, (juce::uint64) sizeof (format));

            if (in.readAt (body, format, used) != (juce::int64) used)
                throw HostError ("cannot read " + path);

            readFormatChunk (format, (juce::uint32) length, layout, path);
            haveFormat = true;
        }
        else if (isData && layout.dataStart < 0)
        {
            layout.dataStart = body;
            layout.dataBytes = (juce::int64) length;
        }

        position = body + (juce::int64) length + (juce::int64) (length & 1);
    }

    if (! haveFormat)
        throw HostError (path + " is not a valid WAV file: it has no fmt chunk");

    if (layout.dataStart < 0)
        throw HostError (path + " is not a valid WAV file: it has no data chunk");

    return layout;
}

/** Samples as JUCE's WAV reader gives them: integers scaled to 32 bits, then
    to float by the same factor, so that renders of WAV input stay the same. */
void decodeSamples (const unsigned char* source, const WavLayout& layout, juce::AudioBuffer<float>& buffer,
                    int startFrame, int numFrames)
{
    const auto bytesPerSample = layout.bitsPerSample / 8;
    const auto frameBytes = layout.bytesPerFrame();
    constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);

    for (int channel = 0; channel < layout.numChannels; ++channel)
    {
        auto* out = buffer.getWritePointer (channel, startFrame);

        for (int frame = 0; frame < numFrames; ++frame)
        {
            const auto* in = source + (size_t) frame * (size_t) frameBytes + (size_t) (channel * bytesPerSample);

            if (layout.floatingPoint)
            {
                const auto bits = littleEndian32 (in);
                std::memcpy (out + frame, &bits, sizeof (float));
                continue;
            }

            juce::int32 value = 0;

            switch (layout.bitsPerSample)
            {
                case 8:  value = (juce::int32) ((juce::uint32) (juce::uint8) (in[0] - 128) << 24); break;
                case 16: value = (juce::int32) ((juce::uint32) littleEndian16 (in) << 16); break;
                case 24: value = (juce::int32) (((juce::uint32) in[0] | ((juce::uint32) in[1] << 8) | ((juce::uint32) in[2] << 16)) << 8); break;
                default: value = (juce::int32) littleEndian32 (in); break;
            }

            out[frame] = (float) value * scale;
        }
    }
}

} // namespace

AudioClip readWavFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    RegularFile in (file);

    if (! in.isOpen())
        throw HostError ("cannot read " + path + ": " + in.problemText());

    if (in.size() > maximumWavFileBytes)
        throw HostError ("cannot read " + path + ": it is larger than " + bk::files::describeByteLimit (maximumWavFileBytes));

    const auto layout = readWavLayout (in, path);

    if (layout.numChannels < 1 || layout.numChannels > maximumWavChannels)
        throw HostError (path + " has " + juce::String (layout.numChannels) + " channels; 1 to "
                         + juce::String (maximumWavChannels) + " are read");

    if (layout.sampleRate < lowestWavSampleRate || layout.sampleRate > highestWavSampleRate)
        throw HostError (path + " has a sample rate of " + juce::String (layout.sampleRate) + " Hz; "
                         + juce::String (lowestWavSampleRate) + " to " + juce::String (highestWavSampleRate) + " Hz are read");

    const auto frameBytes = layout.bytesPerFrame();
    const auto numFrames = layout.dataBytes / frameBytes;

    if (numFrames <= 0)
        throw HostError (path + " has no usable audio (its data chunk holds no whole frame)");

    AudioClip clip;
    clip.sampleRate = layout.sampleRate;
    clip.buffer.setSize (layout.numChannels, (int) numFrames);

    constexpr int framesPerRead = 8192;
    juce::HeapBlock<unsigned char> block ((size_t) framesPerRead * (size_t) frameBytes);

    for (juce::int64 frame = 0; frame < numFrames; frame += framesPerRead)
    {
        const auto count = (int) std::min ((juce::int64) framesPerRead, numFrames - frame);
        const auto bytes = (size_t) count * (size_t) frameBytes;

        if (in.readAt (layout.dataStart + frame * frameBytes, block.get(), bytes) != (juce::int64) bytes)
            throw HostError ("cannot read the audio in " + path + ": the file changed while it was read");

        decodeSamples (block.get(), layout, clip.buffer, (int) frame, count);
    }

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
