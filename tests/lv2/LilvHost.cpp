// A minimal LV2 host on lilv, the reference host library, with no JUCE in it: it loads
// a bundle as the LV2 specification says and renders raw audio through the plug-in.
//
//   vellotrax-lilv-host --bundle DIR --list-parameters
//   vellotrax-lilv-host --bundle DIR --rate HZ --block N --tempo BPM --in FILE --out FILE
//                       [--set BLOCK:NAME=VALUE]... [--save-state FILE] [--restore-state FILE]
//                       [--without FEATURE-OR-OPTION-URI] [--position-every-block]
//
// The transport (playing, at the tempo) goes to the control port in the first block, as
// LV2 hosts send it when it changes, or with --position-every-block in every block.
// Audio files are raw native floats, two channels one after the other. Parameters are
// set with patch:Set messages on the control port at the start of the given block; NAME
// is the end of the parameter's URI. The saved state is lilv's text of the plug-in state.
// Prints "latency N" from the latency port after rendering. Exit code 2: the plug-in
// cannot be used with the features given.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Failure carries the exit code next to the message, so main can return 2 when the plug-in refuses
// to instantiate and 1 for every other error raised through fail.
struct Failure : std::runtime_error
{
    Failure (const std::string& what, int codeIn) : std::runtime_error (what), code (codeIn) {}
    int code;
};

// Always throws, so callers use it where a function would otherwise need a return value; the code
// defaults to 1 for ordinary errors.
[[noreturn]] void fail (const std::string& what, int code = 1) { throw Failure (what, code); }

//==============================================================================
class UridTable
{
public:
    UridTable()
    {
        // The handles point back at this table, so it must stay at one address while a plug-in
        // holds map or unmap. The lambdas capture nothing, so they convert to the plain C function
        // pointers the LV2 structs hold.
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*> (h)->idFor (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridTable*> (h)->uriFor (id); };
    }

    LV2_URID idFor (const char* uri)
    {
        // emplace inserts only an unseen URI, whose id is the count of URIs so far plus one. So
        // ids start at 1 and 0 is never given out: the first URI gets 1, the second gets 2, and
        // asking for the first again returns 1.
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        // uris keeps pointers to the map's own keys, which stay put when later entries are
        // inserted. So uriFor can hand back c_str() without copying.
        if (added)
            uris.push_back (&it->first);
        return it->second;
    }

    // id N sits at index N-1. An id of 0, or one above the count, yields nullptr.
    const char* uriFor (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr; }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<const std::string*> uris;
};

//==============================================================================
struct Settings
{
    std::string bundle, inPath, outPath, saveStatePath, restoreStatePath;
    double rate = 48000.0;
    int32_t block = 512;
    float tempo = 120.0f;
    bool listParameters = false, positionEveryBlock = false;
    std::set<std::string> withheldFeatures;
    // A multimap, so several --set options can name the same block. writeEvents sends them all, in
    // the order they were given.
    std::multimap<int, std::pair<std::string, float>> changes; // block index -> (name, value)
};

Settings parse (int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        // These two flags take no value, so they must skip the check below, which consumes the
        // next argument.
        if (option == "--list-parameters" || option == "--position-every-block")
        {
            (option == "--list-parameters" ? s.listParameters : s.positionEveryBlock) = true;
            continue;
        }
        // Every other option, an unknown one included, takes the next argument as its value before
        // it is matched.
        if (i + 1 >= argc)
            fail ("missing value after " + option);
        const std::string value = argv[++i];
        // stod, stoi and stof throw on text that is not a number. main's second handler reports
        // that and returns 1.
        if (option == "--bundle") s.bundle = value;
        else if (option == "--rate") s.rate = std::stod (value);
        else if (option == "--block") s.block = std::stoi (value);
        else if (option == "--tempo") s.tempo = std::stof (value);
        else if (option == "--in") s.inPath = value;
        else if (option == "--out") s.outPath = value;
        else if (option == "--save-state") s.saveStatePath = value;
        else if (option == "--restore-state") s.restoreStatePath = value;
        else if (option == "--without") s.withheldFeatures.insert (value);
        else if (option == "--set")
        {
            // Uses the first ':' and the first '='. For "3:gain=0.5" the colon is at 1 and the
            // equals sign at 6, giving block 3, name "gain" and value 0.5. A '=' before the ':' is
            // rejected.
            const auto colon = value.find (':'), equals = value.find ('=');
            if (colon == std::string::npos || equals == std::string::npos || equals < colon)
                fail ("--set wants BLOCK:NAME=VALUE, not " + value);
            s.changes.emplace (std::stoi (value.substr (0, colon)),
                               std::make_pair (value.substr (colon + 1, equals - colon - 1), std::stof (value.substr (equals + 1))));
        }
        else
            fail ("unknown option " + option);
    }
    // Only the bundle is checked here. An empty --in or --out path fails later, when that file is
    // opened.
    if (s.bundle.empty())
        fail ("--bundle is needed");
    return s;
}

