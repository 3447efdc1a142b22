// Files that are not what they claim, given to every vendrel-host command
// that reads a file: FIFOs (with no writer, or fed with zeros for ever),
// links to /dev/zero and /dev/urandom, a folder, WAV files whose headers lie
// about their sizes, channels or sample format, garbage and oversized state
// files. Each run ends within a generous time limit and a bounded address
// space, with exit status 1 and one error line that says what is wrong, writes
// nothing, and leaves the file as it was.
//
// And WAV files that are what they claim read as JUCE's own WAV reader reads
// them, in every sample format the host reads.

#include "AudioFiles.h"
#include "E2ESupport.h"
#include "HostError.h"
#include "support/PresetFolders.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrel::e2e
{
namespace
{

constexpr int limitSeconds = 60;

/** Far above what a run needs (about 400 MB of address space, most of it
    reserved, not used), far below what the lying sizes would take. */
constexpr juce::int64 addressSpace = (juce::int64) 1 << 30;

/** Writes zeros into a FIFO whenever a reader has it open, until stopped:
    a reader that opens it gets an endless stream. */
class ZeroFeeder
{
public:
    explicit ZeroFeeder (const juce::File& fifo)
        : path (fifo.getFullPathName().toStdString()), thread ([this] { run(); })
    {
    }

    ~ZeroFeeder()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        static const char zeros[4096] {};

        while (! stop)
        {
            // Fails (ENXIO) while no reader has it open.
            const auto fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);

            if (fd < 0)
            {
                ::usleep (1000);
                continue;
            }

            while (! stop && (::write (fd, zeros, sizeof (zeros)) > 0 || errno == EAGAIN))
                ::usleep (errno == EAGAIN ? 200 : 0);

            ::close (fd);
        }
    }

    const std::string path;
    std::atomic<bool> stop { false };
    std::thread thread;
};

juce::MemoryBlock bytesOf (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock result;

    for (const auto& part : parts)
        result.append (part.getData(), part.getSize());

    return result;
}

juce::MemoryBlock text (const char* fourCharacters)
{
    return juce::MemoryBlock (fourCharacters, 4);
}

juce::MemoryBlock le32 (juce::uint32 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian (value);
    return juce::MemoryBlock (&little, sizeof (little));
}

juce::MemoryBlock le16 (juce::uint16 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian (value);
    return juce::MemoryBlock (&little, sizeof (little));
}

/** A PCM fmt chunk's 16 bytes. */
juce::MemoryBlock formatBody (juce::uint16 tag, juce::uint16 channels, juce::uint32 rate, juce::uint16 bits)
{
    const auto frame = (juce::uint16) (channels * bits / 8);
    return bytesOf ({ le16 (tag), le16 (channels), le32 (rate), le32 (rate * frame), le16 (frame), le16 (bits) });
}

/** A WAV file from its parts: the RIFF size is filled in unless given. */
juce::MemoryBlock wav (std::initializer_list<juce::MemoryBlock> chunks, std::optional<juce::uint32> riffSize = {})
{
    const auto body = bytesOf (chunks);
    return bytesOf ({ text ("RIFF"), le32 (riffSize.value_or ((juce::uint32) body.getSize() + 4)), text ("WAVE"), body });
}

juce::MemoryBlock chunk (const char* name, const juce::MemoryBlock& body, std::optional<juce::uint32> claimed = {})
{
    auto result = bytesOf ({ text (name), le32 (claimed.value_or ((juce::uint32) body.getSize())), body });

    if (body.getSize() % 2 != 0 && ! claimed.has_value())
        result.append ("", 1);

    return result;
}

juce::MemoryBlock zeros (size_t size)
{
    return juce::MemoryBlock (size, true);
}

juce::MemoryBlock stereoSixteenBit (size_t dataBytes, std::optional<juce::uint32> claimed = {})
{
    return wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 16)), chunk ("data", zeros (dataBytes), claimed) });
}

/** A file kind, how it is made, and what the error says when it is given
    where a WAV file (`--in`) and where a state file (`--state`) is read. */
struct FileKind
{
    const char* name;
    std::function<bool (const juce::File&)> make;
    const char* asAudio;
    const char* asState;
    bool fedWithZeros = false;
};

void PrintTo (const FileKind& kind, std::ostream* os) { *os << kind.name; }

bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

constexpr auto notAState = "not a VST3 plug-in state";
constexpr auto notRegularFifo = "it is a FIFO (named pipe), not a regular file";
constexpr auto notRegularDevice = "it is a character device, not a regular file";

