# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (the
# POSIX thread model, which std::thread and std::mutex need). The C and C++
# runtimes and winpthread are linked statically, so the plug-in and the host
# need nothing beyond Windows' own DLLs.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw_prefix}-windres)

# Libraries and headers come from the MinGW sysroot only; programs (juceaide,
# pkg-config) and JUCE's CMake package come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# GCC for MinGW-w64 spills AVX vectors with aligned moves to 32-byte slots of
# a stack that Windows aligns to 16 bytes only (GCC bug 54412), which faults
# in the AVX2 loops. Binutils 2.38 and later can assemble every aligned
# vector move as an unaligned one, which costs nothing on aligned data; the
# link passes it on to the link-time optimiser's assembly too.
set(_mingw_unaligned_moves "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "${_mingw_unaligned_moves}")
set(CMAKE_CXX_FLAGS_INIT "${_mingw_unaligned_moves}")

set(_mingw_static_runtime "-static -static-libgcc -static-libstdc++ ${_mingw_unaligned_moves}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_mingw_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_mingw_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_mingw_static_runtime}")

# Debian installs JUCE's CMake package (and juceaide, a program for the build
# machine) under the build machine's multiarch folder, which a cross build
# does not search.
if(NOT DEFINED JUCE_DIR)
    file(GLOB _juce_package_dirs LIST_DIRECTORIES TRUE /usr/lib/*-linux-gnu/cmake/JUCE-*)
    if(_juce_package_dirs)
        list(GET _juce_package_dirs 0 JUCE_DIR)
        set(JUCE_DIR "${JUCE_DIR}" CACHE PATH "JUCE's CMake package")
    endif()
endif()
