#include "Snapshot.h"

#include "AudioFiles.h"
#include "EditorSession.h"
#include "HostError.h"
#include "PlayHead.h"
#include "PluginLoader.h"
#include "PluginState.h"
#include "PngWriter.h"
#include "Render.h"
#include "Signals.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

#include "core/WindowsHeaders.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vendrel::host
{

namespace
{

/** Audio flowing through the plug-in in real time on a thread of its own, from
    construction to destruction: the musical loop over and over, block by
    block, paced by the clock as a host's audio thread would be. */
class LiveAudio
{
public:
    LiveAudio (juce::AudioPluginInstance& instanceIn, double sampleRateIn, int blockSizeIn)
        : instance (instanceIn),
          sampleRate (sampleRateIn),
          blockSize (blockSizeIn),
          playHead (sampleRateIn, 120.0),
          loop (generateSignal (Signal::loop, sampleRateIn, 2, (int) (4.0 * sampleRateIn), 120.0))
    {
        instance.setPlayHead (&playHead);
        thread = std::thread ([this] { run(); });
    }

    ~LiveAudio()
    {
        stop = true;
        thread.join();
        instance.setPlayHead (nullptr);
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (std::max ({ instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), 2 }),
                                        blockSize);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        juce::int64 played = 0;

        while (! stop)
        {
            block.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, loop.getSample (channel, (int) ((played + i) % loop.getNumSamples())));

            instance.processBlock (block, midi);
            playHead.advance (blockSize);
            played += blockSize;

            std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) played / sampleRate));
        }
    }

    juce::AudioPluginInstance& instance;
    const double sampleRate;
    const int blockSize;
    OfflinePlayHead playHead;
    const juce::AudioBuffer<float> loop;
    std::atomic<bool> stop { false };
    std::thread thread;
};

} // namespace

juce::MemoryBlock presetHostState (const juce::File& presetFile)
{
    const auto xml = readPresetDocument (presetFile);

    juce::MemoryBlock pluginState;
    juce::AudioProcessor::copyXmlToBinary (*xml, pluginState);

    // JUCE's VST3 host restores a document of this form: the plug-in's
    // component state, here the plug-in's own blob, in JUCE's base-64 text.
    juce::XmlElement document ("VST3PluginState");
    document.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (document, hostState);
    return hostState;
}

void runSnapshot (const SnapshotOptions& options, std::ostream& out)
{
    checkWritablePath (options.outputFile, "output");

    const auto state = options.stateFile.has_value() ? std::optional<juce::MemoryBlock> (readStateFile (*options.stateFile))
                                                     : std::nullopt;
    const auto preset = options.presetFile.has_value() ? std::optional<juce::MemoryBlock> (presetHostState (*options.presetFile))
                                                       : std::nullopt;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    PluginLoader loader;
    auto plugin = loader.load (options.bundle, sampleRate, blockSize);
    auto& instance = *plugin.instance;

    // The state, then the preset over it, then the single settings.
    for (const auto* blob : { state ? &*state : nullptr, preset ? &*preset : nullptr })
        if (blob != nullptr)
            loadHostState (instance, *blob);

    if (! options.settings.empty())
        HostedParameters::forInstance (instance).apply (options.settings);

    configureMainLayout (instance, 2);
    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, blockSize);

    juce::Image image;

    {
        EditorSession session (instance);
        LiveAudio audio (instance, sampleRate, blockSize);

        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (options.seconds * 1000.0));

        auto& editor = session.getEditor();
        image = captureWindowArea (session.getWindow(),
                                   session.getWindow().getLocalArea (&editor, editor.getLocalBounds()));
    }

    instance.releaseResources();

    writeFilesAtomically ({ { options.outputFile, encodePng (image) } });

    out << "wrote " << options.outputFile.getFullPathName() << ": " << image.getWidth() << " x "
        << image.getHeight() << " pixels\n";
}

#if JUCE_LINUX || JUCE_BSD

juce::Image captureWindowArea (juce::Component& topLevel, juce::Rectangle<int> area)
{
    auto* peer = topLevel.getPeer();

    if (peer == nullptr)
        throw HostError ("the editor's window is not on screen");

    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        throw HostError ("cannot open the X display to read the editor's window");

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XSync (display.get(), False);

    const auto destroyImage = [] (XImage* image) { XDestroyImage (image); };   // a macro in Xutil.h
    std::unique_ptr<XImage, decltype (destroyImage)> pixels (
        XGetImage (display.get(), window, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                   AllPlanes, ZPixmap),
        destroyImage);

    if (pixels == nullptr)
        throw HostError ("cannot read the editor's window from the X server");

    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return (juce::uint8) 0;

        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto maximum = mask >> shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    };

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (pixels.get(), x, y);
            image.setPixelAt (x, y, juce::Colour (channel (pixel, pixels->red_mask),
                                                  channel (pixel, pixels->green_mask),
                                                  channel (pixel, pixels->blue_mask)));
        }
    }

    return image;
}

#elif JUCE_WINDOWS

juce::Image captureWindowArea (juce::Component& topLevel, juce::Rectangle<int> area)
{
    auto* peer = topLevel.getPeer();

    if (peer == nullptr)
        throw HostError ("the editor's window is not on screen");

    // The window's device context holds its children's pixels too, the
    // plug-in's own window among them. Component coordinates are logical;
    // the window's pixels are physical.
    const auto window = static_cast<HWND> (peer->getNativeHandle());
    const auto pixelArea = (area.toDouble() * peer->getPlatformScaleFactor()).getSmallestIntegerContainer();
    const auto width = pixelArea.getWidth();
    const auto height = pixelArea.getHeight();

    if (width <= 0 || height <= 0)
        throw HostError ("the editor has no area to picture");

    // JUCE 7.0.5's Windows windows hand their repaints to Windows only on the
    // display's vertical blank (DXGI), which Wine under Xvfb never reports:
    // there the plug-in's window would still show its first frame. Painting
    // the window and its children now shows what the editor draws at present.
    RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    const auto windowDc = GetDC (window);

    if (windowDc == nullptr)
        throw HostError ("cannot read the editor's window");

    const auto memoryDc = CreateCompatibleDC (windowDc);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;   // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    const auto bitmap = memoryDc != nullptr ? CreateDIBSection (memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    auto copied = false;

    if (bitmap != nullptr && bits != nullptr)
    {
        const auto previous = SelectObject (memoryDc, bitmap);
        copied = BitBlt (memoryDc, 0, 0, width, height, windowDc, pixelArea.getX(), pixelArea.getY(), SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        SelectObject (memoryDc, previous);
    }

    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());

    if (copied)
    {
        const auto* pixels = static_cast<const juce::uint8*> (bits);   // B, G, R, unused

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixels += 4)
                image.setPixelAt (x, y, juce::Colour (pixels[2], pixels[1], pixels[0]));
    }

    if (bitmap != nullptr)
        DeleteObject (bitmap);

    if (memoryDc != nullptr)
        DeleteDC (memoryDc);

    ReleaseDC (window, windowDc);

    if (! copied)
        throw HostError ("cannot read the editor's window");

    return image;
}

#else

juce::Image captureWindowArea (juce::Component&, juce::Rectangle<int>)
{
    throw HostError ("snapshot reads the editor's window back from the X server or from Windows; this platform has neither");
}

#endif

} // namespace vendrel::host
