# The VST3 wrapper of JUCE 7.0.5 is compiled from a patched copy made here at
# configure time. Each change replaces a piece of the upstream text and fails
# the configure when that text is not found, so a different JUCE version is
# noticed instead of silently built unpatched. The changes are platform-neutral.
#
# 1. A component state ends with JUCE's private block (the bypass flag) and the
#    8-byte length of that block. Upstream trusts the length: a damaged project
#    whose length does not fit the data makes the wrapper read outside it and
#    crash the host, and a damaged block makes ValueTree::readFromData allocate
#    for (or loop over) the counts it claims. Here a length that does not fit,
#    or is larger than anything JUCE writes there, makes the wrapper ignore the
#    block, and the bypass flag is read by hand with every count checked. The
#    plug-in's own data in front of the block still loads.
# 2. Loading the module starts JUCE's message thread, which connects to the X
#    server at once: the wrapper includes the patched thread of
#    cmake/VendrelMessageThreadPatch.cmake, which leaves the connection to the
#    first window.

if(NOT TARGET juce_audio_plugin_client_VST3)
    return()
endif()

set(_vendrel_vst3_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_vendrel_vst3_out "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")

include(VendrelMessageThreadPatch)

vendrel_patch_source("${_vendrel_vst3_dir}/VST3/juce_VST3_Wrapper.cpp" "${_vendrel_vst3_out}/juce_VST3_Wrapper.cpp"
    "the private block's length" [==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
]==] [==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Vendrel: the block is <zero int64> <data> <length> <identifier>;
                // a length that does not fit or exceeds what JUCE writes is damage.
                const auto framing = (uint64) (jucePrivDataIdentifierSize + 2 * sizeof (uint64));
                const auto fits = size >= framing && privateDataSize <= size - framing && privateDataSize <= 4096;

                if (fits)
                {
                    size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
                else
                {
                    size -= jucePrivDataIdentifierSize + sizeof (uint64);
                }
]==]

    "the private block's reader" [==[
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));
]==] [==[
                // Vendrel: the tree JUCE writes here, read with every count checked.
                MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);
                bool bypass = false;

                if (in.readString() == kJucePrivateDataIdentifier)
                {
                    const auto numProperties = in.readCompressedInt();

                    for (int i = 0; i < numProperties && ! in.isExhausted(); ++i)
                    {
                        const auto name = in.readString();
                        const auto numBytes = in.readCompressedInt();

                        if (numBytes <= 0 || numBytes > in.getNumBytesRemaining())
                            break;

                        const auto start = in.getPosition();
                        const auto marker = in.readByte();

                        if (name == "Bypass" && (marker == 2 || marker == 3))   // var's true and false markers
                        {
                            bypass = marker == 2;
                            break;
                        }

                        in.setPosition (start + numBytes);
                    }
                }

                setBypassed (bypass);
]==]

    "the message thread's include" [==[#include "../utility/juce_LinuxMessageThread.h"]==]
    "#include \"${VENDREL_MESSAGE_THREAD_HEADER}\"")

# The patched copy replaces the module's VST3 unit; its relative includes are
# found through the wrapper's own folder.
vendrel_replace_module_unit(juce_audio_plugin_client_VST3 "${_vendrel_vst3_dir}/juce_audio_plugin_client_VST3.cpp"
    "${_vendrel_vst3_out}/juce_VST3_Wrapper.cpp")
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${_vendrel_vst3_dir}/VST3")
