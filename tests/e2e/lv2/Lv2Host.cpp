#include "Lv2Host.h"

// The LV2 headers on the include path may be JUCE's copy, which GCC warns about.
#if defined (__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wparentheses"
#endif
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#if defined (__GNUC__)
 #pragma GCC diagnostic pop
#endif
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vendrel::lv2
{

//==============================================================================
UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto [it, inserted] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
    if (inserted)
        uris.push_back (uri);
    return it->second;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
namespace
{
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};

std::string fileUri (const std::string& path)
{
    auto uri = "file://" + path;
    if (uri.back() != '/')
        uri += '/';
    return uri;
}
} // namespace

World::World (const std::string& bundlePath, const std::string& uri)
    : world (lilv_world_new()), pluginUri (uri)
{
    lilv_world_load_specifications (world);
    {
        // The nodes go before the world they belong to.
        const Node bundle (lilv_new_uri (world, fileUri (bundlePath).c_str()));
        lilv_world_load_bundle (world, bundle.node);

        const Node pluginNode (lilv_new_uri (world, uri.c_str()));
        plug = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginNode.node);
    }
    if (plug == nullptr)
    {
        lilv_world_free (world);
        throw std::runtime_error ("no LV2 plug-in " + uri + " in " + bundlePath);
    }
}

World::~World()
{
    lilv_world_free (world);
}

std::vector<std::string> World::writableParameters() const
{
    const Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    std::vector<std::string> result;
    auto* nodes = lilv_plugin_get_value (plug, writable.node);
    LILV_FOREACH (nodes, i, nodes)
        result.emplace_back (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
    lilv_nodes_free (nodes);
    return result;
}

namespace
{
const void* noPortValue (const char*, void*, uint32_t* size, uint32_t* type)
{
    *size = 0;
    *type = 0;
    return nullptr;
}
} // namespace

std::string World::saveState (Instance& instance)
{
    const LV2_Feature* const noFeatures[] = { nullptr };
    auto* state = lilv_state_new_from_instance (plug, instance.lilvInstance(), urid.mapFeatureData(), nullptr, nullptr,
                                                nullptr, nullptr, noPortValue, nullptr,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures);
    if (state == nullptr)
        throw std::runtime_error ("the plug-in's state could not be saved");

    auto* text = lilv_state_to_string (world, urid.mapFeatureData(), urid.unmapFeatureData(), state,
                                       "urn:vendrel:test-state", nullptr);
    std::string result (text != nullptr ? text : "");
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

void World::restoreState (Instance& instance, const std::string& turtle)
{
    auto* state = lilv_state_new_from_string (world, urid.mapFeatureData(), turtle.c_str());
    if (state == nullptr)
        throw std::runtime_error ("the saved state could not be read");

    const LV2_Feature* const noFeatures[] = { nullptr };
    lilv_state_restore (state, instance.lilvInstance(), nullptr, nullptr, 0, noFeatures);
    lilv_state_free (state);
}

//==============================================================================
namespace
{
// Room for the plug-in's messages (its manifest asks for about 9 kB).
constexpr size_t sequenceBytes = 1 << 16;
} // namespace

Instance::Instance (World& w, double sampleRate, int maxBlockSize, BlockLengthOption blockLength, std::optional<int64_t> announcedMaxBlock)
    : world (w), maxBlock (maxBlockSize), maxBlockOption (announcedMaxBlock.value_or (maxBlockSize))
{
    auto& urid = world.urids();
    const auto wide = blockLength != BlockLengthOption::int32;
    const auto size = (uint32_t) (wide ? sizeof (int64_t) : sizeof (int32_t));
    const auto type = urid.map (blockLength == BlockLengthOption::int64TypedLong ? LV2_ATOM__Long : LV2_ATOM__Int);

    // The minimum is not used by the plug-in; it only has to be present and valid.
    narrowMaxBlockOption = (int32_t) maxBlockOption;
    const void* maxValue = wide ? (const void*) &maxBlockOption : &narrowMaxBlockOption;
    const void* minValue = wide ? (const void*) &minBlockOption : &narrowMinBlockOption;
    options = { { LV2_OPTIONS_INSTANCE, 0, urid.map (LV2_BUF_SIZE__maxBlockLength), size, type, maxValue },
                { LV2_OPTIONS_INSTANCE, 0, urid.map (LV2_BUF_SIZE__minBlockLength), size, type, minValue },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    featureStorage = { { LV2_URID__map, urid.mapFeatureData() },
                       { LV2_URID__unmap, urid.unmapFeatureData() },
                       { LV2_OPTIONS__options, options.data() },
                       { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
    for (auto& feature : featureStorage)
        features.push_back (&feature);
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (world.plugin(), sampleRate, features.data());
    if (instance == nullptr)
        throw std::runtime_error ("the LV2 plug-in could not be instantiated");

    inLeft.assign ((size_t) maxBlock, 0.0f);
    inRight.assign ((size_t) maxBlock, 0.0f);
    outLeft.assign ((size_t) maxBlock, 0.0f);
    outRight.assign ((size_t) maxBlock, 0.0f);
    silence.assign ((size_t) maxBlock, 0.0f);
    inputSequence.assign (sequenceBytes / sizeof (uint64_t), 0);
    outputSequence.assign (sequenceBytes / sizeof (uint64_t), 0);

    const auto findPort = [this] (const char* symbol)
    {
        const Node symbolNode (lilv_new_string (world.lilvWorld(), symbol));
        return lilv_plugin_get_port_by_symbol (world.plugin(), symbolNode.node);
    };
    const auto connect = [this, &findPort] (const char* symbol, void* data)
    {
        const auto* port = findPort (symbol);
        if (port == nullptr)
            throw std::runtime_error (std::string ("the LV2 plug-in has no port ") + symbol);
        lilv_instance_connect_port (instance, lilv_port_get_index (world.plugin(), port), data);
    };

    try
    {
        connect ("audio_in_1", inLeft.data());
        connect ("audio_in_2", inRight.data());
        connect ("audio_out_1", outLeft.data());
        connect ("audio_out_2", outRight.data());
        // Further inputs (a side chain) hear silence: JUCE's wrapper reads
        // every input it declares, even those marked optional.
        for (const auto* symbol : { "audio_in_3", "audio_in_4" })
            if (findPort (symbol) != nullptr)
                connect (symbol, silence.data());
        connect ("in", inputSequence.data());
        connect ("out", outputSequence.data());
        connect ("latency", &latency);
        // Offline rendering, as the VST3 renders of the tests.
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
    }
    catch (...)
    {
        lilv_instance_free (instance);
        throw;
    }

    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void Instance::setParameter (const std::string& id, float plainValue)
{
    pendingParameters.emplace_back (world.urids().map ((world.uri() + ":" + id).c_str()), plainValue);
}

void Instance::requestParameters (const std::string& propertyUri, const std::string& subjectUri)
{
    pendingRequests.emplace_back (propertyUri, subjectUri);
}

std::vector<ReceivedParameter> Instance::takeReceivedParameters()
{
    return std::exchange (received, {});
}

void Instance::fillInputSequence()
{
    auto& urid = world.urids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, urid.mapFeatureData());
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputSequence.data()), sequenceBytes);

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& [property, value] : pendingParameters)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, urid.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urid.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, urid.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }
    pendingParameters.clear();

    for (const auto& [property, subject] : pendingRequests)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, urid.map (LV2_PATCH__Get));
        if (! subject.empty())
        {
            lv2_atom_forge_key (&forge, urid.map (LV2_PATCH__subject));
            lv2_atom_forge_urid (&forge, urid.map (subject.c_str()));
        }
        if (! property.empty())
        {
            lv2_atom_forge_key (&forge, urid.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urid.map (property.c_str()));
        }
        lv2_atom_forge_pop (&forge, &object);
    }
    pendingRequests.clear();

    lv2_atom_forge_pop (&forge, &sequence);

    // The output sequence offers its whole capacity to the plug-in.
    auto* out = reinterpret_cast<LV2_Atom*> (outputSequence.data());
    out->size = (uint32_t) (sequenceBytes - sizeof (LV2_Atom));
    out->type = urid.map (LV2_ATOM__Chunk);
}

