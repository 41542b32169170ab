#pragma once

#include <cstdint>

namespace vellotrax::clap
{
/** The thread a host call belongs on, as the CLAP headers mark each call. */
enum class CallThread : uint8_t
{
    main,          // [main-thread]
    audio,         // [audio-thread]
    audioIfActive, // [active ? audio-thread : main-thread]
    mainOrAudio,   // [main-thread, audio-thread]
};

/** Every call a host makes into an instance. */
enum class HostCall : uint8_t
{
    init, destroy, activate, deactivate, startProcessing, stopProcessing, reset, process, onMainThread,
    paramsCount, paramsInfo, paramsValue, paramsToText, paramsFromText, paramsFlush,
    stateSave, stateLoad,
    latency, tail,
    portsCount, portsInfo, portConfigsCount, portConfigsInfo, portConfigsSelect,
    guiApiSupported, guiPreferredApi, guiCreate, guiDestroy, guiSetScale, guiGetSize, guiCanResize, guiResizeHints,
    guiAdjustSize, guiSetSize, guiSetParent, guiSetTransient, guiSuggestTitle, guiShow, guiHide,
    count
};

struct CallRule
{
    const char* name;
    CallThread thread;
};

/** The call's name, as the headers spell it, and its thread. */
[[nodiscard]] const CallRule& ruleOf (HostCall) noexcept;
} // namespace vellotrax::clap