std::vector<float> readFloats (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        fail ("cannot read " + path);
    // Reads the whole file into memory before converting it.
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // Whole floats only: a 10-byte file gives 2 samples and its last 2 bytes are dropped. An empty
    // file gives an empty vector.
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

void writeBytes (const std::string& path, const void* data, size_t size)
{
    std::ofstream out (path, std::ios::binary);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
    // The stream state is checked after the write, so this catches both a file that could not be
    // opened and a write that failed.
    if (! out)
        fail ("cannot write " + path);
}

//==============================================================================
class World
{
public:
    explicit World (const std::string& bundlePath) : world (lilv_world_new())
    {
        auto dir = bundlePath;
        // bundle is never empty here, because parse rejects that. The trailing slash makes the
        // file URI name a directory, and keeps the match below from accepting a sibling directory
        // whose name starts with the same text.
        if (dir.back() != '/')
            dir += '/';
        LilvNode* uri = lilv_new_file_uri (world, nullptr, dir.c_str());
        lilv_world_load_bundle (world, uri);
        lilv_node_free (uri);

        const LilvPlugins* all = lilv_world_get_all_plugins (world);
        LILV_FOREACH (plugins, it, all)
        {
            const LilvPlugin* candidate = lilv_plugins_get (all, it);
            // The bundle URI is a file URI, so the plain path is matched as a substring of it. If
            // several plug-ins match, the last one iterated wins.
            if (std::string (lilv_node_as_string (lilv_plugin_get_bundle_uri (candidate))).find (dir) != std::string::npos)
                plugin = candidate;
        }
        if (plugin == nullptr)
            fail ("no plug-in in " + bundlePath);
    }

    ~World() { lilv_world_free (world); }

    // The caller owns the returned node and must free it with lilv_node_free.
    LilvNode* node (const char* uri) { return lilv_new_uri (world, uri); }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
};

/** Each patch:writable parameter as a host reads it: URI, label, minimum, maximum, default. */
void listParameters (World& w)
{
    // Wraps each node so that it is freed when this function returns, on every path.
    const auto uri = [&] (const char* u) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (w.node (u), lilv_node_free); };
    const auto writable = uri (LV2_PATCH__writable), label = uri (LILV_NS_RDFS "label"), minimum = uri (LV2_CORE__minimum),
               maximum = uri (LV2_CORE__maximum), defaultValue = uri (LV2_CORE__default);

    LilvNodes* parameters = lilv_plugin_get_value (w.plugin, writable.get());
    LILV_FOREACH (nodes, it, parameters)
    {
        const LilvNode* p = lilv_nodes_get (parameters, it);
        const auto text = [&] (const LilvNode* predicate)
        {
            LilvNode* value = lilv_world_get (w.world, p, predicate, nullptr);
            // A missing property prints as "?", so each line always has five fields.
            const std::string result = value != nullptr ? lilv_node_as_string (value) : "?";
            lilv_node_free (value);
            return result;
        };
        std::cout << lilv_node_as_uri (p) << ' ' << text (label.get()) << ' ' << text (minimum.get()) << ' '
                  << text (maximum.get()) << ' ' << text (defaultValue.get()) << '\n';
    }
    lilv_nodes_free (parameters);
}

