// The CLAP module's life as a busy host drives it, under the thread sanitizer: audio
// with automation on one thread while the main thread opens the window, loads states
// and destroys the instance, round after round.

#include "clap/ClapInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vellotrax;
using namespace vellotrax::test;

TEST (ClapThreads, CreateAutomateLoadAndDestroyInALoop)
{
    const ClapModule module (VELLOTRAX_CLAP_BINARY);
    ASSERT_NE (module.factory, nullptr);
    const clap_id drubb = 65326087; // "DRUBB", as the VST3 numbers it

    std::string saved;
    for (int round = 0; round < 6; ++round)
    {
        ClapInstance plugin (module, HostOffers { true, true });
        ASSERT_TRUE (plugin.valid());
        // The window too: its knobs follow what the audio thread and the loads change.
        const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 256));

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&]
        {
            plugin.audioThread = std::this_thread::get_id();
            plugin.plugin->start_processing (plugin.plugin);
            std::vector<float> block (2 * 256, 0.25f);
            for (int b = 0; running || b < 20; ++b, ++blocks)
                plugin.process (block, 2, { { drubb, (double) (b % 100), (uint32_t) (b % 256) } });
            plugin.plugin->stop_processing (plugin.plugin);
        });

        // Long enough for the framework's own timers to run several times meanwhile.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (400); std::chrono::steady_clock::now() < end;)
        {
            if (! saved.empty())
                EXPECT_TRUE (plugin.load (saved));
            saved = plugin.save().value_or (std::string());
        }
        running = false;
        audio.join();
        EXPECT_GE (blocks.load(), 20);
        plugin.plugin->deactivate (plugin.plugin);
    } // destroyed here, each round
}
