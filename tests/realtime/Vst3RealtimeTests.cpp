// The built VST3 bundle driven through the SDK's interfaces as a host drives it: the
// wrapper's process runs as real-time code while the host automates, changes tempo,
// toggles the bypass, and saves and loads states on its main thread with the editor open.

// This file defines the SDK's interface ids for the test program: it hosts no VST3 otherwise.
#define INIT_CLASS_IID
#include "host/HostWindow.h"
#include "host/LoadedModule.h"
#include "plugin/Parameters.h"
#include "realtime/Session.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <gtest/gtest.h>

using namespace vellotrax::test;
using namespace vellotrax::test::realtime;
using namespace Steinberg;

namespace
{
/** A COM object of the host's own, which nobody counts references to. */
template <typename Interface>
struct HostObject : Interface
{
    // Always clears the out pointer and reports no interface, so the plug-in can reach nothing
    // beyond the interface it is handed.
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    // Both counts are constant and nothing is ever deleted: each object's life is the test's own
    // scope, such as a Changes that lives until process returns.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// One parameter's points for one block, fixed at construction and read-only to the plug-in.
class ValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    ValueQueue (Vst::ParamID idIn, std::vector<std::pair<int32, double>> pointsIn) : id (idIn), points (std::move (pointsIn)) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        // An index outside the points leaves offset and value untouched.
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        std::tie (offset, value) = points[(size_t) index];
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, double>> points;
};

// The input parameter changes of one block; the plug-in gets pointers into queues, so the vector
// must not grow while process runs.
class Changes final : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }
    // Adding returns null: this object is only handed in as input changes.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::vector<ValueQueue> queues;
};

/** Ids as the wrapper numbers the parameters: the hash of each id's text. */
Vst::ParamID idOf (const char* parameterId)
{
    // The mask clears the top bit of the hash, so a hash of -1 (0xffffffff) gives 0x7fffffff.
    return (Vst::ParamID) juce::String (parameterId).hashCode() & 0x7fffffffu;
}

constexpr Vst::ParamID bypassId = 0x62797073; // 'byps'

/** Every parameter moved at the block's start and halfway, the bypass at its start. */
Changes changesFor (size_t block, int32 length)
{
    // For block 0 of length 64, parameter 1 gets 0.13 at offset 0 and (13 + 50) % 101 / 100 = 0.63
    // at offset 32; a block of length 1 puts both points at offset 0.
    Changes changes;
    const char* ids[] { vellotrax::ParameterIds::drubb, vellotrax::ParameterIds::flek,
                        vellotrax::ParameterIds::squeeze, vellotrax::ParameterIds::tilt };
    for (size_t p = 0; p < std::size (ids); ++p)
        changes.queues.emplace_back (idOf (ids[p]), std::vector<std::pair<int32, double>> {
                                                        { 0, automation (block, p) }, { length / 2, automation (block, p, true) } });
    // The bypass is on for blocks 150 to 299, 450 to 599, and so on.
    changes.queues.emplace_back (bypassId, std::vector<std::pair<int32, double>> { { 0, bypassedAt (block) ? 1.0 : 0.0 } });
    return changes;
}

// Null when the object is null or the query fails; a pointer obtained carries a reference from
// queryInterface, which the caller must release.
template <typename Interface>
Interface* queried (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

// The result of getState is not checked: the string holds whatever the component wrote.
std::string stateOf (Vst::IComponent& component)
{
    ByteStream stream;
    component.getState (&stream);
    return stream.bytes;
}

/** The component and its controller, connected, as a host sets them up. */
struct Vst3Instance
{
    // The controller is a separate object made from the factory by the component's controller
    // class id, initialised without a host context, then connected to the component in both
    // directions.
    explicit Vst3Instance (const LoadedModule& module) : component (module.createComponent())
    {
        processor = queried<Vst::IAudioProcessor> (component, Vst::IAudioProcessor::iid);
        TUID controllerId {};
        void* object = nullptr;
        if (component->getControllerClassId (controllerId) == kResultOk
            && module.factory->createInstance (controllerId, Vst::IEditController::iid, &object) == kResultOk)
        {
            controller = static_cast<Vst::IEditController*> (object);
            controller->initialize (nullptr);
            componentPoint = queried<Vst::IConnectionPoint> (component, Vst::IConnectionPoint::iid);
            controllerPoint = queried<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint::iid);
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    // Teardown runs in reverse: disconnect, drop the queried interfaces, then terminate and
    // release the controller before the component.
    ~Vst3Instance()
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        // Each of these three came from queried and so holds a reference of its own.
        for (FUnknown* object : std::initializer_list<FUnknown*> { componentPoint, controllerPoint, processor })
            object->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
    }

    Vst::IComponent* component;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
};
} // namespace

