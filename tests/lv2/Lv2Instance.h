/*
 * Instantiates an LV2 plug-in from a bundle directory through lilv and drives it as a host would,
 * so tests can call its state interface and run audio blocks directly. Lv2Bundle loads the bundle
 * into a lilv world and finds its plug-in. Each Lv2Instance borrows that bundle, builds its own
 * URID table, options and feature list, connects every port to buffers it owns, and activates.
 * restore and savedStateString reach the state extension through retrieve and store callbacks that
 * see one property only, while process copies planar stereo audio into the ports, forges an input
 * event sequence and runs one block. The bundle must outlive every instance made from it.
 */
#pragma once

// The built LV2 bundle instantiated in this process through lilv, as an LV2 host does,
// with no JUCE on the host's side: for the state tests and the state fuzzer, which hand
// the plug-in's state interface values no real session would hold.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellotrax::test
{
/** The URIs a host maps to numbers for the plug-in. */
class Lv2UridTable
{
public:
    Lv2UridTable()
    {
        // The handle is this object, so the table must not move once the plug-in holds the map;
        // Lv2Instance keeps it as a member of a non-copyable class.
        map.handle = this;
        // A captureless lambda converts to the plain function pointer that LV2_URID_Map expects,
        // and forwards to idFor through the handle.
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2UridTable*> (h)->idFor (uri); };
    }

    // Numbers start at 1 and follow first use; a URI seen before keeps its number.
    LV2_URID idFor (const std::string& uri)
    {
        // size() is read before the insertion, so a new URI gets the next number; if the URI is
        // already present, emplace inserts nothing and its existing number is returned. Example:
        // "a" gets 1, "b" gets 2, "a" again gives 1.
        return ids.emplace (uri, (LV2_URID) (ids.size() + 1)).first->second;
    }

    LV2_URID_Map map {};

private:
    std::map<std::string, LV2_URID> ids;
};

/** One bundle's plug-in, found by lilv; instances of it share this. */
class Lv2Bundle
{
public:
    // The world is freed by lilv_world_free when the bundle is destroyed. plugin stays null if no
    // loaded plug-in lives in this directory.
    explicit Lv2Bundle (std::string bundleDir) : world (lilv_world_new(), lilv_world_free)
    {
        // With the trailing slash added, the directory matches the bundle URIs lilv reports, and a
        // sibling whose name merely starts with the same text does not match.
        if (bundleDir.back() != '/')
            bundleDir += '/';
        LilvNode* uri = lilv_new_file_uri (world.get(), nullptr, bundleDir.c_str());
        lilv_world_load_bundle (world.get(), uri);
        lilv_node_free (uri);

        const LilvPlugins* all = lilv_world_get_all_plugins (world.get());
        // Every plug-in whose bundle URI contains the directory path is checked; if several match,
        // the last one checked is kept.
        LILV_FOREACH (plugins, it, all)
            if (std::string (lilv_node_as_string (lilv_plugin_get_bundle_uri (lilv_plugins_get (all, it)))).find (bundleDir) != std::string::npos)
                plugin = lilv_plugins_get (all, it);
    }

    // Requires a found plug-in; with plugin null, lilv is handed a null pointer.
    std::string pluginUri() const { return lilv_node_as_uri (lilv_plugin_get_uri (plugin)); }

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    const LilvPlugin* plugin = nullptr;
};

