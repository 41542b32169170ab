#pragma once

// What a producer's host does to a plug-in while its audio thread runs, shared by every
// format's real-time test: the blocks it plays, the automation it sends, and the main
// thread's work meanwhile. Under the real-time sanitizer, whatever may block inside the
// plug-in's audio entry point ends the test with a report.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vellotrax::test::realtime
{
/** The longest block the hosts prepare the plug-in for. */
constexpr uint32_t maxBlock = 8192;

/** The lengths of the blocks a session plays, in order: blocks of 64 for a while, every
    length from 1 to the maximum, then one longer than the maximum (a host that exceeds it). */
inline std::vector<uint32_t> blockLengths (uint32_t maximum = maxBlock)
{
    std::vector<uint32_t> lengths (1000, 64);
    for (uint32_t n = 1; n <= maximum; ++n)
        lengths.push_back (n);
    lengths.push_back (maximum + maximum / 2 + 1);
    return lengths;
}

/** A parameter's automation for a block, normalised: every parameter moves every block,
    and again halfway through it. */
inline double automation (size_t block, size_t parameter, bool secondHalf = false)
{
    return (double) ((block * 7 + parameter * 13 + (secondHalf ? 50 : 0)) % 101) / 100.0;
}

inline double tempoAt (size_t block) { return 60.0 + (double) (block % 120); }
inline bool bypassedAt (size_t block) { return (block / 150) % 2 == 1; }

/** Plays `audio` on a thread of its own while the calling thread, the host's main thread,
    does `mainThreadWork` over and over until the audio is done. */
template <typename Audio, typename MainThreadWork>
void playWhile (Audio&& audio, MainThreadWork&& mainThreadWork)
{
    std::atomic<bool> done { false };
    std::thread audioThread ([&]
    {
        audio();
        done = true;
    });
    while (! done)
        mainThreadWork();
    audioThread.join();
}
} // namespace vellotrax::test::realtime