void Instance::runBlock (const float* left, const float* right, float* leftOut, float* rightOut, int numSamples)
{
    fillInputSequence();
    std::copy (left, left + numSamples, inLeft.begin());
    std::copy (right, right + numSamples, inRight.begin());
    lilv_instance_run (instance, (uint32_t) numSamples);
    readOutputSequence();
    std::copy (outLeft.begin(), outLeft.begin() + numSamples, leftOut);
    std::copy (outRight.begin(), outRight.begin() + numSamples, rightOut);
}

void Instance::readOutputSequence()
{
    auto& urid = world.urids();
    const auto objectType = urid.map (LV2_ATOM__Object);
    const auto setType = urid.map (LV2_PATCH__Set);
    const auto uridType = urid.map (LV2_ATOM__URID);
    const auto floatType = urid.map (LV2_ATOM__Float);

    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outputSequence.data());
    if (sequence->atom.type != urid.map (LV2_ATOM__Sequence))
        return;

    for (auto* event = lv2_atom_sequence_begin (&sequence->body); ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
         event = lv2_atom_sequence_next (event))
    {
        if (event->body.type != objectType)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != setType)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urid.map (LV2_PATCH__property), &property, urid.map (LV2_PATCH__value), &value, 0);
        if (property == nullptr || property->type != uridType || value == nullptr || value->type != floatType)
            throw std::runtime_error ("the plug-in sent a patch:Set without a URID property and a float value");

        const auto* uri = urid.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        received.push_back ({ uri != nullptr ? uri : "", reinterpret_cast<const LV2_Atom_Float*> (value)->body });
    }
}

std::vector<std::vector<float>> Instance::process (const std::vector<std::vector<float>>& input, const std::vector<int>& blockSizes)
{
    if (input.size() != 2 || input[0].size() != input[1].size() || blockSizes.empty())
        throw std::invalid_argument ("two channels of equal length and at least one block size are needed");

    const auto length = input[0].size();
    std::vector<std::vector<float>> output (2, std::vector<float> (length, 0.0f));

    size_t position = 0;
    for (size_t block = 0; position < length; ++block)
    {
        const auto size = std::min<size_t> ((size_t) std::clamp (blockSizes[block % blockSizes.size()], 1, maxBlock), length - position);
        runBlock (input[0].data() + position, input[1].data() + position, output[0].data() + position, output[1].data() + position, (int) size);
        position += size;
    }

    return output;
}

} // namespace vendrel::lv2
