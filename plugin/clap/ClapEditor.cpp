/*
 * Implements ClapEditor, and each call that touches the editor first takes the framework's
 * message-thread lock. create builds the processor's editor and records its size in kept. Sizes
 * are only ever the percentages in EditorSize::percents, turned into host pixels by sizeAt. When
 * the editor resizes itself, componentMovedOrResized raises resized and asks for a callback.
 * onMainThread then asks the host to follow, or puts the kept size back.
 */
#include "plugin/clap/ClapEditor.h"

#include "editor/EditorSize.h"
#include "editor/PluginEditor.h"

#include <cmath>
#include <cstring>

namespace vellotrax::clap
{
ClapEditor::ClapEditor (juce::AudioProcessor& p, const clap_host_t* h) : processor (p), host (h)
{
    // The host's gui extension is kept only when it offers request_resize, the one call
    // onMainThread uses; without it the host is never asked to follow.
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
    // The dynamic_cast gives null for an editor of another class, so create fails then as well.
    editor.reset (dynamic_cast<VellotraxAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    if (editor == nullptr)
        return false;
    if (! juce::approximatelyEqual (scale, 1.0f))
        editor->setScaleFactor (scale);
    kept = sizeAt (editor->sizePercent());
    editor->addComponentListener (this);
    return true;
}

void ClapEditor::destroy()
{
    if (editor == nullptr)
        return;

    const juce::MessageManagerLock lock;
    // The listener goes first, so no resize callback reaches this object while the editor is torn
    // down.
    editor->removeComponentListener (this);
    editor.reset(); // leaves the host's window, and tells the processor
}

bool ClapEditor::setScale (double newScale)
{
    // Scales in (0, 16] are accepted, and the value is stored even without an editor, for create
    // to apply.
    if (! std::isfinite (newScale) || newScale <= 0.0 || newScale > 16.0)
        return false;

    scale = (float) newScale;
    if (editor != nullptr)
    {
        const juce::MessageManagerLock lock;
        editor->setScaleFactor (scale);
        kept = sizeAt (editor->sizePercent()); // the host reads the size anew after scaling
    }
    return true;
}

ClapEditor::Size ClapEditor::sizeAt (int percent) const
{
    // In the window's own pixels, as the X11 API counts them.
    const auto* peer = editor->getPeer();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // The window's platform scale, or the primary display's when the window has no peer yet, else
    // 1.
    const auto platformScale = peer != nullptr ? peer->getPlatformScaleFactor() : (display != nullptr ? display->scale : 1.0);
    // Example: a length of 400 at 150 percent, host scale 2 and platform scale 1 gives 400 × 1.5 ×
    // 2 = 1200 pixels.
    const auto pixels = [&] (int length) { return (uint32_t) juce::roundToInt (length * percent / 100.0 * scale * platformScale); };
    return { pixels (VellotraxAudioProcessorEditor::width), pixels (VellotraxAudioProcessorEditor::height) };
}

std::optional<ClapEditor::Size> ClapEditor::size() const
{
    if (editor == nullptr)
        return std::nullopt;
    const juce::MessageManagerLock lock;
    return sizeAt (editor->sizePercent());
}

std::optional<ClapEditor::Size> ClapEditor::adjusted (Size wanted) const
{
    if (editor == nullptr)
        return std::nullopt;

    const juce::MessageManagerLock lock;
    auto nearest = sizeAt (EditorSize::percents.front());
    // Compares widths only; on a tie the earlier percentage wins, since only a strictly closer
    // width replaces it.
    for (const int percent : EditorSize::percents)
        if (const auto s = sizeAt (percent); std::abs ((double) s.width - wanted.width) < std::abs ((double) nearest.width - wanted.width))
            nearest = s;
    return nearest;
}

bool ClapEditor::setSize (Size wanted)
{
    if (editor == nullptr)
        return false;

    const juce::MessageManagerLock lock;
    for (const int percent : EditorSize::percents)
    {
        // Only an exact match with a size from sizeAt is accepted; any other size is refused.
        if (sizeAt (percent) == wanted)
        {
            kept = wanted;
            editor->showAtSize (percent);
            return true;
        }
    }
    return false;
}

void ClapEditor::showAt (Size wanted)
{
    for (const int percent : EditorSize::percents)
        if (sizeAt (percent) == wanted)
            editor->showAtSize (percent);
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
    // On whichever thread resized it: the host hears of it on its main thread.
    if (wasResized && host->request_callback != nullptr && ! resized.exchange (true))
        host->request_callback (host);
}

void ClapEditor::onMainThread()
{
    if (! resized.exchange (false))
        return;

    const auto wanted = size();
    // There is nothing to ask when the size already equals kept or the host cannot resize.
    if (! wanted || *wanted == kept || hostGui == nullptr)
        return;

    // Outside the framework's lock: the host may take its time.
    if (hostGui->request_resize (host, wanted->width, wanted->height))
    {
        kept = *wanted;
        return;
    }

    // The host refused, so the lock is taken again and the window goes back to kept.
    const juce::MessageManagerLock lock;
    if (editor != nullptr)
        showAt (kept);
}
} // namespace vellotrax::clap
