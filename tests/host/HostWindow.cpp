/*
 * Gives tests a host-side X11 window to embed a plug-in's editor in, over a display connection of
 * its own. The constructor creates and maps a black top-level window, then syncs. The wait methods
 * poll the window's children through XQueryTree every 20 ms until they see the expected state or
 * time runs out. send() builds synthetic pointer events for a child, which drag() and click() put
 * in sequence. pixels() reads the child's contents back with XGetImage. Methods other than the
 * destructor expect the connection to have opened, which valid() reports.
 */
#include "host/HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace vellotrax::test
{
HostWindow::HostWindow (int width, int height) : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (display, window);
    // Syncing first means the window exists on the server before its id is handed to a plug-in.
    XSync (display, False);
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (display, window);
    XCloseDisplay (display);
}

std::vector<unsigned long> HostWindow::children() const
{
    // Flushes this connection's pending requests so the tree reflects them.
    XSync (display, False);
    ::Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> result;
    // XQueryTree returns zero on failure and the result stays empty. Any list it allocated is
    // freed either way.
    if (XQueryTree (display, window, &root, &parent, &list, &count) != 0)
        result.assign (list, list + count);
    if (list != nullptr)
        XFree (list);
    return result;
}

std::optional<HostWindow::Child> HostWindow::waitForShownChild (std::chrono::milliseconds timeout) const
{
    // The deadline is fixed once at the start. A zero timeout returns nullopt without checking.
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;)
    {
        const auto list = children();
        XWindowAttributes attributes {};
        // Only exactly one viewable child counts. With two children the loop keeps waiting. The
        // size returned is the child's own, taken from its attributes.
        if (list.size() == 1 && XGetWindowAttributes (display, list[0], &attributes) != 0 && attributes.map_state == IsViewable)
            return Child { list[0], attributes.width, attributes.height };
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return std::nullopt;
}

bool HostWindow::waitForNoChild (std::chrono::milliseconds timeout) const
{
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;)
    {
        if (children().empty())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return false;
}

bool HostWindow::waitForRepaint (const Child& child, const std::vector<uint32_t>& before, std::chrono::milliseconds timeout) const
{
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;)
    {
        // The whole pixel vector is compared. A read that fails gives an empty vector, which also
        // differs from a non-empty one.
        if (pixels (child) != before)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return false;
}

void HostWindow::send (const Child& child, int type, long mask, int x, int y, unsigned state, unsigned buttonNumber) const
{
    XEvent event {};
    // The button field means nothing to a motion event; only the shared fields matter there.
    auto& button = event.xbutton; // the fields a motion event shares
    button.type = type;
    button.display = display;
    button.window = child.id;
    button.root = DefaultRootWindow (display);
    // Window and root coordinates are given equal values.
    button.x = button.x_root = x;
    button.y = button.y_root = y;
    button.state = state;
    button.button = buttonNumber;
    button.same_screen = True;
    button.time = CurrentTime;
    // XSendEvent delivers to clients that selected the mask's events on the child. Propagate is
    // True, so the event can pass to ancestors if none did.
    XSendEvent (display, child.id, True, mask, &event);
    XSync (display, False);
    // The pause gives the plug-in's event loop time to handle each event before the next one is
    // sent.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
}

void HostWindow::drag (const Child& child, int x, int y, int dy) const
{
    send (child, ButtonPress, ButtonPressMask, x, y, 0, Button1);
    // Integer division spreads the move over five steps. For example, dy = -12 gives y-2, y-4,
    // y-7, y-9, y-12, so the last step lands where the release happens.
    for (int step = 1; step <= 5; ++step)
        send (child, MotionNotify, PointerMotionMask | Button1MotionMask, x, y + dy * step / 5, Button1Mask, Button1);
    send (child, ButtonRelease, ButtonReleaseMask, x, y + dy, Button1Mask, Button1);
}

void HostWindow::click (const Child& child, int x, int y, bool right) const
{
    const auto button = (unsigned) (right ? Button3 : Button1);
    send (child, ButtonPress, ButtonPressMask, x, y, 0, button);
    // The release carries the mask of the button being released, because X reports the state from
    // just before the event.
    send (child, ButtonRelease, ButtonReleaseMask, x, y, (unsigned) (right ? Button3Mask : Button1Mask), button);
}

std::vector<uint32_t> HostWindow::pixels (const Child& child) const
{
    std::vector<uint32_t> result;
    auto* image = XGetImage (display, child.id, 0, 0, (unsigned) child.width, (unsigned) child.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    for (int y = 0; y < child.height; ++y)
        for (int x = 0; x < child.width; ++x)
            result.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);
    XDestroyImage (image);
    return result;
}
} // namespace vellotrax::test
