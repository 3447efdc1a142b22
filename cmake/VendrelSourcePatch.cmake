# Patching a copy of a JUCE source at configure time. Each change replaces a
# piece of the upstream text, found exactly once, and fails the configure
# otherwise, so that another JUCE version is noticed instead of silently
# built unpatched.

include_guard(GLOBAL)

# vendrel_patch_text (variable description old new): the change to a text held
# in `variable`.
function(vendrel_patch_text variable description old new)
    string(FIND "${${variable}}" "${old}" _at)
    string(FIND "${${variable}}" "${old}" _last REVERSE)
    if(_at EQUAL -1)
        message(FATAL_ERROR "A JUCE patch no longer applies: ${description} not found")
    elseif(NOT _at EQUAL _last)
        message(FATAL_ERROR "A JUCE patch no longer applies: ${description} found more than once")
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

# vendrel_patch_source (source copy description old new [description old new ...]):
# writes `source` with every change applied to `copy` (which may be `source`
# itself), and configures again when `source` changes.
function(vendrel_patch_source source copy)
    math(EXPR _changes "(${ARGC} - 2) / 3")
    math(EXPR _rest "(${ARGC} - 2) % 3")
    if(_changes EQUAL 0 OR NOT _rest EQUAL 0)
        message(FATAL_ERROR "vendrel_patch_source: each change takes a description, the old text and the new one")
    endif()

    file(READ "${source}" _text)
    math(EXPR _last "${ARGC} - 1")
    # ARGV<n> keeps an argument as it was given, semicolons and all.
    foreach(_description RANGE 2 ${_last} 3)
        math(EXPR _old "${_description} + 1")
        math(EXPR _new "${_description} + 2")
        vendrel_patch_text(_text "${ARGV${_description}}" "${ARGV${_old}}" "${ARGV${_new}}")
    endforeach()

    vendrel_write_if_changed("${copy}" "${_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# Compiles `replacement` in place of the module unit `unit` among the sources
# a JUCE module target passes on.
function(vendrel_replace_module_unit target unit replacement)
    get_target_property(_sources ${target} INTERFACE_SOURCES)
    list(FIND _sources "${unit}" _index)
    if(_index EQUAL -1)
        message(FATAL_ERROR "A JUCE patch no longer applies: ${unit} is not among the sources of ${target}: ${_sources}")
    endif()
    list(REMOVE_AT _sources ${_index})
    list(APPEND _sources "${replacement}")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${_sources}")
endfunction()
