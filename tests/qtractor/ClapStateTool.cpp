// Writes and reads the built CLAP plug-in's saved state, through the plug-in itself, for
// the Qtractor session test: the knobs and the bypass of a session, in and out.
//
//   vellotrax-clap-state CLAP write DRUBB FLEK SQUEEZE TILT BYPASS > STATE
//   vellotrax-clap-state CLAP read < STATE      prints DRUBB FLEK SQUEEZE TILT BYPASS

#include "clap/ClapInstance.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
constexpr clap_id ids[] { 65326087, 2160620, 900463106, 2575037, 0x62797073 }; // DRUBB FLEK SQUEEZE TILT, Bypass
}

int main (int argc, char** argv)
{
    const std::string command = argc >= 3 ? argv[2] : "";
    if (! ((command == "write" && argc == 8) || (command == "read" && argc == 3)))
    {
        std::fprintf (stderr, "usage: %s CLAP write DRUBB FLEK SQUEEZE TILT BYPASS | CLAP read\n", argv[0]);
        return 2;
    }

    const ClapModule module (argv[1]);
    ClapInstance plugin (module);
    if (! plugin.valid())
        return std::fprintf (stderr, "cannot load %s\n", argv[1]), 1;

    if (command == "write")
    {
        std::vector<ClapValue> values;
        for (int i = 0; i < 5; ++i)
            values.push_back ({ ids[i], std::atof (argv[3 + i]) });
        plugin.flush (values);
        const auto state = plugin.save();
        if (! state)
            return std::fprintf (stderr, "the plug-in saved nothing\n"), 1;
        std::cout.write (state->data(), (std::streamsize) state->size());
        return 0;
    }

    const std::string state ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char>());
    if (! plugin.load (state))
        return std::fprintf (stderr, "the plug-in refused the state\n"), 1;
    for (int i = 0; i < 5; ++i)
        std::printf (i < 4 ? "%g " : "%g\n", plugin.value (ids[i]));
    return 0;
}