const std::vector<FileKind>& fileKinds()
{
    static const std::vector<FileKind> kinds {
        { "FifoWithNoWriter", makeFifo, notRegularFifo, notRegularFifo },
        { "FifoFedWithZeros", makeFifo, notRegularFifo, notRegularFifo, true },
        { "LinkToDevZero", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, false); },
          notRegularDevice, notRegularDevice },
        { "LinkToDevUrandom", [] (const juce::File& f) { return juce::File ("/dev/urandom").createSymbolicLink (f, false); },
          notRegularDevice, notRegularDevice },
        { "Folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "it is a directory", "it is a directory" },
        { "WavWhoseDataClaimsFourGigabytes", [] (const juce::File& f) { return write (f, stereoSixteenBit (38000, 0xfffffff0u)); },
          "\"data\" chunk claims 4294967280 bytes", notAState },
        { "WavWhoseRiffSizeClaimsFourGigabytes", [] (const juce::File& f)
            { return write (f, wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 16)), chunk ("data", zeros (38000)) }, 0xffffffffu)); },
          "RIFF header claims 4294967295 bytes", notAState },
        { "WavCutInItsData", [] (const juce::File& f)
            {
                const auto whole = stereoSixteenBit (40000);
                return write (f, juce::MemoryBlock (whole.getData(), whole.getSize() / 2));
            },
          "claims", notAState },
        { "WavCutInItsHeader", [] (const juce::File& f)
            {
                const auto whole = stereoSixteenBit (400);
                return write (f, juce::MemoryBlock (whole.getData(), 30));
            },
          "claims", notAState },
        { "WavWithAHugeFmtChunk", [] (const juce::File& f)
            {
                return write (f, wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 16), 0x7ffffff0u), chunk ("data", zeros (4000)) }, 4 + 8 + 16 + 8 + 4000));
            },
          "\"fmt \" chunk claims 2147483632 bytes", notAState },
        { "WavWithAHugeMetadataChunk", [] (const juce::File& f)
            {
                // JUCE's reader allocates a "bext" chunk's claimed size before reading it.
                return write (f, wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 16)), chunk ("bext", zeros (64), 0xfffffff0u),
                                        chunk ("data", zeros (4000)) }, 4 + 24 + 72 + 4008));
            },
          "\"bext\" chunk claims 4294967280 bytes", notAState },
        { "WavClaimingSixtyFiveThousandChannels", [] (const juce::File& f)
            { return write (f, wav ({ chunk ("fmt ", formatBody (1, 65535, 48000, 16)), chunk ("data", zeros (4000)) })); },
          "65535 channels", notAState },
        { "WavClaimingZeroChannels", [] (const juce::File& f)
            { return write (f, wav ({ chunk ("fmt ", formatBody (1, 0, 48000, 16)), chunk ("data", zeros (4000)) })); },
          "0 channels", notAState },
        { "WavClaimingTwelveBitSamples", [] (const juce::File& f)
            { return write (f, wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 12)), chunk ("data", zeros (4000)) })); },
          "12 bits", notAState },
        { "WavAtFourGigahertz", [] (const juce::File& f)
            { return write (f, wav ({ chunk ("fmt ", formatBody (1, 2, 0xfffffff0u, 16)), chunk ("data", zeros (4000)) })); },
          "sample rate", notAState },
        { "WavWithoutData", [] (const juce::File& f) { return write (f, wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 16)) })); },
          "no data chunk", notAState },
        { "GarbageStateFile", [] (const juce::File& f)
            {
                juce::MemoryBlock bytes (5000);
                juce::Random (11).fillBitsRandomly (bytes.getData(), bytes.getSize());
                return write (f, bytes);
            },
          "not a valid WAV file (no RIFF WAVE header)", notAState },
        { "SixtyFourMegabyteStateFile", [] (const juce::File& f)
            {
                juce::MemoryBlock bytes (64u << 20);
                juce::Random (13).fillBitsRandomly (bytes.getData(), bytes.getSize());
                return write (f, bytes);
            },
          "not a valid WAV file (no RIFF WAVE header)", "larger than 12.2 MiB" },
    };

    return kinds;
}

/** What is at the path, without following or opening it: for a regular file its bytes. */
juce::String snapshotOf (const juce::File& file)
{
    struct stat information {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &information) != 0)
        return "nothing";

    if (S_ISFIFO (information.st_mode))
        return "fifo";

    if (S_ISLNK (information.st_mode))
        return "link to " + file.getLinkedTarget().getFullPathName();

    if (S_ISDIR (information.st_mode))
        return "directory";

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return juce::String::toHexString ((juce::int64) std::hash<std::string_view>() (view)) + " "
           + juce::String ((juce::int64) bytes.getSize());
}

