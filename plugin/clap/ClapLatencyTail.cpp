// The latency and tail extensions.

#include "plugin/clap/ClapPlugin.h"

#include <cmath>
#include <limits>

namespace vellotrax::clap
{
// The latency is a fixed number of samples at every rate, so it is answered as it will
// be once active, whenever it is asked: the host never has to hear of a change.
const clap_plugin_latency_t ClapPlugin::latencyExtension {
    [] (const clap_plugin_t* p)
    {
        return enter (p, HostCall::latency) != nullptr ? (uint32_t) dsp::SignalPath::latencySamples : 0u;
    },
};

const clap_plugin_tail_t ClapPlugin::tailExtension {
    [] (const clap_plugin_t* p)
    {
        auto* self = enter (p, HostCall::tail);
        if (self == nullptr)
            return 0u;
        const auto samples = std::ceil (self->processor->getTailLengthSeconds() * self->sampleRate);
        return (uint32_t) std::min (samples, (double) std::numeric_limits<int32_t>::max());
    },
};
} // namespace vellotrax::clap
