#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace vellotrax::test
{
/** A host's window on the display, through a connection of its own, for a plug-in to
    embed its window in. */
class HostWindow
{
public:
    HostWindow (int width, int height);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    [[nodiscard]] bool valid() const noexcept { return window != 0; }
    [[nodiscard]] unsigned long id() const noexcept { return window; }

    struct Child
    {
        unsigned long id;
        int width, height;
    };

    /** Its one child window once it is shown, within the time. */
    [[nodiscard]] std::optional<Child> waitForShownChild (std::chrono::milliseconds) const;

    /** True once it has no child window left, within the time. */
    [[nodiscard]] bool waitForNoChild (std::chrono::milliseconds) const;

    /** True once a child window's pixels differ from these, within the time. */
    [[nodiscard]] bool waitForRepaint (const Child&, const std::vector<uint32_t>& before, std::chrono::milliseconds) const;

    /** A mouse drag with the left button in a child window, from (x, y) by dy pixels down
        (up for a negative dy), as the X server would deliver it. */
    void drag (const Child&, int x, int y, int dy) const;

    /** A click at (x, y) in a child window, with the left button or the right one. */
    void click (const Child&, int x, int y, bool right = false) const;

    /** A child window's pixels, 0xRRGGBB row by row. */
    [[nodiscard]] std::vector<uint32_t> pixels (const Child&) const;

private:
    [[nodiscard]] std::vector<unsigned long> children() const;
    void send (const Child&, int type, long mask, int x, int y, unsigned state, unsigned button) const;

    _XDisplay* display;
    unsigned long window = 0;
};
} // namespace vellotrax::test
