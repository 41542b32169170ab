// The params extension, and the window's changes on their way to the host.

#include "plugin/clap/ClapPlugin.h"

namespace vellotrax::clap
{
// The table follows clap_plugin_params_t's order: count, info, value, value to text, text to
// value, flush. Each entry answers 0 or false when enter refuses the call.
const clap_plugin_params_t ClapPlugin::paramsExtension {
    [] (const clap_plugin_t* p)
    {
        auto* self = enter (p, HostCall::paramsCount);
        return self != nullptr ? self->parameters->count() : 0u;
    },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    {
        auto* self = enter (p, HostCall::paramsInfo);
        // A null info pointer is refused before it is dereferenced.
        return self != nullptr && info != nullptr && self->parameters->info (index, *info);
    },
    [] (const clap_plugin_t* p, clap_id param, double* value)
    {
        auto* self = enter (p, HostCall::paramsValue);
        return self != nullptr && value != nullptr && self->parameters->value (param, *value);
    },
    [] (const clap_plugin_t* p, clap_id param, double value, char* text, uint32_t size)
    {
        auto* self = enter (p, HostCall::paramsToText);
        // toText itself refuses a null text buffer or a zero size.
        return self != nullptr && self->parameters->toText (param, value, text, size);
    },
    [] (const clap_plugin_t* p, clap_id param, const char* text, double* value)
    {
        auto* self = enter (p, HostCall::paramsFromText);
        return self != nullptr && value != nullptr && self->parameters->fromText (param, text, *value);
    },
    // On the audio thread while active: real-time code, and kept so on the main thread too.
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) JUCE_REALTIME_ENTRY
    {
        if (auto* self = enter (p, HostCall::paramsFlush))
            self->flush (in, out);
    },
};

// This is reached from the processor's listener callbacks, on whichever thread changed the
// parameter.
void ClapPlugin::queueOutgoing (OutgoingChanges::Type type, int parameterIndex)
{
    // The host's own changes (its events, a state it loads) are not sent back to it.
    if (ClapParameters::isApplyingHostValue() || parameters == nullptr)
        return;

    double plain = 0.0;
    // The listener's float is ignored; the current value is read back as plain through the CLAP
    // id, and if that lookup fails nothing is queued. Begin and end carry 0.0.
    if (type == OutgoingChanges::Type::value && ! parameters->value (parameters->idOfIndex (parameterIndex), plain))
        return;

    outgoing->push ({ type, parameterIndex, plain });

    // The window's changes come on the framework's message thread, never the audio thread.
    if (hostParams != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        hostParams->request_flush (host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    queueOutgoing (OutgoingChanges::Type::value, index);
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queueOutgoing (OutgoingChanges::Type::begin, index);
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queueOutgoing (OutgoingChanges::Type::end, index);
}

void ClapPlugin::sendOutgoingChanges (const clap_output_events_t* events) noexcept
{
    // Without an output list nothing is drained, so the changes stay queued for a later call.
    if (events == nullptr || events->try_push == nullptr)
        return;

    outgoing->drain ([this, events] (const OutgoingChanges::Change& change)
    {
        // The processor index becomes the CLAP id; an index outside the processor's range gives
        // the Bypass id.
        const auto id = parameters->idOfIndex (change.parameter);
        if (change.type == OutgoingChanges::Type::value)
        {
            clap_event_param_value_t event {};
            // The header fields are size, time 0 (the block's start), space, type and flags 0.
            event.header = { sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = id;
            event.note_id = -1;
            // -1 in each of these fields addresses the parameter as a whole rather than one note,
            // port, channel or key.
            event.port_index = event.channel = event.key = -1;
            event.value = change.value;
            events->try_push (events, &event.header);
            return;
        }

        // Both gesture kinds use one struct, and only the header's type tells them apart.
        const auto type = change.type == OutgoingChanges::Type::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        clap_event_param_gesture_t event {};
        event.header = { sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, (uint16_t) type, 0 };
        event.param_id = id;
        events->try_push (events, &event.header);
    });
}
} // namespace vellotrax::clap