struct Command
{
    const char* name;
    bool readsAudio;   // the file goes to --in, else to --state
    std::function<juce::StringArray (const juce::String& file, const juce::File& scratch)> arguments;
};

const std::vector<Command>& commands()
{
    static const std::vector<Command> all {
        { "render --in", true, [] (const juce::String& file, const juce::File& scratch)
            { return juce::StringArray { "render", bundleFile().getFullPathName(), "--in", file,
                                         "--out", scratch.getChildFile ("out.wav").getFullPathName() }; } },
        { "render --state", false, [] (const juce::String& file, const juce::File& scratch)
            { return juce::StringArray { "render", bundleFile().getFullPathName(), "--state", file, "--signal", "sine",
                                         "--seconds", "0.1", "--out", scratch.getChildFile ("out.wav").getFullPathName() }; } },
        { "state --state", false, [] (const juce::String& file, const juce::File& scratch)
            { return juce::StringArray { "state", bundleFile().getFullPathName(), "--state", file,
                                         "--save-state", scratch.getChildFile ("out.state").getFullPathName() }; } },
        { "snapshot --state", false, [] (const juce::String& file, const juce::File& scratch)
            { return juce::StringArray { "snapshot", bundleFile().getFullPathName(), "--state", file,
                                         "--out", scratch.getChildFile ("out.png").getFullPathName() }; } },
        { "presets --save --state", false, [] (const juce::String& file, const juce::File&)
            { return juce::StringArray { "presets", bundleFile().getFullPathName(), "--save", "Kept", "--state", file }; } },
    };

    return all;
}

class FileKindThroughTheHost : public ::testing::TestWithParam<FileKind> {};

TEST_P (FileKindThroughTheHost, EveryCommandThatReadsItEndsWithOneErrorLineAndLeavesItAsItWas)
{
    // A FIFO whose reader went away must not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    const auto& kind = GetParam();
    const test::TemporaryPresetFolders folders;   // the presets command's folders, and a scratch folder
    const auto scratch = folders.root.getChildFile ("scratch");
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    const auto file = folders.root.getChildFile ("given");
    ASSERT_TRUE (kind.make (file));
    const auto before = snapshotOf (file);

    std::unique_ptr<ZeroFeeder> feeder;

    if (kind.fedWithZeros)
        feeder = std::make_unique<ZeroFeeder> (file);

    for (const auto& command : commands())
    {
        SCOPED_TRACE (command.name);
        const auto run = runHostWithin (command.arguments (file.getFullPathName(), scratch), limitSeconds, addressSpace);

        ASSERT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 1) << run.err;
        EXPECT_TRUE (run.err.endsWith ("\n") && ! run.err.trimEnd().containsChar ('\n')) << run.err;
        EXPECT_TRUE (run.err.contains (file.getFullPathName())) << run.err;
        EXPECT_TRUE (run.err.contains (command.readsAudio ? kind.asAudio : kind.asState)) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing is written";
        EXPECT_FALSE (folders.userFolder().getChildFile ("Kept.preset").exists());
        EXPECT_EQ (snapshotOf (file), before) << "the file is left as it was";
    }

    // Given as the bundle, the file is refused as no bundle at all.
    const auto info = runHostWithin ({ "info", file.getFullPathName() }, limitSeconds, addressSpace);
    ASSERT_FALSE (info.timedOut);
    EXPECT_EQ (info.exitCode, 1) << info.err;
    EXPECT_TRUE (info.err.contains ("not a VST3 bundle")) << info.err;
    EXPECT_EQ (snapshotOf (file), before);
}