//==============================================================================
/** The features this host can give, and the list of those the plug-in requires. */
class Features
{
public:
    Features (World& w, UridTable& urids, int32_t maxBlock, const std::set<std::string>& withheld)
        : blockLength (maxBlock)
    {
        // Each block-length option is announced unless withheld. Its value points at a member of
        // this object, so Features must outlive the instance that reads these options.
        for (const auto& [key, value] : { std::pair { LV2_BUF_SIZE__minBlockLength, &minBlockLength },
                                          std::pair { LV2_BUF_SIZE__maxBlockLength, &blockLength } })
            if (withheld.count (key) == 0)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.idFor (key), sizeof (int32_t), urids.idFor (LV2_ATOM__Int), value });
        // The all-zero entry ends the options array.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        // options.data() is taken only after the list is complete and is never changed afterwards,
        // so it stays valid. boundedBlockLength is a flag feature and carries no data.
        const std::vector<LV2_Feature> offered { { LV2_URID__map, &urids.map },
                                                 { LV2_URID__unmap, &urids.unmap },
                                                 { LV2_OPTIONS__options, options.data() },
                                                 { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

        // Exactly what the plug-in requires. A withheld feature is only reported: the
        // plug-in is still instantiated, as a careless host would, to see it refuse.
        LilvNodes* required = lilv_plugin_get_required_features (w.plugin);
        LILV_FOREACH (nodes, it, required)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (required, it));
            const auto f = std::find_if (offered.begin(), offered.end(), [&] (const LV2_Feature& o) { return uri == o.URI; });
            if (f != offered.end() && withheld.count (uri) == 0)
                given.push_back (*f);
            else
                std::cerr << "this host does not provide the required feature " << uri << '\n';
        }
        lilv_nodes_free (required);

        // The pointers are taken only after given is complete, because a later push_back could
        // reallocate given and leave earlier addresses dangling.
        for (auto& f : given)
            pointers.push_back (&f);
        // The null entry ends the feature list.
        pointers.push_back (nullptr);
    }

    const LV2_Feature* const* list() const { return pointers.data(); }

private:
    int32_t minBlockLength = 1, blockLength;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> given;
    std::vector<const LV2_Feature*> pointers;
};

//==============================================================================
class Renderer
{
public:
    Renderer (World& wIn, UridTable& urids, const Settings& settings, const Features& features, size_t longestBlockIn)
        : w (wIn), s (settings), longestBlock (longestBlockIn)
    {
        // Only the features in features.list() are passed. A plug-in that gets null back here ends
        // the run with exit code 2.
        instance = lilv_plugin_instantiate (w.plugin, s.rate, features.list());
        if (instance == nullptr)
            fail ("the plug-in refused to instantiate", 2);

        lv2_atom_forge_init (&forge, &urids.map);
        // The URIDs needed in every block are mapped once here, so the render loop does not search
        // the table for them.
        ids = { urids.idFor (LV2_ATOM__Chunk), urids.idFor (LV2_PATCH__Set),
                urids.idFor (LV2_PATCH__property), urids.idFor (LV2_PATCH__value), urids.idFor (LV2_TIME__Position),
                urids.idFor (LV2_TIME__beatsPerMinute), urids.idFor (LV2_TIME__speed) };
        // Every name used by a --set is mapped now, so the at() call in writeEvents always finds
        // it.
        for (const auto& change : s.changes)
            parameterIds.emplace (change.second.first, urids.idFor (parameterUri (change.second.first).c_str()));

        // Must follow instantiation, since each port is connected on the instance.
        connectPorts();
    }

    ~Renderer() { lilv_instance_free (instance); }

    void restore (const std::string& path, UridTable& urids, const Features& features)
    {
        std::ifstream in (path);
        const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        LilvState* state = lilv_state_new_from_string (w.world, &urids.map, text.c_str());
        if (state == nullptr)
            fail ("no LV2 state in " + path);
        // Applied to the running instance with the same features. run calls this before render, so
        // the restored state shapes the audio.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.list());
        lilv_state_free (state);
    }

    void save (const std::string& path, UridTable& urids, const Features& features)
    {
        LilvState* state = lilv_state_new_from_instance (w.plugin, instance, &urids.map, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, 0, features.list());
        if (state == nullptr)
            fail ("the plug-in gave no state");
        // The result is allocated by lilv and released with lilv_free once it has been written
        // out.
        char* text = lilv_state_to_string (w.world, &urids.map, &urids.unmap, state, "urn:vellotrax-test:state", nullptr);
        writeBytes (path, text, std::strlen (text));
        lilv_free (text);
        lilv_state_free (state);
    }

