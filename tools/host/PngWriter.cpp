#include "PngWriter.h"

#include <array>

namespace vendrel::host
{
namespace
{

/** CRC-32 (ISO 3309, the polynomial 0xedb88320 reflected) as PNG chunks use it. */
juce::uint32 crc32 (const void* data, size_t size, juce::uint32 crc = 0)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};

        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;

            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

            t[n] = c;
        }

        return t;
    }();

    crc = ~crc;

    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<const juce::uint8*> (data)[i]) & 0xff] ^ (crc >> 8);

    return ~crc;
}

void writeChunk (juce::MemoryOutputStream& out, const char (&type)[5], const juce::MemoryBlock& payload)
{
    out.writeIntBigEndian ((int) payload.getSize());
    out.write (type, 4);
    out.write (payload.getData(), payload.getSize());

    const auto crc = crc32 (payload.getData(), payload.getSize(), crc32 (type, 4));
    out.writeIntBigEndian ((int) crc);
}

} // namespace

juce::MemoryBlock encodePng (const juce::Image& image)
{
    const auto width = image.getWidth();
    const auto height = image.getHeight();
    const auto withAlpha = image.hasAlphaChannel();
    const auto bytesPerPixel = withAlpha ? 4 : 3;

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    header.writeByte (8);                       // bits per channel
    header.writeByte (withAlpha ? 6 : 2);       // colour type: RGBA or RGB
    header.writeByte (0);                       // deflate
    header.writeByte (0);                       // adaptive filtering, each row's filter byte is 0 (none)
    header.writeByte (0);                       // no interlacing

    juce::MemoryOutputStream compressed;

    {
        // windowBits 0: a zlib stream (header and Adler-32), as IDAT holds.
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        juce::HeapBlock<juce::uint8> row ((size_t) (1 + width * bytesPerPixel));
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < height; ++y)
        {
            auto* out = row.get();
            *out++ = 0;

            for (int x = 0; x < width; ++x)
            {
                const auto colour = pixels.getPixelColour (x, y);   // un-premultiplied
                *out++ = colour.getRed();
                *out++ = colour.getGreen();
                *out++ = colour.getBlue();

                if (withAlpha)
                    *out++ = colour.getAlpha();
            }

            zlib.write (row.get(), (size_t) (1 + width * bytesPerPixel));
        }

        zlib.flush();
    }

    juce::MemoryOutputStream png;
    static constexpr juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    png.write (signature, sizeof (signature));
    writeChunk (png, "IHDR", header.getMemoryBlock());
    writeChunk (png, "IDAT", compressed.getMemoryBlock());
    writeChunk (png, "IEND", {});
    return png.getMemoryBlock();
}

} // namespace vendrel::host
