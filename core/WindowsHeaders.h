#pragma once

// <windows.h> as every Windows-only part of Vendrel includes it: without its
// min and max macros, which break std::min and juce::jmin, and without the
// parts that are rarely used (sockets, OLE, the shell), which clash with
// other headers. Nothing elsewhere: include it unconditionally.
#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif
