# Some builds need changes to Debian's JUCE 7.0.5 module sources. For those the
# module sources are copied into the build tree, patched there, and every JUCE
# module target is pointed at the copy:
#
# - JUCE 7.0.5's headers carry a constructor template that newer clang versions
#   (19 and later) reject even when it is never used (the sanitizer builds use
#   clang-22): the declaration is removed.
# - Debian's copy has JUCE's bundled libpng and libjpeg removed and includes the
#   system's headers instead; for Windows targets without those libraries
#   (Debian ships no MinGW build of either) JUCE's PNG and JPEG formats are
#   compiled without a codec. Vendrel reads no PNG or JPEG images (its images
#   are SVG icons and fonts): the formats then recognise no data, decode
#   nothing and write nothing.

include(VendrelSourcePatch)

set(_vendrel_patch_clang FALSE)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 19)
    set(_vendrel_patch_clang TRUE)
endif()

set(_vendrel_patch_images FALSE)
if(WIN32 AND NOT EXISTS "${JUCE_MODULES_DIR}/juce_graphics/image_formats/pnglib")
    include(CheckIncludeFileCXX)
    check_include_file_cxx(png.h VENDREL_HAVE_PNG_H)
    check_include_file_cxx(jpeglib.h VENDREL_HAVE_JPEGLIB_H)
    if(NOT VENDREL_HAVE_PNG_H OR NOT VENDREL_HAVE_JPEGLIB_H)
        set(_vendrel_patch_images TRUE)
    endif()
endif()

if(NOT _vendrel_patch_clang AND NOT _vendrel_patch_images)
    return()
endif()

set(_vendrel_juce_original "${JUCE_MODULES_DIR}")
set(_vendrel_juce_patched "${CMAKE_BINARY_DIR}/juce-modules")

if(NOT EXISTS "${_vendrel_juce_patched}/.patched")
    file(REMOVE_RECURSE "${_vendrel_juce_patched}")
    file(COPY "${_vendrel_juce_original}/" DESTINATION "${_vendrel_juce_patched}")

    if(_vendrel_patch_clang)
        set(_header "${_vendrel_juce_patched}/juce_audio_processors/processors/juce_AudioPluginInstance.h")
        vendrel_patch_source("${_header}" "${_header}" "the constructor template that clang ${CMAKE_CXX_COMPILER_VERSION} rejects"
            "    template <size_t numLayouts>\n    AudioPluginInstance (const short channelLayoutList[numLayouts][2]) : AudioProcessor (channelLayoutList) {}\n"
            "")
    endif()

    if(_vendrel_patch_images)
        foreach(_format IN ITEMS PNG JPEG)
            set(_loader "${_vendrel_juce_patched}/juce_graphics/image_formats/juce_${_format}Loader.cpp")
            if(NOT EXISTS "${_loader}")
                message(FATAL_ERROR "The JUCE patch for the image formats no longer applies: ${_loader} is missing")
            endif()
            configure_file("${CMAKE_CURRENT_LIST_DIR}/juce-patches/${_format}WithoutCodec.cpp" "${_loader}" COPYONLY)
        endforeach()
    endif()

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
message(STATUS "Vendrel: JUCE modules patched in ${_vendrel_juce_patched}")
