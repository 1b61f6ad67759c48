#pragma once

// An LV2 host for the tests and the LV2 preset maker, on Debian's lilv: the bundle found as hosts find
// it (lilv's world, from the bundle's Turtle), one instance made with the
// features a host gives (URID map, options with the block lengths, bounded
// block length), its parameters set as hosts set them (patch:Set messages on
// the control input, at a frame of the run), its answers read from its
// control output, and its state saved and restored through lilv.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host
{

constexpr const char* pluginUri = "urn:tovu:nimbrel";

// URIs to URIDs and back, for the host and the plug-in alike.
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};

private:
    std::vector<std::string> uris;   // URID n is uris[n - 1]
    std::map<std::string, LV2_URID> urids;
};

// lilv's world with the given bundles (folders) loaded, and nothing else.
class World
{
public:
    explicit World (const std::vector<std::string>& bundleFolders);
    ~World();

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    // The plug-in of pluginUri, or null when the bundles do not hold it.
    const LilvPlugin* plugin() const;

    LilvWorld* world = nullptr;
};

// A parameter as the bundle describes it (lv2:Parameter, patch:writable).
struct ParameterDescription
{
    std::string uri, label;
    float minimum = 0, maximum = 0, defaultValue = 0;
};

std::vector<ParameterDescription> describeParameters (World& world);

// The labels of the presets the world holds for the plug-in, with their URIs.
std::map<std::string, std::string> presetsByLabel (World& world);

class Instance
{
public:
    static constexpr int numChannels = 2;

    Instance (World& world, double sampleRate, int maxBlockLength);
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // The parameter's URI from its ID: urn:tovu:nimbrel:<id>.
    static std::string parameterUri (const std::string& id) { return std::string (pluginUri) + ":" + id; }

    // A patch:Set for the next run, at the given frame of it.
    void setParameter (const std::string& id, float value, uint32_t frame = 0);
    // A patch:Get for the next run.
    void requestValues();
    // The lv2:enabled port: false bypasses the plug-in.
    void setEnabled (bool enabled) { enabledPort = enabled ? 1.0f : 0.0f; }

    void activate();
    void deactivate();

    // One run of numFrames, inputs and outputs apart; the messages queued
    // since the last run go in its control input.
    void run (const float* const* inputs, float* const* outputs, uint32_t numFrames);

    // The last value the plug-in reported for each parameter ID on its
    // control output (patch:Set), since the instance was made.
    const std::map<std::string, float>& reportedValues() const { return reported; }
    void forgetReportedValues() { reported.clear(); }
    float latencyPort() const { return latency; }

    // The plug-in's state through lilv, as jalv and Ardour save it.
    // The plug-in's state now, its files (none) kept in folder; with the
    // enabled port's value, as a host saves a state, or without, as a preset.
    LilvState* captureState (const std::string& folder, bool withPortValues = true);
    // Writes <folder>/<fileName> and names it in the folder's manifest.ttl,
    // as the state of uri (lilv makes one up when it is empty).
    void writeState (LilvState& state, const std::string& uri, const std::string& folder, const std::string& fileName);
    // Both, as a host saves a state folder: <folder>/state.ttl.
    LilvState* saveState (const std::string& folder);
    LilvState* loadState (const std::string& stateFile);
    LilvState* loadPreset (const std::string& presetUri);
    void restoreState (const LilvState& state);

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    // Called just before (true) and after (false) the plug-in's own run, for
    // a test that watches what the plug-in alone does in it.
    void (*aroundPluginRun) (bool entering) = nullptr;

private:
    World& world;
    UridMap urids;
    LV2_URID atomFloat, atomObject, atomSequence, atomUrid, atomInt, atomChunk, patchSet, patchGet, patchProperty,
             patchValue, maxBlockLengthOption, minBlockLengthOption, sequenceSizeOption;
    int32_t maxBlockLength, minimumBlockLength = 1, sequenceSize = 1 << 16;
    std::array<uint32_t, numChannels> audioInputPorts {}, audioOutputPorts {};
    std::array<LV2_Options_Option, 4> options {};
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedBlockLength;
    std::array<const LV2_Feature*, 5> features {};

    struct Message
    {
        uint32_t frame;
        LV2_URID kind, property;   // patch:Set or patch:Get; the parameter's URID for a Set
        float value;
    };

    std::vector<uint64_t> controlIn, controlOut;   // the control ports' atom sequences, 8-byte aligned
    std::vector<Message> pending;                  // the messages for the next run
    float latency = -1, freeWheeling = 0, enabledPort = 1;
    std::map<std::string, float> reported;

    uint32_t portIndex (const char* symbol) const;
    void writeControlInput();
    void readControlOutput();
};

} // namespace lv2host
