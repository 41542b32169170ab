#include "plugin/clap/ClapEditor.h"

#include <cmath>
#include <cstring>

namespace vellotrax::clap
{
ClapEditor::ClapEditor (juce::AudioProcessor& p, const clap_host_t* h) : processor (p), host (h)
{
    if (host->get_extension != nullptr)
        hostGui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
    if (hostGui != nullptr && hostGui->request_resize == nullptr)
        hostGui = nullptr;
}

ClapEditor::~ClapEditor()
{
    destroy();
}

bool ClapEditor::isApiSupported (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool ClapEditor::create()
{
    if (editor != nullptr)
        return false;

    const juce::MessageManagerLock lock;
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    if (! juce::approximatelyEqual (scale, 1.0f))
        editor->setScaleFactor (scale);
    editor->addComponentListener (this);
    return true;
}

void ClapEditor::destroy()
{
    if (editor == nullptr)
        return;

    const juce::MessageManagerLock lock;
    editor->removeComponentListener (this);
    editor.reset(); // leaves the host's window, and tells the processor
}

bool ClapEditor::setScale (double newScale)
{
    if (! std::isfinite (newScale) || newScale <= 0.0 || newScale > 16.0)
        return false;

    scale = (float) newScale;
    if (editor != nullptr)
    {
        const juce::MessageManagerLock lock;
        editor->setScaleFactor (scale);
    }
    return true;
}

bool ClapEditor::size (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    // In the window's own pixels, as the X11 API counts them.
    const juce::MessageManagerLock lock;
    const auto bounds = editor->getBoundsInParent();
    const auto* peer = editor->getPeer();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto platformScale = peer != nullptr ? peer->getPlatformScaleFactor() : (display != nullptr ? display->scale : 1.0);
    width = (uint32_t) juce::roundToInt (bounds.getWidth() * platformScale);
    height = (uint32_t) juce::roundToInt (bounds.getHeight() * platformScale);
    return true;
}

bool ClapEditor::setParent (const clap_window_t* window)
{
    if (editor == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0
        || window->x11 == 0)
        return false;

    const juce::MessageManagerLock lock;
    editor->setOpaque (true);
    editor->addToDesktop (0, reinterpret_cast<void*> (window->x11));
    editor->setVisible (true);
    return true;
}

bool ClapEditor::setVisible (bool shouldBeVisible)
{
    if (editor == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    editor->setVisible (shouldBeVisible);
    return true;
}

void ClapEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    uint32_t width = 0, height = 0;
    if (wasResized && hostGui != nullptr && size (width, height))
        hostGui->request_resize (host, width, height);
}
} // namespace vellotrax::clap