    std::vector<float> render (const std::vector<float>& input)
    {
        // The input holds all of channel 0, then all of channel 1, so length is the number of
        // frames per channel. A stray last float of an odd-sized input is ignored.
        const size_t length = input.size() / 2;
        std::vector<float> output (input.size());
        lilv_instance_activate (instance);
        int blockIndex = 0;
        // With 1000 frames and a block of 512, block 0 runs 512 frames and block 1 runs 488.
        // blockIndex is the key that --set changes are looked up by.
        for (size_t start = 0; start < length; start += (size_t) s.block, ++blockIndex)
        {
            const auto n = (uint32_t) std::min (length - start, (size_t) s.block);
            for (int c = 0; c < 2; ++c)
                std::copy_n (input.data() + (size_t) c * length + start, n, audioIn[(size_t) c].data());
            writeEvents (blockIndex);
            // Output events from the previous run are discarded before the next one.
            resetOutputSequence();
            lilv_instance_run (instance, n);
            for (int c = 0; c < 2; ++c)
                std::copy_n (audioOut[(size_t) c].data(), n, output.data() + (size_t) c * length + start);
        }
        // activate and deactivate wrap all the run calls exactly once.
        lilv_instance_deactivate (instance);
        return output;
    }

    // Stays -1 when the plug-in has no latency port, because nothing is connected to it then.
    float latency() const { return latencyValue; }

private:
    std::string parameterUri (const std::string& name) const
    {
        // A plug-in URI "urn:x" and the name "gain" give "urn:x:gain".
        return std::string (lilv_node_as_uri (lilv_plugin_get_uri (w.plugin))) + ":" + name;
    }

    void connectPorts()
    {
        const auto uri = [&] (const char* u) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (w.node (u), lilv_node_free); };
        const auto audio = uri (LV2_CORE__AudioPort), control = uri (LV2_CORE__ControlPort), atom = uri (LV2_ATOM__AtomPort),
                   input = uri (LV2_CORE__InputPort);
        const bool hasLatencyPort = lilv_plugin_has_latency (w.plugin);
        // The index is used only when hasLatencyPort is true. The 0 is never compared against
        // otherwise.
        const uint32_t latencyPort = hasLatencyPort ? lilv_plugin_get_latency_port_index (w.plugin) : 0;

