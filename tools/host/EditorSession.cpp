#include "EditorSession.h"

#include "HostError.h"

namespace vendrel::host
{
namespace
{

class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, juce::Component& content)
        : DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }

    void closeButtonPressed() override { closed = true; }

    bool closed = false;
};

} // namespace

EditorSession::EditorSession (juce::AudioPluginInstance& instanceIn)
    : instance (instanceIn)
{
    JUCE_ASSERT_MESSAGE_THREAD

   #if JUCE_LINUX || JUCE_BSD
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        throw HostError ("--editor needs an X display, but DISPLAY is not set");
   #endif

    editor.reset (instance.createEditorIfNeeded());

    if (editor == nullptr)
        throw HostError ("the plug-in has no editor");

    window = std::make_unique<EditorWindow> (instance.getName(), *editor);

    if (window->getPeer() == nullptr)
        throw HostError ("cannot open a window for the editor on display "
                         + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));

    // Let the window map and the plug-in attach its view before audio starts.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    // JUCE's VST3 host sizes its side of the editor from the plug-in's view
    // when it is created and attached; now and then the view has no size yet
    // at that moment and the editor stays at its first size. Asking again
    // (setScaleFactor re-reads the view's size) lets the window fit it.
    editor->setScaleFactor (1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

void EditorSession::waitUntilClosed()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& editorWindow = static_cast<EditorWindow&> (*window);

    while (! editorWindow.closed)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

EditorSession::~EditorSession()
{
    window.reset();
    editor.reset();
}

} // namespace vendrel::host
