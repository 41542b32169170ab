// The gui extension: the window embedded in the host's X11 window (ClapEditor).

#include "plugin/clap/ClapPlugin.h"

#include "editor/PluginEditor.h"

#include <tuple>

namespace vellotrax::clap
{
// The lambdas fill clap_plugin_gui_t's function pointers in its declared order. Each passes
// through enter first, and a null result makes the call fail.
const clap_plugin_gui_t ClapPlugin::guiExtension {
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        return enter (p, HostCall::guiApiSupported) != nullptr && ClapEditor::isApiSupported (api, isFloating);
    },
    [] (const clap_plugin_t* p, const char** api, bool* isFloating)
    {
        // Reports X11 embedded, the only combination isApiSupported accepts.
        if (enter (p, HostCall::guiPreferredApi) == nullptr || api == nullptr || isFloating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto* self = enter (p, HostCall::guiCreate);
        if (self == nullptr || ! ClapEditor::isApiSupported (api, isFloating))
            return false;
        // A window whose destroy was refused on the wrong thread is gone for the host.
        if (self->windowDestroyRefused)
            self->window->destroy();
        // Cleared once the stale window is gone, so create starts with no editor;
        // ClapEditor::create refuses while one exists.
        self->windowDestroyRefused = false;
        return self->window->create();
    },
    [] (const clap_plugin_t* p)
    {
        // When enter yields no instance but the plugin pointer exists, the window stays alive and
        // the refusal is recorded for the next create.
        if (auto* self = enter (p, HostCall::guiDestroy))
            self->window->destroy();
        else if (p != nullptr)
            static_cast<ClapPlugin*> (p->plugin_data)->windowDestroyRefused = true;
    },
    [] (const clap_plugin_t* p, double scale)
    {
        auto* self = enter (p, HostCall::guiSetScale);
        return self != nullptr && self->window->setScale (scale);
    },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    {
        auto* self = enter (p, HostCall::guiGetSize);
        // Null out-pointers or no editor give nullopt, so nothing is written and false is
        // returned.
        const auto size = self != nullptr && width != nullptr && height != nullptr ? self->window->size() : std::nullopt;
        if (size)
            std::tie (*width, *height) = std::tie (size->width, size->height);
        return size.has_value();
    },
    [] (const clap_plugin_t* p)
    {
        // Sized by its own size menu, not by dragging the host's window.
        enter (p, HostCall::guiCanResize);
        return false;
    },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
    {
        // Only the aspect ratio is hinted, fixed to the editor's base width and height.
        if (enter (p, HostCall::guiResizeHints) == nullptr || hints == nullptr)
            return false;
        *hints = {};
        hints->preserve_aspect_ratio = true;
        hints->aspect_ratio_width = (uint32_t) VellotraxAudioProcessorEditor::width;
        hints->aspect_ratio_height = (uint32_t) VellotraxAudioProcessorEditor::height;
        return true;
    },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    {
        auto* self = enter (p, HostCall::guiAdjustSize);
        // Both pointers are in and out: the nearest offered size overwrites the host's proposal.
        const auto size = self != nullptr && width != nullptr && height != nullptr ? self->window->adjusted ({ *width, *height })
                                                                                    : std::nullopt;
        if (size)
            std::tie (*width, *height) = std::tie (size->width, size->height);
        return size.has_value();
    },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
    {
        auto* self = enter (p, HostCall::guiSetSize);
        // Fails for any size that sizeAt does not produce at one of the offered percentages.
        return self != nullptr && self->window->setSize ({ width, height });
    },
    [] (const clap_plugin_t* p, const clap_window_t* parent)
    {
        auto* self = enter (p, HostCall::guiSetParent);
        return self != nullptr && self->window->setParent (parent);
    },
    [] (const clap_plugin_t* p, const clap_window_t*)
    {
        // The call still goes through enter before it is refused.
        enter (p, HostCall::guiSetTransient);
        return false; // embedded only
    },
    [] (const clap_plugin_t* p, const char*) { enter (p, HostCall::guiSuggestTitle); },
    [] (const clap_plugin_t* p)
    {
        // Showing or hiding before create returns false, since setVisible needs an editor.
        auto* self = enter (p, HostCall::guiShow);
        return self != nullptr && self->window->setVisible (true);
    },
    [] (const clap_plugin_t* p)
    {
        auto* self = enter (p, HostCall::guiHide);
        return self != nullptr && self->window->setVisible (false);
    },
};
} // namespace vellotrax::clap
