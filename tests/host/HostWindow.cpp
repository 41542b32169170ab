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
    XSync (display, False);
    ::Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> result;
    if (XQueryTree (display, window, &root, &parent, &list, &count) != 0)
        result.assign (list, list + count);
    if (list != nullptr)
        XFree (list);
    return result;
}

std::optional<HostWindow::Child> HostWindow::waitForShownChild (std::chrono::milliseconds timeout) const
{
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;)
    {
        const auto list = children();
        XWindowAttributes attributes {};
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