TEST (RealtimeVst3, ASessionPlaysWithNothingBlockingOnTheAudioThread)
{
    const LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    const HostWindow hostWindow (1200, 1000);

    // A fresh instance for each layout, stereo first, then mono.
    for (const int32 channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        Vst3Instance plugin (module);
        ASSERT_NE (plugin.processor, nullptr);
        ASSERT_NE (plugin.controller, nullptr);

        Vst::SpeakerArrangement arrangement = channels == 2 ? Vst::SpeakerArr::kStereo : Vst::SpeakerArr::kMono;
        ASSERT_EQ (plugin.processor->setBusArrangements (&arrangement, 1, &arrangement, 1), kResultTrue);
        for (const auto direction : { Vst::kInput, Vst::kOutput })
            plugin.component->activateBus (Vst::kAudio, direction, 0, true);
        // The longest block played, 8192 + 4096 + 1 = 12289, exceeds the 8192 prepared here.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, (int32) maxBlock, 48000.0 };
        ASSERT_EQ (plugin.processor->setupProcessing (setup), kResultOk);

        // The host's allocations happen here, before process is entered; input and output share
        // one planar buffer, so stereo at 64 samples is 128 floats with the second channel at
        // offset 64.
        const auto processBlock = [&] (size_t block, int32 length)
        {
            std::vector<float> audio ((size_t) length * (size_t) channels, 0.25f);
            std::vector<float*> pointers;
            for (int32 c = 0; c < channels; ++c)
                pointers.push_back (audio.data() + c * length);
            Vst::AudioBusBuffers in, out;
            in.numChannels = out.numChannels = channels;
            in.channelBuffers32 = out.channelBuffers32 = pointers.data();

            auto changes = changesFor (block, length);
            Vst::ProcessContext context {};
            // Without kTempoValid the tempo, 60 to 179, would not count as set.
            context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
            context.sampleRate = 48000.0;
            context.tempo = tempoAt (block);

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = length;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &in;
            data.outputs = &out;
            data.inputParameterChanges = &changes;
            data.processContext = &context;
            // The result of process is not checked.
            plugin.processor->process (data);
        };

        // Activation comes before setProcessing and is undone in the opposite order below.
        ASSERT_EQ (plugin.component->setActive (true), kResultOk);
        plugin.processor->setProcessing (true);

        // Presets the host keeps: states of other settings, saved before the session.
        std::vector<std::string> presets;
        // Each preset follows one block of its own automation (blocks 1, 41 and 81), so the three
        // states differ; the bypass is off for all of them.
        for (size_t preset = 0; preset < 3; ++preset)
        {
            processBlock (preset * 40 + 1, 64);
            presets.push_back (stateOf (*plugin.component));
        }

        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);
        // The editor stays attached to the host's X11 window throughout the session.
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (hostWindow.id()), kPlatformTypeX11EmbedWindowID), kResultOk);

        // 1000 blocks of 64, then 8192 of growing length, then one of 12289: 9193 blocks in all.
        const auto lengths = blockLengths();
        size_t loads = 0;
        playWhile ([&]
        {
            for (size_t block = 0; block < lengths.size(); ++block)
                processBlock (block, (int32) lengths[block]);
        },
        [&]
        {
            // Cycles the presets 0, 1, 2, 0 and on, loading each while process runs on the other
            // thread.
            ByteStream preset (presets[loads++ % presets.size()]);
            EXPECT_EQ (plugin.component->setState (&preset), kResultOk);
            EXPECT_FALSE (stateOf (*plugin.component).empty());
        });

        // Zero would mean the audio finished before any load overlapped it.
        EXPECT_GT (loads, 0u);
        plugin.processor->setProcessing (false);
        plugin.component->setActive (false);
        // The view is removed and released only after processing stops; the instance itself is
        // destroyed at the end of each round.
        view->removed();
        view->release();
    }
}
