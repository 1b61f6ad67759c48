/*
 * Loads LV2 bundles into a lilv world, reads the plug-in's parameters and presets from their
 * Turtle, and runs one instance of it. Parameter changes are only queued when they are made; the
 * next run writes them as one atom sequence, connects the audio, runs the plug-in and gathers the
 * values it reports. One URID map serves the host, the plug-in and the state calls, so a number
 * means the same URI to all of them. An instance keeps a reference to its world and a plug-in
 * pointer that the world owns, so the world must outlive it.
 */
#include "lv2_host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <cstring>
#include <stdexcept>

namespace lv2host
{

// The C callbacks get this object back through the handle, so it must stay at the same address for
// as long as a plug-in holds the features.
UridMap::UridMap()
{
    mapFeatureData.handle = this;
    mapFeatureData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    unmapFeatureData.handle = this;
    unmapFeatureData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
}

// Gives a known URI its old number and a new one the next: the first URI gets 1, the second 2.
// Zero is never given out, as LV2 keeps it for no URID.
LV2_URID UridMap::map (const std::string& uri)
{
    if (const auto found = urids.find (uri); found != urids.end())
        return found->second;

    uris.push_back (uri);
    return urids[uri] = (LV2_URID) uris.size();
}

// Undoes map by position, so URID 1 reads uris[0]. Zero and numbers not given out yet return null.
const char* UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
World::World (const std::vector<std::string>& bundleFolders)
    : world (lilv_world_new())
{
    for (auto folder : bundleFolders)
    {
        // A bundle's URI has to end in a slash, or the relative URIs in its manifest would resolve
        // against the parent folder.
        if (folder.empty() || folder.back() != '/')
            folder += '/';

        LilvNode* bundle = lilv_new_file_uri (world, nullptr, folder.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
}

World::~World()
{
    lilv_world_free (world);
}

// The result belongs to the world and must not be freed; only the URI node made for the lookup is.
const LilvPlugin* World::plugin() const
{
    LilvNode* uri = lilv_new_uri (world, pluginUri);
    const LilvPlugin* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    return found;
}

namespace
{
    // Owns the URI nodes made for queries and frees them together when it goes out of scope, so
    // that a call can use one inline. It must go before the world does.
    struct Nodes
    {
        explicit Nodes (LilvWorld* w) : world (w) {}
        ~Nodes() { for (auto* n : made) lilv_node_free (n); }

        LilvNode* uri (const char* text) { return made.emplace_back (lilv_new_uri (world, text)); }

        LilvWorld* world;
        std::vector<LilvNode*> made;
    };

    // Returns -1.0e9 when the bundle gives no value, so a missing limit can be told from a real 0.
    float floatOf (LilvWorld* world, const LilvNode* subject, LilvNode* predicate)
    {
        LilvNode* value = lilv_world_get (world, subject, predicate, nullptr);
        const auto result = value != nullptr ? lilv_node_as_float (value) : -1.0e9f;
        lilv_node_free (value);
        return result;
    }
}

// Returns an empty list when the world lacks the plug-in. A parameter without a label keeps an
// empty one.
std::vector<ParameterDescription> describeParameters (World& world)
{
    const LilvPlugin* plugin = world.plugin();

    if (plugin == nullptr)
        return {};

    Nodes nodes (world.world);
    LilvNodes* writable = lilv_plugin_get_value (plugin, nodes.uri (LV2_PATCH__writable));
    std::vector<ParameterDescription> result;

    // The macro pastes its first word into lilv's function names, so it means the collection type
    // here, not the local variable.
    LILV_FOREACH (nodes, i, writable)
    {
        const LilvNode* parameter = lilv_nodes_get (writable, i);
        ParameterDescription description;
        description.uri = lilv_node_as_uri (parameter);

        if (LilvNode* label = lilv_world_get (world.world, parameter, nodes.uri (LILV_NS_RDFS "label"), nullptr))
        {
            description.label = lilv_node_as_string (label);
            lilv_node_free (label);
        }

        description.minimum = floatOf (world.world, parameter, nodes.uri (LV2_CORE__minimum));
        description.maximum = floatOf (world.world, parameter, nodes.uri (LV2_CORE__maximum));
        description.defaultValue = floatOf (world.world, parameter, nodes.uri (LV2_CORE__default));
        result.push_back (description);
    }

    lilv_nodes_free (writable);
    return result;
}

// Presets are keyed by label, so of two with the same label the later one replaces the earlier,
// and those without a label share the empty key.
std::map<std::string, std::string> presetsByLabel (World& world)
{
    const LilvPlugin* plugin = world.plugin();
    std::map<std::string, std::string> result;

    if (plugin == nullptr)
        return result;

    Nodes nodes (world.world);
    LilvNodes* presets = lilv_plugin_get_related (plugin, nodes.uri (LV2_PRESETS__Preset));

    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // The manifest may only point to the file that describes the preset, so that file is
        // loaded before the label is looked up.
        lilv_world_load_resource (world.world, preset);
        LilvNode* label = lilv_world_get (world.world, preset, nodes.uri (LILV_NS_RDFS "label"), nullptr);
        result[label != nullptr ? lilv_node_as_string (label) : ""] = lilv_node_as_uri (preset);
        lilv_node_free (label);
    }

    lilv_nodes_free (presets);
    return result;
}

//==============================================================================
Instance::Instance (World& worldIn, double sampleRate, int maxBlockLengthIn)
    : plugin (worldIn.plugin()),
      world (worldIn),
      maxBlockLength (maxBlockLengthIn)
{
    // Checked before anything else, because instantiation and the port lookups all need the
    // plug-in.
    if (plugin == nullptr)
        throw std::runtime_error ("the bundle holds no plug-in urn:tovu:nimbrel");

    // The URIDs come before the options, whose keys and types are made from them.
    atomFloat = urids.map (LV2_ATOM__Float);
    atomInt = urids.map (LV2_ATOM__Int);
    atomObject = urids.map (LV2_ATOM__Object);
    atomSequence = urids.map (LV2_ATOM__Sequence);
    atomUrid = urids.map (LV2_ATOM__URID);
    atomChunk = urids.map (LV2_ATOM__Chunk);
    patchSet = urids.map (LV2_PATCH__Set);
    patchGet = urids.map (LV2_PATCH__Get);
    patchProperty = urids.map (LV2_PATCH__property);
    patchValue = urids.map (LV2_PATCH__value);
    maxBlockLengthOption = urids.map (LV2_BUF_SIZE__maxBlockLength);
    minBlockLengthOption = urids.map (LV2_BUF_SIZE__minBlockLength);
    sequenceSizeOption = urids.map (LV2_BUF_SIZE__sequenceSize);

    // The options point at members rather than copies, so those must keep their place and value
    // while the plug-in can read them. The all-zero entry ends the list.
    options[0] = { LV2_OPTIONS_INSTANCE, 0, maxBlockLengthOption, sizeof (int32_t), atomInt, &maxBlockLength };
    options[1] = { LV2_OPTIONS_INSTANCE, 0, minBlockLengthOption, sizeof (int32_t), atomInt, &minimumBlockLength };
    options[2] = { LV2_OPTIONS_INSTANCE, 0, sequenceSizeOption, sizeof (int32_t), atomInt, &sequenceSize };
    options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    mapFeature = { LV2_URID__map, &urids.mapFeatureData };
    unmapFeature = { LV2_URID__unmap, &urids.unmapFeatureData };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockLength = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null pointer ends the list, which is also handed to lilv again when state is saved or
    // restored.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockLength, nullptr };

    // Counted in 8-byte words to keep the atoms aligned: 65536 bytes make 8192 elements. The ports
    // are connected to this storage once, below, so neither vector may be resized after that.
    controlIn.resize ((size_t) sequenceSize / sizeof (uint64_t));
    controlOut.resize ((size_t) sequenceSize / sizeof (uint64_t));
    pending.reserve (64);

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
        throw std::runtime_error ("the plug-in could not be instantiated");

    lilv_instance_connect_port (instance, portIndex ("in"), controlIn.data());
    lilv_instance_connect_port (instance, portIndex ("out"), controlOut.data());
    lilv_instance_connect_port (instance, portIndex ("latency"), &latency);
    lilv_instance_connect_port (instance, portIndex ("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port (instance, portIndex ("enabled"), &enabledPort);
    // Only the indices are kept here, since the audio buffers are known only at each run.
    audioInputPorts = { portIndex ("audio_in_1"), portIndex ("audio_in_2") };
    audioOutputPorts = { portIndex ("audio_out_1"), portIndex ("audio_out_2") };
}

Instance::~Instance()
{
    if (instance != nullptr)
        lilv_instance_free (instance);
}

// Looks a port up by its symbol, so the order of the ports in the bundle may change. Throws when
// the symbol is missing.
uint32_t Instance::portIndex (const char* symbol) const
{
    LilvNode* node = lilv_new_string (world.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, node);
    lilv_node_free (node);

    if (port == nullptr)
        throw std::runtime_error (std::string ("the plug-in has no port ") + symbol);

    return lilv_port_get_index (plugin, port);
}

// Events are written in the order of these calls, and LV2 wants their times never to go back, so
// queue frame 0 before frame 64.
void Instance::setParameter (const std::string& id, float value, uint32_t frame)
{
    pending.push_back ({ frame, patchSet, urids.map (parameterUri (id)), value });
}

// A Get names no property and carries no value; the zeros only fill the entry. Answers show up in
// reportedValues after a run.
void Instance::requestValues()
{
    pending.push_back ({ 0, patchGet, 0, 0.0f });
}

// LV2 wants activate before the first run and deactivate after the last one.
void Instance::activate()   { lilv_instance_activate (instance); }
void Instance::deactivate() { lilv_instance_deactivate (instance); }

// Forges the queued messages into the input buffer and empties the queue, so each is sent once.
// With nothing queued it still writes an empty sequence, or the plug-in would read the last run's
// messages again. The head takes 16 bytes and each Set 72.
void Instance::writeControlInput()
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeatureData);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), controlIn.size() * sizeof (uint64_t));

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& message : pending)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, message.frame);
        lv2_atom_forge_object (&forge, &object, 0, message.kind);

        if (message.kind == patchSet)
        {
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, message.property);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, message.value);
        }

        // Closes the object before the next event starts; until then, whatever is forged also
        // counts towards its size.
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();
}

