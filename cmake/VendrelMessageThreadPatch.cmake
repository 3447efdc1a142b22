# JUCE's plug-in wrappers on Linux run their messages on a thread of their own
# (utility/juce_LinuxMessageThread.h), which connects to the X server as it
# starts ($DISPLAY, or :0.0 when unset), that is as soon as the host loads the
# VST3 module or creates an LV2 instance, even when no editor is ever opened;
# when that server goes away Xlib ends the host process. The patched copy made
# here leaves the connection to the first window, so a host that never opens
# the editor never depends on an X server. The VST3 and LV2 wrapper patches
# include it in place of the module's header.
#
# vendrel_patch_text (variable description old new) replaces a piece of the
# upstream text, found exactly once, and fails the configure otherwise, so that
# another JUCE version is noticed instead of silently built unpatched.

include_guard(GLOBAL)

function(vendrel_patch_text variable description old new)
    string(FIND "${${variable}}" "${old}" _at)
    string(FIND "${${variable}}" "${old}" _last REVERSE)
    if(_at EQUAL -1)
        message(FATAL_ERROR "A JUCE wrapper patch no longer applies: ${description} not found")
    elseif(NOT _at EQUAL _last)
        message(FATAL_ERROR "A JUCE wrapper patch no longer applies: ${description} found more than once")
    endif()
    string(REPLACE "${old}" "${new}" _patched "${${variable}}")
    set(${variable} "${_patched}" PARENT_SCOPE)
endfunction()

# Writes the text to the file only when it changed, so that a new configure
# does not rebuild the units that include it.
function(vendrel_write_if_changed file text)
    file(WRITE "${file}.new" "${text}")
    file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
    file(REMOVE "${file}.new")
endfunction()

set(_vendrel_thread_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
set(VENDREL_MESSAGE_THREAD_HEADER "${CMAKE_BINARY_DIR}/juce-message-thread/juce_LinuxMessageThread.h")

file(READ "${_vendrel_thread_source}" _vendrel_thread)
vendrel_patch_text(_vendrel_thread "the message thread's X connection" [==[
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();
]==] [==[
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        // Vendrel: no X connection until a window needs one.
]==])
vendrel_write_if_changed("${VENDREL_MESSAGE_THREAD_HEADER}" "${_vendrel_thread}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vendrel_thread_source}")
