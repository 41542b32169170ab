#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace vellotrax::test
{
/** Publishes a desktop's scale on the display as xrdb and a settings daemon do, through
    a connection of its own, and takes it back when it goes. */
class DesktopPublisher
{
public:
    DesktopPublisher();
    ~DesktopPublisher();
    DesktopPublisher (const DesktopPublisher&) = delete;
    DesktopPublisher& operator= (const DesktopPublisher&) = delete;

    /** The root window's RESOURCE_MANAGER text. */
    bool resources (const std::string& text) const;

    /** A window of ours with these _XSETTINGS_SETTINGS bytes, owning _XSETTINGS_S0. */
    bool settings (const std::vector<unsigned char>& bytes) const;

private:
    _XDisplay* display;
};
} // namespace vellotrax::test
