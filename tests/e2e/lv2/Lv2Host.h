#pragma once

// A minimal LV2 host on lilv for the end-to-end tests: it loads a bundle from
// disk, sets parameters with patch:Set messages and asks for them with
// patch:Get, runs audio through the plug-in in blocks and saves and restores
// its state through the host's state interface.

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vendrel::lv2
{

/** URIs to numbers and back, shared by every instance of one world. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeatureData() { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() { return &unmapData; }

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;   // uris[id - 1]
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

class Instance;

/** One LV2 world with one bundle loaded and its plug-in found. */
class World
{
public:
    /** Loads the bundle folder and finds the plug-in with this URI; throws
        std::runtime_error when either is missing. */
    World (const std::string& bundlePath, const std::string& pluginUri);
    ~World();

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    const LilvPlugin* plugin() const { return plug; }
    LilvWorld* lilvWorld() const { return world; }
    UridMap& urids() { return urid; }
    const std::string& uri() const { return pluginUri; }

    /** The URIs of the plug-in's writable parameters (patch:writable). */
    std::vector<std::string> writableParameters() const;

    /** The serialised state of an instance (Turtle), as a host saves it. */
    std::string saveState (Instance& instance);

    /** Restores a state made by saveState into the instance. */
    void restoreState (Instance& instance, const std::string& turtle);

private:
    LilvWorld* world = nullptr;
    const LilvPlugin* plug = nullptr;
    std::string pluginUri;
    UridMap urid;
};

/** How the host passes the maximum block length option: a 4-byte atom:Int
    (what the LV2 headers describe), or 8 bytes typed atom:Int (as Audacity
    3.2 does, with a size_t) or atom:Long. */
enum class BlockLengthOption { int32, int64TypedInt, int64TypedLong };

/** A parameter value the plug-in sent in a patch:Set. */
struct ReceivedParameter
{
    std::string uri;
    float value;
};

/** One instantiated, activated plug-in with stereo audio. */
class Instance
{
public:
    /** The plug-in is told the maximum block length maxBlockSize, or
        `announcedMaxBlock` when one is given (for hosts that pass nonsense).
        Throws std::runtime_error when the plug-in refuses to instantiate. */
    Instance (World& world, double sampleRate, int maxBlockSize, BlockLengthOption blockLength = BlockLengthOption::int32,
              std::optional<int64_t> announcedMaxBlock = {});
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** Queues a patch:Set of the parameter (its ID, as in "<plug-in URI>:ID")
        to the plain value; sent with the next block. */
    void setParameter (const std::string& id, float plainValue);

    /** Queues a patch:Get, sent with the next block: for the property with this
        URI, or for every property when it is empty; about the subject with this
        URI, or with no subject (the plug-in) when that is empty. */
    void requestParameters (const std::string& propertyUri = {}, const std::string& subjectUri = {});

    /** The patch:Set messages the plug-in sent since the last call, in order. */
    std::vector<ReceivedParameter> takeReceivedParameters();

    /** Runs the input (two channels of equal length) through the plug-in in
        blocks of the listed sizes, cycled; returns the two output channels. */
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, const std::vector<int>& blockSizes);

    /** The `enabled` port, as a host's bypass switch sets it; read with the next block. */
    void setEnabled (bool shouldBeEnabled) { enabled = shouldBeEnabled ? 1.0f : 0.0f; }

    /** What the plug-in wrote to its `latency` port in the last block. */
    float reportedLatency() const { return latency; }

    LilvInstance* lilvInstance() const { return instance; }

private:
    void runBlock (const float* left, const float* right, float* outLeft, float* outRight, int numSamples);
    void fillInputSequence();
    void readOutputSequence();

    World& world;
    int maxBlock;
    int64_t maxBlockOption, minBlockOption = 1;
    int32_t narrowMaxBlockOption = 0, narrowMinBlockOption = 1;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;

    std::vector<float> inLeft, inRight, outLeft, outRight, silence;
    std::vector<uint64_t> inputSequence, outputSequence;   // 8-byte aligned atom buffers
    float latency = 0.0f, freeWheeling = 1.0f, enabled = 1.0f;
    std::vector<std::pair<LV2_URID, float>> pendingParameters;
    std::vector<std::pair<std::string, std::string>> pendingRequests;   // property and subject URIs, empty when left out
    std::vector<ReceivedParameter> received;
};

} // namespace vendrel::lv2