void Instance::readControlOutput()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (controlOut.data());

    // The type is still the chunk that run put there if the plug-in wrote no sequence.
    if (sequence->atom.type != atomSequence)
        return;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != atomObject)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Fills in the pointers of the keys it finds and leaves the others null; the final 0 ends
        // the list of keys.
        lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

        if (property == nullptr || property->type != atomUrid || value == nullptr || value->type != atomFloat)
            continue;

        const std::string uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        const auto prefix = std::string (pluginUri) + ":";

        // Cuts the URI down to the ID: urn:tovu:nimbrel:gain is stored as gain. A later report of
        // the same ID replaces the earlier one.
        if (uri.rfind (prefix, 0) == 0)
            reported[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}

void Instance::run (const float* const* inputs, float* const* outputs, uint32_t numFrames)
{
    writeControlInput();

    // The output port is handed over as an empty chunk of the port's capacity.
    auto* out = reinterpret_cast<LV2_Atom*> (controlOut.data());
    out->type = atomChunk;
    // The capacity leaves out the atom's own 8-byte header: 65536 - 8 = 65528. It is set before
    // each run because the plug-in's sequence overwrites it.
    out->size = (uint32_t) (controlOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

    for (uint32_t ch = 0; ch < (uint32_t) numChannels; ++ch)
    {
        lilv_instance_connect_port (instance, audioInputPorts[ch], const_cast<float*> (inputs[ch]));
        lilv_instance_connect_port (instance, audioOutputPorts[ch], outputs[ch]);
    }

    // The hook encloses the plug-in's run alone; forging the input and reading the output, which
    // may allocate, stay outside.
    if (aroundPluginRun != nullptr)
        aroundPluginRun (true);

    lilv_instance_run (instance, numFrames);

    if (aroundPluginRun != nullptr)
        aroundPluginRun (false);

    readControlOutput();
}

//==============================================================================
namespace
{
    // What the state callbacks get as user data. A null enabled pointer means that port values are
    // left out.
    struct PortValues
    {
        Instance& instance;
        float* enabled;
        LV2_URID atomFloat;
    };
}

// lilv calls back for the port values during this call, so the local struct lives long enough. The
// caller owns the returned state and frees it.
LilvState* Instance::captureState (const std::string& folder, bool withPortValues)
{
    PortValues values { *this, withPortValues ? &enabledPort : nullptr, atomFloat };
    return lilv_state_new_from_instance (
        plugin, instance, &urids.mapFeatureData, nullptr, nullptr, nullptr, folder.c_str(),
        [] (const char* symbol, void* userData, uint32_t* size, uint32_t* type) -> const void*
        {
            auto* v = static_cast<PortValues*> (userData);

            // A null answer leaves the port out of the state, so enabled is the only one that can
            // be saved.
            if (v->enabled == nullptr || std::strcmp (symbol, "enabled") != 0)
                return nullptr;

            *size = sizeof (float);
            *type = v->atomFloat;
            return v->enabled;
        },
        &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

void Instance::writeState (LilvState& state, const std::string& uri, const std::string& folder, const std::string& fileName)
{
    if (lilv_state_save (world.world, &urids.mapFeatureData, &urids.unmapFeatureData, &state,
                         uri.empty() ? nullptr : uri.c_str(), folder.c_str(), fileName.c_str()) != 0)
        throw std::runtime_error ("lilv could not write " + folder + "/" + fileName);
}

// Returns null, with nothing written, when lilv gives no state. Otherwise the caller owns the
// result.
LilvState* Instance::saveState (const std::string& folder)
{
    LilvState* state = captureState (folder);

    if (state != nullptr)
        writeState (*state, {}, folder, "state.ttl");

    return state;
}

// Only reads the file; the plug-in changes when the result is passed to restoreState.
LilvState* Instance::loadState (const std::string& stateFile)
{
    return lilv_state_new_from_file (world.world, &urids.mapFeatureData, nullptr, stateFile.c_str());
}

LilvState* Instance::loadPreset (const std::string& presetUri)
{
    LilvNode* preset = lilv_new_uri (world.world, presetUri.c_str());
    // The state is built from what the world has loaded, so the preset's own file has to be read
    // first.
    lilv_world_load_resource (world.world, preset);
    LilvState* state = lilv_state_new_from_world (world.world, &urids.mapFeatureData, preset);
    lilv_node_free (preset);
    return state;
}

// The enabled value goes straight into the float its port is connected to, so the plug-in sees it
// at the next run. A state without that value leaves the port as it was.
void Instance::restoreState (const LilvState& state)
{
    PortValues values { *this, &enabledPort, atomFloat };
    lilv_state_restore (&state, instance,
        [] (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
        {
            auto* v = static_cast<PortValues*> (userData);

            // Type and size are both checked before the copy, so a value stored as anything but a
            // 4-byte float is ignored.
            if (std::strcmp (symbol, "enabled") == 0 && type == v->atomFloat && size == sizeof (float))
                std::memcpy (v->enabled, value, sizeof (float));
        },
        &values, 0, features.data());
}

} // namespace lv2host
