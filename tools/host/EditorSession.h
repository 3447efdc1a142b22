#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vendrel::host
{

/** Opens the hosted plug-in's editor in a window for as long as the session
    lives, so that what a plug-in does only while its editor is open (meters,
    analysis) runs during a render.

    On Linux needs an X display: throws HostError when DISPLAY is not set, the plug-in
    has no editor, or the window cannot be created. Message thread only. */
class EditorSession
{
public:
    explicit EditorSession (juce::AudioPluginInstance& instance);
    ~EditorSession();

    /** The host-side editor component and the window that holds it. */
    juce::AudioProcessorEditor& getEditor() const { return *editor; }
    juce::Component& getWindow() const { return *window; }

    /** Dispatches messages until someone closes the window (its close
        button, or the window manager's close). */
    void waitUntilClosed();

    EditorSession (const EditorSession&) = delete;
    EditorSession& operator= (const EditorSession&) = delete;

private:
    juce::AudioPluginInstance& instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

} // namespace vendrel::host
