/*
 * Derives the module's path from the bundle's folder name and the running machine's architecture,
 * without checking that the file exists.
 */
#pragma once

#include <sys/utsname.h>

#include <string>

namespace vendrel::rawhost
{

/** The module inside a Linux VST3 bundle: BUNDLE/Contents/<machine>-linux/<name>.so. */
inline std::string moduleInBundle (const std::string& bundle)
{
    utsname names {};
    const std::string machine = uname (&names) == 0 ? names.machine : "x86_64";

    auto name = bundle;
    // A trailing slash left on would make the name below empty.
    while (! name.empty() && name.back() == '/')
        name.pop_back();

    // With no slash, npos + 1 wraps to 0 and keeps the whole name.
    name = name.substr (name.find_last_of ('/') + 1);
    name = name.substr (0, name.rfind (".vst3"));

    return bundle + "/Contents/" + machine + "-linux/" + name + ".so";
}

} // namespace vendrel::rawhost
