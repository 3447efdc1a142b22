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