        const uint32_t count = lilv_plugin_get_num_ports (w.plugin);
        controlValues.resize (count);
        std::vector<float> defaults (count);
        // lilv fills in a default value for each port index. Only the entries for control ports
        // are read below.
        lilv_plugin_get_port_ranges_float (w.plugin, nullptr, nullptr, defaults.data());

        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
            const bool isInput = lilv_port_is_a (w.plugin, port, input.get());
            void* buffer = nullptr;
            if (lilv_port_is_a (w.plugin, port, audio.get()))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                // Audio buffers are added in port order, so the first audio input is channel 0.
                // Growing the outer vector moves the inner vectors without moving their data, so
                // buffers connected earlier keep their addresses.
                buffers.emplace_back (longestBlock, 0.0f);
                buffer = buffers.back().data();
            }
            else if (lilv_port_is_a (w.plugin, port, atom.get()))
            {
                auto& sequence = isInput ? eventsIn : eventsOut;
                // Stored as uint64_t so that the atom buffer is 8-byte aligned. It holds 65536
                // bytes as 8192 elements.
                sequence.assign (atomCapacity / sizeof (uint64_t), 0);
                buffer = sequence.data();
            }
            else if (lilv_port_is_a (w.plugin, port, control.get()))
            {
                // The self-comparison is false only for NaN, so a port whose default is NaN starts
                // at 0.
                controlValues[i] = defaults[i] == defaults[i] ? defaults[i] : 0.0f;
                // The latency output is wired to latencyValue, so the plug-in's report can be read
                // after rendering.
                buffer = hasLatencyPort && i == latencyPort ? &latencyValue : &controlValues[i];
            }
            else
                fail ("port " + std::to_string (i) + " is of a kind this host does not know");
            lilv_instance_connect_port (instance, i, buffer);
        }
        // Checked only after every port has been connected: exactly two audio inputs, exactly two
        // audio outputs, and at least one atom input.
        if (audioIn.size() != 2 || audioOut.size() != 2 || eventsIn.empty())
            fail ("expected two audio inputs, two outputs and a control port");
    }

    /** The host's transport, when it is sent, and the parameter changes of this block. */
    void writeEvents (int blockIndex)
    {
        // The forge rewrites the input sequence from its start every block, so it holds only this
        // block's events.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        LV2_Atom_Forge_Frame object;
        if (blockIndex == 0 || s.positionEveryBlock)
        {
            // Frame time 0 puts each event at the start of the block.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, ids.position);
            lv2_atom_forge_key (&forge, ids.beatsPerMinute);
            lv2_atom_forge_float (&forge, s.tempo);
            lv2_atom_forge_key (&forge, ids.speed);
            // A speed of 1 tells the plug-in that the transport is playing.
            lv2_atom_forge_float (&forge, 1.0f);
            lv2_atom_forge_pop (&forge, &object);
        }

        const auto [first, last] = s.changes.equal_range (blockIndex);
        for (auto it = first; it != last; ++it)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, ids.set);
            lv2_atom_forge_key (&forge, ids.property);
            lv2_atom_forge_urid (&forge, parameterIds.at (it->second.first));
            lv2_atom_forge_key (&forge, ids.value);
            lv2_atom_forge_float (&forge, it->second.second);
            lv2_atom_forge_pop (&forge, &object);
        }
        // Closing the outer frame sets the sequence's final size.
        lv2_atom_forge_pop (&forge, &sequence);
    }

    /** An output sequence port starts each cycle as an empty chunk of its whole capacity. */
    void resetOutputSequence()
    {
        if (eventsOut.empty())
            return;
        // The chunk's size, 65536 minus the 8-byte atom header, tells the plug-in how much room it
        // may write into.
        auto* atom = reinterpret_cast<LV2_Atom*> (eventsOut.data());
        atom->type = ids.chunk;
        atom->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
    }

    static constexpr size_t atomCapacity = 65536;

    World& w;
    // Held by reference, so the Settings must outlive the renderer, as they do in run.
    const Settings& s;
    const size_t longestBlock;
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge {};
    struct
    {
        LV2_URID chunk, set, property, value, position, beatsPerMinute, speed;
    } ids {};
    std::map<std::string, LV2_URID> parameterIds;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint64_t> eventsIn, eventsOut;
    std::vector<float> controlValues;
    float latencyValue = -1.0f;
};

int run (int argc, char** argv)
{
    const auto settings = parse (argc, argv);
    World world (settings.bundle);
    if (settings.listParameters)
    {
        listParameters (world);
        return 0;
    }

    UridTable urids;
    const Features features (world, urids, settings.block, settings.withheldFeatures);
    const auto input = readFloats (settings.inPath);
    // Audio buffers as long as the blocks this host runs, however long a block it announces.
    const auto longestBlock = std::min ((size_t) std::max (settings.block, 1), std::max (input.size() / 2, (size_t) 1));
    Renderer renderer (world, urids, settings, features, longestBlock);
    if (! settings.restoreStatePath.empty())
        renderer.restore (settings.restoreStatePath, urids, features);

    const auto output = renderer.render (input);
    writeBytes (settings.outPath, output.data(), output.size() * sizeof (float));
    // Saved after rendering, so the state includes any parameter changes made with --set.
    if (! settings.saveStatePath.empty())
        renderer.save (settings.saveStatePath, urids, features);

    // Read after rendering, since the plug-in writes the latency port during run.
    std::cout << "latency " << renderer.latency() << '\n';
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const Failure& f)
    {
        std::cerr << "vellotrax-lilv-host: " << f.what() << '\n';
        // Returns the code from Failure, which is 2 when the plug-in could not be instantiated
        // with the features given.
        return f.code;
    }
    catch (const std::exception& e)
    {
        std::cerr << "vellotrax-lilv-host: " << e.what() << '\n';
        // Errors from the standard library, such as a bad number in an option, end with code 1.
        return 1;
    }
}
