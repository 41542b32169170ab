// The host tests open the plug-in's view on a virtual display without a window manager.
// The framework only looks up the atoms a window manager creates, names a missing one 0
// when a window shows, and the display refuses that fatally. So this creates them, as a
// window manager does, before the framework first reads them, and keeps a connection
// open for the whole run so that they stay.

#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
class WindowManagerAtoms final
{
public:
    WindowManagerAtoms() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    ::Display* display;
};

const WindowManagerAtoms atoms;
} // namespace
