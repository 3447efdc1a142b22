# Compiler and JUCE settings shared by every target of the project.

# The JUCE features the plug-in does not use are switched off; the update
# check needs HTTPS, which JUCE does through libcurl on Linux.
set(VENDREL_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_FLAC=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

# Warnings for the project's own sources; JUCE's own module code is built
# with JUCE's recommended flags.
add_library(vendrel_warnings INTERFACE)
if(MSVC)
    target_compile_options(vendrel_warnings INTERFACE /W4 /permissive-)
else()
    target_compile_options(vendrel_warnings INTERFACE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wunused -Wsign-compare -Wno-ignored-attributes)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(vendrel_warnings INTERFACE -Wno-function-effects -Wno-unknown-warning-option)
    endif()
endif()

if(NOT MSVC)
    # Builds on this machine go through ccache when it is installed.
    find_program(VENDREL_CCACHE ccache)
    if(VENDREL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
        set(CMAKE_C_COMPILER_LAUNCHER "${VENDREL_CCACHE}")
        set(CMAKE_CXX_COMPILER_LAUNCHER "${VENDREL_CCACHE}")
    endif()
endif()
