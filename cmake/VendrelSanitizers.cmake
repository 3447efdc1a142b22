# Sanitizer builds: configure with -DVENDREL_SANITIZER=realtime|thread|address
# (clang only). "realtime" makes RealtimeSanitizer check every function marked
# VENDREL_NONBLOCKING, which includes the plug-in's audio entry points.
set(VENDREL_SANITIZER "" CACHE STRING "Sanitizer to build with: realtime, thread, address or empty")

if(VENDREL_SANITIZER)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VENDREL_SANITIZER needs clang")
    endif()
    if(VENDREL_SANITIZER STREQUAL "address")
        set(_vendrel_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    else()
        set(_vendrel_san_flags -fsanitize=${VENDREL_SANITIZER} -fno-omit-frame-pointer)
    endif()
    add_compile_options(${_vendrel_san_flags})
    add_link_options(${_vendrel_san_flags})
    message(STATUS "Vendrel: building with ${_vendrel_san_flags}")
endif()
