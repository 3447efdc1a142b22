# The code's layers, each a CMake object library, from the bottom up:
#
#   core     parameters, state, presets, the update check and the processing
#            framework (core/processing)
#   dsp      the tape and echo stages                           (sees core)
#   style    colours, typefaces, icons, the look and feel       (sees core)
#   ui       the editor's controls                              (sees core, style)
#   display  the spectrum analysis and its view                 (sees core, style, ui)
#   plugin   the processor and the editor                       (sees every layer)
#
# A layer compiles against an include root of its own that holds links to its
# folder and to the folders of the layers it depends on, and to nothing else:
# an include that runs upwards ("ui/..." from dsp) is not found and the layer
# does not build. The objects of every layer go into the plug-in's shared-code
# target (Vendrel), so the bundles, tests and tools link one library as before.

set(VENDREL_LAYER_ROOT "${PROJECT_BINARY_DIR}/layers")

# JUCE's headers, definitions and options exactly as the plug-in's shared-code
# target compiles JUCE, so that every layer sees the same JUCE classes. The
# source tree's own root is left out: each layer has its own include root.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" _vendrel_source_root_regex "${PROJECT_SOURCE_DIR}")
add_library(vendrel_juce_config INTERFACE)
target_compile_definitions(vendrel_juce_config INTERFACE $<TARGET_PROPERTY:Vendrel,COMPILE_DEFINITIONS>)
target_compile_options(vendrel_juce_config INTERFACE $<TARGET_PROPERTY:Vendrel,COMPILE_OPTIONS>)
target_include_directories(vendrel_juce_config INTERFACE
    "$<FILTER:$<TARGET_PROPERTY:Vendrel,INCLUDE_DIRECTORIES>,EXCLUDE,^${_vendrel_source_root_regex}/?$>")

# Makes the include root of layer `name`: links to the folders in `folders`.
function(_vendrel_make_layer_root name folders)
    set(root "${VENDREL_LAYER_ROOT}/${name}")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS folders)
        if(NOT IS_SYMLINK "${root}/${folder}")
            file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
        endif()
    endforeach()
endfunction()

# Compiles `target` as part of layer `name`: its include root and JUCE.
function(vendrel_compile_in_layer target name)
    target_include_directories(${target} PRIVATE "${VENDREL_LAYER_ROOT}/${name}")
    target_link_libraries(${target} PRIVATE vendrel_juce_config vendrel_warnings)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# vendrel_add_layer(name [DEPENDS layer...]): the object library
# vendrel_<name> from every source under the folder <name>, seeing the
# folders of the named layers and of the layers they depend on.
function(vendrel_add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS")
    set(folders "${name}")
    foreach(dependency IN LISTS arg_DEPENDS)
        get_property(seen GLOBAL PROPERTY VENDREL_LAYER_FOLDERS_${dependency})
        if(NOT seen)
            message(FATAL_ERROR "Layer ${name} depends on ${dependency}, which is not defined before it")
        endif()
        list(APPEND folders ${seen})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set_property(GLOBAL PROPERTY VENDREL_LAYER_FOLDERS_${name} "${folders}")
    _vendrel_make_layer_root(${name} "${folders}")

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/${name}/*.cpp" "${PROJECT_SOURCE_DIR}/${name}/*.h")
    add_library(vendrel_${name} OBJECT ${sources})
    vendrel_compile_in_layer(vendrel_${name} ${name})
    foreach(dependency IN LISTS arg_DEPENDS)
        target_link_libraries(vendrel_${name} PUBLIC vendrel_${dependency})
    endforeach()
    target_sources(Vendrel PRIVATE $<TARGET_OBJECTS:vendrel_${name}>)
    set_property(GLOBAL APPEND PROPERTY VENDREL_LAYERS ${name})
endfunction()
