/*
 * Publishes desktop scale hints on the X display from a connection of its own. resources()
 * replaces the root window's RESOURCE_MANAGER string, and settings() creates a 1×1 window that
 * carries the _XSETTINGS_SETTINGS bytes and owns _XSETTINGS_S0. Each call syncs before it returns,
 * so a reader on another connection sees the change. Both calls return false if the display could
 * not be opened. The destructor takes both back.
 */
#include "host/DesktopPublisher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vellotrax::test
{
DesktopPublisher::DesktopPublisher() : display (XOpenDisplay (nullptr)) {}

DesktopPublisher::~DesktopPublisher()
{
    if (display == nullptr)
        return;
    // The root property outlives this connection, so it has to be deleted explicitly.
    XDeleteProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER);
    XCloseDisplay (display); // which destroys the settings window and so frees its selection
}

bool DesktopPublisher::resources (const std::string& text) const
{
    if (display == nullptr)
        return false;
    XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());
    // XSync waits until the server has applied the change before returning true.
    XSync (display, False);
    return true;
}

bool DesktopPublisher::settings (const std::vector<unsigned char>& bytes) const
{
    if (display == nullptr)
        return false;
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const auto settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    XChangeProperty (display, window, settingsAtom, settingsAtom, 8, PropModeReplace, bytes.data(), (int) bytes.size());
    const auto selection = XInternAtom (display, "_XSETTINGS_S0", False);
    XSetSelectionOwner (display, selection, window, CurrentTime);
    XSync (display, False);
    // False when the server did not make our window the selection's owner.
    return XGetSelectionOwner (display, selection) == window;
}
} // namespace vellotrax::test
