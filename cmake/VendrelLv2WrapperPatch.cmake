# The LV2 wrapper of JUCE 7.0.5 is compiled from a patched copy made here at
# configure time, as the VST3 wrapper is (cmake/VendrelVst3WrapperPatch.cmake);
# each change fails the configure when its upstream text is not found.
#
# 1. The wrapper starts JUCE's message thread when the host creates an
#    instance, and that thread connects to the X server. It includes the
#    patched thread of cmake/VendrelMessageThreadPatch.cmake instead, which
#    leaves the connection to the first window: a host with no UI (jalv -n, a
#    render server) never depends on an X server.
# 2. Upstream never answers patch:Get and sends patch:Set only for parameters
#    that changed, so a host that asks for the values (Qtractor, jalv) shows
#    nothing, or zero, for every parameter still at its default. A patch:Get
#    with no property is answered with a patch:Set of every parameter, one that
#    names a parameter with that parameter's; both go out with the block's
#    other parameter messages. A request about another subject, or for a
#    property that is no parameter, is ignored.
# 3. Upstream accepts the maximum block length option only as a 4-byte atom:Int
#    and fails the instantiation otherwise; Audacity 3.2 passes it typed Int
#    with the 8 bytes of a size_t. The option is read as an integer of 4 or 8
#    bytes typed Int or Long (other numeric types as before), and a length
#    below 1 or above 16,777,216 samples refuses the instantiation.
# 4. The maintainer's e-mail address goes into the manifest as a mailto: URI;
#    upstream writes the bare address, which readers take for a relative path.

if(NOT TARGET juce_audio_plugin_client_LV2)
    return()
endif()

include(VendrelMessageThreadPatch)

set(_vendrel_lv2_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_vendrel_lv2_out "${CMAKE_BINARY_DIR}/juce-lv2-wrapper")

