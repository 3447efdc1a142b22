# Sanitizer builds: configure with -DVENDREL_SANITIZER=realtime|thread|address|fuzzer
# (clang only). "realtime" makes RealtimeSanitizer check every function marked
# VENDREL_NONBLOCKING, which includes the plug-in's audio entry points.
set(VENDREL_SANITIZER "" CACHE STRING "Sanitizer to build with: realtime, thread, address, fuzzer or empty")

if(VENDREL_SANITIZER)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VENDREL_SANITIZER needs clang")
    endif()
    if(VENDREL_SANITIZER STREQUAL "address")
        set(_vendrel_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    elseif(VENDREL_SANITIZER STREQUAL "fuzzer")
        # Everything is instrumented for libFuzzer's coverage; the fuzz targets add -fsanitize=fuzzer.
        set(_vendrel_san_flags -fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    else()
        set(_vendrel_san_flags -fsanitize=${VENDREL_SANITIZER} -fno-omit-frame-pointer)
    endif()
    add_compile_options(${_vendrel_san_flags})
    add_link_options(${_vendrel_san_flags})
    message(STATUS "Vendrel: building with ${_vendrel_san_flags}")
endif()

# Link-time optimisation for release builds; sanitizer builds go without it
# (clang's LTO would need its own linker plugin).
if(VENDREL_SANITIZER)
    set(_vendrel_lto_default OFF)
else()
    set(_vendrel_lto_default ON)
endif()
option(VENDREL_LTO "Link-time optimisation of the plug-in" ${_vendrel_lto_default})