/** An instance with stereo audio ports of a given block length, activated. */
class Lv2Instance
{
public:
    // The options, features and port buffers all point into this object's own members, which is
    // why copying is deleted below.
    Lv2Instance (const Lv2Bundle& bundleIn, double sampleRate, int32_t maxBlockLengthIn)
        : bundle (bundleIn), maxBlockLength (maxBlockLengthIn)
    {
        // The two block-length options point at minBlockLength (1) and maxBlockLength, so the
        // plug-in reads their values from these members.
        for (const auto& [key, value] : { std::pair { LV2_BUF_SIZE__minBlockLength, &minBlockLength },
                                          std::pair { LV2_BUF_SIZE__maxBlockLength, &maxBlockLength } })
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.idFor (key), sizeof (int32_t), urids.idFor (LV2_ATOM__Int), value });
        // An all-zero option ends the options array.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        // options is complete before its data() is taken; pushing to it afterwards could
        // reallocate it and leave the feature pointing at freed memory.
        features = { { LV2_URID__map, &urids.map }, { LV2_OPTIONS__options, options.data() }, { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            featureList.push_back (&f);
        // The feature list handed to lilv must end in a null pointer.
        featureList.push_back (nullptr);

        // On a missing plug-in or a failed instantiation, instance stays null: valid() then
        // reports false and the destructor does nothing.
        if (bundle.plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate (bundle.plugin, sampleRate, featureList.data());
        if (instance == nullptr)
            return;
        // Ports are connected before activation, so no block can run with an unconnected port.
        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Lv2Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    // The tests need two audio inputs, two audio outputs and at least one atom input, which
    // process writes events into.
    bool valid() const { return instance != nullptr && audioIn.size() == 2 && audioOut.size() == 2 && ! eventsIn.empty(); }

    /** Restores a state of one property, as a host's state:retrieve hands it over (strings with their NUL). */
    LV2_State_Status restore (const std::string& property, const std::string& typeUri, const std::string& value)
    {
        // Lives on this stack frame only for the restore call, so the plug-in must copy whatever
        // it keeps from the value it retrieves.
        struct Stored
        {
            LV2_URID key, type;
            const std::string& value;
        } stored { urids.idFor (bundle.pluginUri() + ":" + property), urids.idFor (typeUri), value };

        const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& s = *static_cast<const Stored*> (h);
            // Any key other than the one property reads as absent, so the plug-in sees a state
            // holding just this value.
            if (key != s.key)
                return nullptr;
            *size = s.value.size();
            *type = s.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s.value.data();
        };
        // flags 0 and this instance's feature list are handed to the plug-in's restore; its status
        // is returned unchanged.
        return stateInterface()->restore (lilv_instance_get_handle (instance), retrieve, &stored, 0, featureList.data());
    }

    /** Restores a StateString as lilv hands it over: the text and its terminating NUL. */
    LV2_State_Status restoreStateString (const std::string& text)
    {
        // The value handed over is the text plus one NUL, so its size is one more than the text's
        // length.
        return restore ("StateString", LV2_ATOM__String, text + '\0');
    }

    /** The StateString the plug-in stores now, without its NUL. */
    std::string savedStateString()
    {
        struct Saved
        {
            LV2_URID key;
            std::string text;
        } saved { urids.idFor (bundle.pluginUri() + ":StateString"), {} };

        // Only the StateString key is captured; every other stored property is accepted and
        // dropped.
        const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) -> LV2_State_Status
        {
            auto& s = *static_cast<Saved*> (h);
            if (key == s.key)
                s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        stateInterface()->save (lilv_instance_get_handle (instance), store, &saved, 0, featureList.data());
        // Empty if the plug-in stored no StateString.
        return saved.text;
    }

    /** Runs one block of up to the block length; the audio is two channels one after the other. */
    std::vector<float> process (const std::vector<float>& input)
    {
        return process (input, [] (LV2_Atom_Forge&) {});
    }

    /** The same, with input events that `writeEvents` forges into the sequence it is given. */
    template <typename WriteEvents>
    std::vector<float> process (const std::vector<float>& input, WriteEvents&& writeEvents)
    {
        // Frames are half the input's size, capped at the block length. Example: 1200 floats is
        // 600 frames each; with a 512 maximum, n is 512, left is read from input[0..511] and right
        // from input[600..1111]. An odd trailing float is ignored.
        const auto n = (uint32_t) std::min (input.size() / 2, (size_t) maxBlockLength);
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (input.data() + c * (input.size() / 2), n, audioIn[c].data());

        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.map);
        // The forge writes into eventsIn's 8192 bytes; eventsIn is uint64_t so the sequence starts
        // 8-byte aligned.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), atomCapacity);
        LV2_Atom_Forge_Frame frame;
        // Unit 0 gives the sequence's events frame timestamps.
        lv2_atom_forge_sequence_head (&forge, &frame, 0);
        writeEvents (forge);
        // Popping the frame writes the finished sequence's size into its header.
        lv2_atom_forge_pop (&forge, &frame);
        if (! eventsOut.empty())
            *reinterpret_cast<LV2_Atom*> (eventsOut.data()) = { (uint32_t) (atomCapacity - sizeof (LV2_Atom)), urids.idFor (LV2_ATOM__Chunk) };

        lilv_instance_run (instance, n);

        // Planar again: n left samples, then n right samples.
        std::vector<float> output (2 * (size_t) n);
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (audioOut[c].data(), n, output.data() + c * n);
        return output;
    }

    LV2_URID uridOf (const std::string& uri) { return urids.idFor (uri); }

    /** Sets a control port's value, for the next block. */
    void setControl (uint32_t index, float value) { controls.at (index) = value; }

private:
    const LV2_State_Interface* stateInterface() const
    {
        // Null if the plug-in offers no state interface; restore and savedStateString call through
        // it without checking.
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    void connectPorts()
    {
        LilvWorld* w = bundle.world.get();
        // Each node is freed by lilv_node_free when it goes out of scope.
        const auto node = [&] (const char* uri) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (w, uri), lilv_node_free); };
        const auto audio = node (LV2_CORE__AudioPort), atom = node (LV2_ATOM__AtomPort), input = node (LV2_CORE__InputPort);

        const uint32_t count = lilv_plugin_get_num_ports (bundle.plugin);
        // controls is sized once, before any address is taken from it, so the pointers handed to
        // control ports stay valid.
        controls.resize (count);
        std::vector<float> defaults (count);
        // Only defaults are requested; the NaN test below maps any port without a default to 0.
        lilv_plugin_get_port_ranges_float (bundle.plugin, nullptr, nullptr, defaults.data());

        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (bundle.plugin, i);
            // Port direction picks between the input and output buffer lists below.
            const bool isInput = lilv_port_is_a (bundle.plugin, port, input.get());
            void* buffer = nullptr;
            if (lilv_port_is_a (bundle.plugin, port, audio.get()))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                // Growing the outer vector moves the inner vectors, which keeps each one's data
                // buffer, so the pointers already connected stay valid. Audio buffers follow port
                // index order within each direction.
                buffers.emplace_back ((size_t) maxBlockLength, 0.0f);
                buffer = buffers.back().data();
            }
            else if (lilv_port_is_a (bundle.plugin, port, atom.get()))
            {
                auto& sequence = isInput ? eventsIn : eventsOut;
                // 8192 bytes as 1024 zeroed 64-bit words.
                sequence.assign (atomCapacity / sizeof (uint64_t), 0);
                buffer = sequence.data();
            }
            else
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                buffer = &controls[i];
            }
            lilv_instance_connect_port (instance, i, buffer);
        }
    }

    // Bytes in each event buffer, input and output alike.
    static constexpr size_t atomCapacity = 8192;

    const Lv2Bundle& bundle;
    Lv2UridTable urids;
    int32_t minBlockLength = 1, maxBlockLength;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint64_t> eventsIn, eventsOut;
    std::vector<float> controls;
};
} // namespace vellotrax::test
