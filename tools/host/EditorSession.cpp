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

    /** Whenever the window becomes the active one (shown, clicked, the window
        manager's focus), the keys go on to the plug-in's own window, as a
        host's plug-in window passes them on. JUCE's hosting code embeds that
        window in a component that takes the keyboard focus; while it has it,
        JUCE points the X input focus of this window at the plug-in's window
        (and tells it so with the XEmbed focus messages), also when the window
        manager hands the focus back to this window after a menu of the
        plug-in closed. Without it the keys stay with this window. */
    void activeWindowStatusChanged() override
    {
        DocumentWindow::activeWindowStatusChanged();

        if (auto* content = getContentComponent(); content != nullptr && isActiveWindow()
                                                    && content->isShowing() && ! content->hasKeyboardFocus (true))
            content->grabKeyboardFocus();
    }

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
