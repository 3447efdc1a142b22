# JUCE 7.0.5's headers carry a constructor template that newer clang versions
# (19 and later) reject even when it is never used. For builds with such a
# compiler (the sanitizer builds use clang-22) the module sources are copied
# into the build tree with that declaration removed, and every JUCE module
# target is pointed at the copy.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    return()
endif()

set(_vendrel_juce_original "${JUCE_MODULES_DIR}")
set(_vendrel_juce_patched "${CMAKE_BINARY_DIR}/juce-modules")

if(NOT EXISTS "${_vendrel_juce_patched}/.patched")
    file(REMOVE_RECURSE "${_vendrel_juce_patched}")
    file(COPY "${_vendrel_juce_original}/" DESTINATION "${_vendrel_juce_patched}")

    set(_header "${_vendrel_juce_patched}/juce_audio_processors/processors/juce_AudioPluginInstance.h")
    file(READ "${_header}" _text)
    string(REPLACE
        "    template <size_t numLayouts>\n    AudioPluginInstance (const short channelLayoutList[numLayouts][2]) : AudioProcessor (channelLayoutList) {}\n"
        "" _patched_text "${_text}")
    if(_patched_text STREQUAL _text)
        message(FATAL_ERROR "The JUCE patch for clang ${CMAKE_CXX_COMPILER_VERSION} no longer applies")
    endif()
    file(WRITE "${_header}" "${_patched_text}")
    file(TOUCH "${_vendrel_juce_patched}/.patched")
endif()

foreach(_module IN ITEMS juce_analytics juce_audio_basics juce_audio_devices juce_audio_formats
        juce_audio_plugin_client juce_audio_processors juce_audio_utils juce_box2d juce_core
        juce_cryptography juce_data_structures juce_dsp juce_events juce_graphics juce_gui_basics
        juce_gui_extra juce_opengl juce_osc juce_product_unlocking juce_video
        juce_audio_plugin_client_utils juce_audio_plugin_client_AAX juce_audio_plugin_client_ARA
        juce_audio_plugin_client_AU juce_audio_plugin_client_AUv3 juce_audio_plugin_client_LV2
        juce_audio_plugin_client_Standalone juce_audio_plugin_client_Unity juce_audio_plugin_client_VST2
        juce_audio_plugin_client_VST3)
    if(NOT TARGET ${_module})
        continue()
    endif()
    foreach(_property IN ITEMS INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES
            INTERFACE_JUCE_MODULE_PATH INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS)
        get_target_property(_value ${_module} ${_property})
        if(_value)
            string(REPLACE "${_vendrel_juce_original}" "${_vendrel_juce_patched}" _value "${_value}")
            set_target_properties(${_module} PROPERTIES ${_property} "${_value}")
        endif()
    endforeach()
endforeach()

set(JUCE_MODULES_DIR "${_vendrel_juce_patched}" CACHE INTERNAL "The path to JUCE modules" FORCE)
message(STATUS "Vendrel: JUCE modules patched for clang ${CMAKE_CXX_COMPILER_VERSION} in ${_vendrel_juce_patched}")
