# JUCE's plug-in wrappers on Linux run their messages on a thread of their own
# (utility/juce_LinuxMessageThread.h), which connects to the X server as it
# starts ($DISPLAY, or :0.0 when unset), that is as soon as the host loads the
# VST3 module or creates an LV2 instance, even when no editor is ever opened;
# when that server goes away Xlib ends the host process. The patched copy made
# here leaves the connection to the first window, so a host that never opens
# the editor never depends on an X server. The VST3 and LV2 wrapper patches
# include it in place of the module's header.

include_guard(GLOBAL)
include(VendrelSourcePatch)

set(_vendrel_thread_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
set(VENDREL_MESSAGE_THREAD_HEADER "${CMAKE_BINARY_DIR}/juce-message-thread/juce_LinuxMessageThread.h")

vendrel_patch_source("${_vendrel_thread_source}" "${VENDREL_MESSAGE_THREAD_HEADER}"
    "the message thread's X connection" [==[
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();
]==] [==[
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        // Vendrel: no X connection until a window needs one.
]==])