vendrel_patch_source("${_vendrel_lv2_dir}/LV2/juce_LV2_Client.cpp" "${_vendrel_lv2_out}/juce_LV2_Client.cpp"
    "the message thread's include"
    [==[#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>]==]
    "#include \"${VENDREL_MESSAGE_THREAD_HEADER}\""

    "the parameter storage's message options" [==[
    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]==] [==[
    // Vendrel: marks the parameter with this URID (none when it is unknown),
    // or every parameter, to be sent with the next block's changed parameters.
    void requestValue (LV2_URID urid) noexcept
    {
        const auto it = uridToIndexMap.find (urid);

        if (it != uridToIndexMap.end())
            requestValueAt (it->second);
    }

    void requestAllValues() noexcept
    {
        for (size_t index = 0; index < indexToUridMap.size(); ++index)
            requestValueAt (index);
    }

    struct Options
    {
        bool parameterValue, gestureBegin, gestureEnd;
    };
]==]

    "the parameter storage's gesture listener" [==[
private:
    void audioProcessorParameterChanged (AudioProcessor*, int parameterIndex, float value) override
    {
        if (! ignoreCallbacks)
            stateCache.setValueAndBits ((size_t) parameterIndex, value, newClientValue);
    }
]==] [==[
private:
    void requestValueAt (size_t index) noexcept
    {
        if (auto* param = legacyParameters.getParamForIndex ((int) index))
            stateCache.setValueAndBits (index, param->getValue(), newClientValue);
    }

    void audioProcessorParameterChanged (AudioProcessor*, int parameterIndex, float value) override
    {
        if (! ignoreCallbacks)
            stateCache.setValueAndBits ((size_t) parameterIndex, value, newClientValue);
    }
]==]

    "the input events' patch:Set" [==[
            patchSetHelper.processPatchSet (event, Callback { *this });
]==] [==[
            patchSetHelper.processPatchSet (event, Callback { *this });
            processPatchGet (event);
]==]

    "the instance's URIDs" [==[
    X (LV2_ATOM__Int)
    X (LV2_ATOM__String)
    X (LV2_BUF_SIZE__maxBlockLength)
    X (LV2_BUF_SIZE__sequenceSize)
    X (LV2_MIDI__MidiEvent)
    X (LV2_PATCH__Set)
    X (LV2_STATE__StateChanged)
]==] [==[
    X (LV2_ATOM__Blank)
    X (LV2_ATOM__Int)
    X (LV2_ATOM__String)
    X (LV2_BUF_SIZE__maxBlockLength)
    X (LV2_BUF_SIZE__sequenceSize)
    X (LV2_MIDI__MidiEvent)
    X (LV2_PATCH__Set)
    X (LV2_PATCH__Get)
    X (LV2_STATE__StateChanged)
]==]

    "the instance's prepare" [==[
    void prepare (double sampleRate, int maxBlockSize)
    {
]==] [==[
    // Vendrel: a patch:Get for the plug-in (no subject, or the plug-in's URI)
    // asks for the named parameter's value, or every value when it names none.
    void processPatchGet (const LV2_Atom_Event* event) noexcept
    {
        if (event->body.type != patchSetHelper.mLV2_ATOM__Object && event->body.type != mLV2_ATOM__Blank)
            return;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != mLV2_PATCH__Get)
            return;

        const LV2_Atom* subject  = nullptr;
        const LV2_Atom* property = nullptr;

        LV2_Atom_Object_Query query[] { { patchSetHelper.mLV2_PATCH__subject,  &subject },
                                        { patchSetHelper.mLV2_PATCH__property, &property },
                                        LV2_ATOM_OBJECT_QUERY_END };

        lv2_atom_object_query (object, query);

        if (! patchSetHelper.isPlugin (subject))
            return;

        if (property == nullptr)
            parameters.requestAllValues();
        else if (property->type == patchSetHelper.mLV2_ATOM__URID)
            parameters.requestValue (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
    }

    void prepare (double sampleRate, int maxBlockSize)
    {
]==]

    "the maintainer's e-mail address"
    [==["\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"]==]
    [==["\t\tfoaf:mbox <mailto:" JucePlugin_ManufacturerEmail "> ;\n"]==]

    "the plug-in descriptor" [==[
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
]==] [==[
// Vendrel: the host's maximum block length, an integer of 4 or 8 bytes typed
// atom:Int or atom:Long (Audacity 3.2 passes the 8 bytes of a size_t typed
// Int), or another numeric atom; nothing when it is missing, of another type
// or size, or outside 1 to 2^24 samples.
static Optional<int> findMaxBlockLength (const LV2_URID_Map& map, const LV2_Options_Option* options)
{
    const auto* option = findMatchingOption (options, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength));

    if (option == nullptr)
        return {};

    const auto value = [&]() -> Optional<int64_t>
    {
        const auto isInteger = option->type == map.map (map.handle, LV2_ATOM__Int)
                            || option->type == map.map (map.handle, LV2_ATOM__Long);

        if (isInteger && option->size == sizeof (int32_t))
            return (int64_t) readUnaligned<int32_t> (option->value);

        if (isInteger && option->size == sizeof (int64_t))
            return readUnaligned<int64_t> (option->value);

        return lv2_shared::NumericAtomParser { map }.parseNumericOption<int64_t> (option);
    }();

    constexpr int64_t longestBlock = 1 << 24;

    if (! value.hasValue() || *value < 1 || *value > longestBlock)
        return {};

    return (int) *value;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
]==]

    "the instantiation's block length" [==[
            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid));
]==] [==[
            const auto blockSize = findMaxBlockLength (*mapFeature, options);
]==])

# The patched copy replaces the module's LV2 unit (which only includes the
# wrapper); its includes are all through the module paths.
vendrel_replace_module_unit(juce_audio_plugin_client_LV2 "${_vendrel_lv2_dir}/juce_audio_plugin_client_LV2.cpp"
    "${_vendrel_lv2_out}/juce_LV2_Client.cpp")