INSTANTIATE_TEST_SUITE_P (Kinds, FileKindThroughTheHost, ::testing::ValuesIn (fileKinds()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/** A copy of the built bundle whose module is a FIFO: the system loader would
    block in open(), so the host refuses it first. */
TEST (FileKindThroughTheHost, ABundleWhoseModuleIsAFifoIsRefused)
{
    const auto root = test::uniqueTemporaryFolder ("vendrel-bundle");
    const auto bundle = root.getChildFile ("Fake.vst3");
    const auto module = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile ("Fake.so");
    ASSERT_TRUE (module.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (makeFifo (module));

    const auto run = runHostWithin ({ "info", bundle.getFullPathName() }, limitSeconds, addressSpace);
    root.deleteRecursively();

    ASSERT_FALSE (run.timedOut);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("FIFO")) << run.err;
}

//==============================================================================
struct WavFormat
{
    int channels;
    int bits;
};

class WavReading : public ::testing::TestWithParam<WavFormat> {};

/** Samples over the whole range, the ends included, in every channel. */
juce::AudioBuffer<float> testSignal (int channels, int frames)
{
    juce::AudioBuffer<float> signal (channels, frames);
    juce::Random random (17);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            signal.setSample (c, i, i < 4 ? (float) (i % 2 == 0 ? 1 : -1) : random.nextFloat() * 2.0f - 1.0f);

    return signal;
}

TEST_P (WavReading, ReadsTheSamplesJucesReaderReads)
{
    const auto format = GetParam();
    const auto root = test::uniqueTemporaryFolder ("vendrel-wav");
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto file = root.getChildFile ("in.wav");
    const auto encoded = host::encodeWav (testSignal (format.channels, 3001), 44100.0, format.bits);
    ASSERT_TRUE (write (file, encoded));

    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> reference (wavFormat.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reference, nullptr);
    juce::AudioBuffer<float> expected ((int) reference->numChannels, (int) reference->lengthInSamples);
    ASSERT_TRUE (reference->read (&expected, 0, expected.getNumSamples(), 0, true, true));

    const auto clip = host::readWavFile (file);
    root.deleteRecursively();

    EXPECT_EQ (clip.sampleRate, 44100.0);
    ASSERT_EQ (clip.buffer.getNumChannels(), format.channels);
    ASSERT_EQ (clip.buffer.getNumSamples(), expected.getNumSamples());

    for (int c = 0; c < format.channels; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (clip.buffer.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}

// 32 is the float format encodeWav writes for 32 bits; > 2 channels or > 16
// bits are written as WAVE_FORMAT_EXTENSIBLE.
INSTANTIATE_TEST_SUITE_P (Formats, WavReading,
                          ::testing::Values (WavFormat { 1, 16 }, WavFormat { 2, 16 }, WavFormat { 2, 24 }, WavFormat { 2, 32 },
                                             WavFormat { 3, 16 }, WavFormat { 6, 24 }),
                          [] (const auto& testInfo)
                          { return std::to_string (testInfo.param.channels) + "Channels" + std::to_string (testInfo.param.bits) + "Bits"; });

TEST (WavReading, EightAndThirtyTwoBitIntegerPcmAndRf64ReadAsJucesReaderReads)
{
    // Formats encodeWav does not write, by hand: 8-bit unsigned, 32-bit
    // integer, and 16-bit PCM in an RF64 file (its sizes in the ds64 chunk).
    const auto root = test::uniqueTemporaryFolder ("vendrel-wav");
    ASSERT_TRUE (root.createDirectory().wasOk());

    juce::MemoryBlock data (4 * 64);
    juce::Random (19).fillBitsRandomly (data.getData(), data.getSize());

    const auto rf64 = [&]
    {
        const auto fmt = chunk ("fmt ", formatBody (1, 2, 48000, 16));
        const auto ds64Body = bytesOf ({ le32 ((juce::uint32) (4 + 36 + fmt.getSize() + 8 + data.getSize())), le32 (0),
                                         le32 ((juce::uint32) data.getSize()), le32 (0), le32 (64), le32 (0), le32 (0) });
        return bytesOf ({ text ("RF64"), le32 (0xffffffffu), text ("WAVE"), chunk ("ds64", ds64Body), fmt,
                          text ("data"), le32 (0xffffffffu), data });
    };

    struct Case { const char* name; juce::MemoryBlock file; juce::MemoryBlock sameAsRiff; };
    const Case cases[] {
        { "8-bit", wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 8)), chunk ("data", data) }), {} },
        { "32-bit", wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 32)), chunk ("data", data) }), {} },
        { "RF64", rf64(), wav ({ chunk ("fmt ", formatBody (1, 2, 48000, 16)), chunk ("data", data) }) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const auto file = root.getChildFile ("in.wav");
        ASSERT_TRUE (write (file, testCase.file));
        const auto clip = host::readWavFile (file);

        // JUCE's reader reads RF64 too, but the RIFF twin is the plainer reference.
        const auto referenceFile = root.getChildFile ("reference.wav");
        ASSERT_TRUE (write (referenceFile, testCase.sameAsRiff.isEmpty() ? testCase.file : testCase.sameAsRiff));
        juce::WavAudioFormat wavFormat;
        std::unique_ptr<juce::AudioFormatReader> reference (wavFormat.createReaderFor (referenceFile.createInputStream().release(), true));
        ASSERT_NE (reference, nullptr);
        juce::AudioBuffer<float> expected (2, (int) reference->lengthInSamples);
        ASSERT_TRUE (reference->read (&expected, 0, expected.getNumSamples(), 0, true, true));

        ASSERT_EQ (clip.buffer.getNumSamples(), expected.getNumSamples());
        ASSERT_GT (expected.getNumSamples(), 0);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (clip.buffer.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
    }

    root.deleteRecursively();
}

} // namespace
} // namespace vendrel::e2e
