#pragma once

/** Marks a function that runs on the audio thread. Under clang's
    RealtimeSanitizer (-fsanitize=realtime) every allocation, lock or blocking
    system call made while such a function is on the stack is reported. */
#if defined(__clang__) && defined(__has_cpp_attribute)
 #if __has_cpp_attribute(clang::nonblocking)
  #define VENDREL_NONBLOCKING [[clang::nonblocking]]
 #endif
#endif

#ifndef VENDREL_NONBLOCKING
 #define VENDREL_NONBLOCKING
#endif

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #include <sanitizer/rtsan_interface.h>
  #define VENDREL_HAS_RTSAN_INTERFACE 1
 #endif
#endif

namespace bk
{

/** While one lives, RealtimeSanitizer reports nothing on this thread: for
    work on the audio thread that may allocate or wait because the host renders
    offline. Only ever on a path that real-time processing cannot reach. */
struct ScopedOfflineWork
{
   #if VENDREL_HAS_RTSAN_INTERFACE
    __rtsan::ScopedDisabler disabler;
   #endif
};

} // namespace bk
