#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vellotrax::test
{
/** An _XSETTINGS_SETTINGS property as a settings daemon writes it. */
class XSettingsBytes
{
public:
    explicit XSettingsBytes (bool msbFirst = false) : msb (msbFirst)
    {
        bytes = { (unsigned char) (msb ? 1 : 0), 0, 0, 0 };
        card (7, 4); // serial
        card (0, 4); // count, set as settings are added
    }

    XSettingsBytes& integer (const std::string& name, std::uint32_t value) { return add (0, name).card (value, 4); }

    XSettingsBytes& string (const std::string& name, const std::string& value)
    {
        return add (1, name).card ((std::uint32_t) value.size(), 4).padded (value);
    }

    XSettingsBytes& colour (const std::string& name) { return add (2, name).card (0xffff, 2).card (0, 2).card (0, 2).card (0xffff, 2); }

    /** Says there are this many settings, whatever follows. */
    XSettingsBytes& count (std::uint32_t n)
    {
        for (int i = 0; i < 4; ++i)
            bytes[(std::size_t) (8 + i)] = (unsigned char) (n >> (8 * (msb ? 3 - i : i)));
        return *this;
    }

    /** The serial of the whole property, in its header. */
    XSettingsBytes& serial (std::uint32_t n)
    {
        for (int i = 0; i < 4; ++i)
            bytes[(std::size_t) (4 + i)] = (unsigned char) (n >> (8 * (msb ? 3 - i : i)));
        return *this;
    }

    /** The serial of the change recorded with the settings added from here on. */
    XSettingsBytes& changedAt (std::uint32_t n)
    {
        settingSerial = n;
        return *this;
    }

    XSettingsBytes& byteOrder (unsigned char order)
    {
        bytes[0] = order;
        return *this;
    }

    XSettingsBytes& raw (std::initializer_list<unsigned char> more)
    {
        bytes.insert (bytes.end(), more);
        return *this;
    }

    const std::vector<unsigned char>& data() const { return bytes; }

    /** Where the header and each setting end. */
    std::vector<std::size_t> settingEnds() const
    {
        auto ends = starts;
        ends.push_back (bytes.size());
        return ends;
    }

private:
    XSettingsBytes& card (std::uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back ((unsigned char) (value >> (8 * (msb ? n - 1 - i : i))));
        return *this;
    }

    XSettingsBytes& padded (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.resize ((bytes.size() + 3) & ~(std::size_t) 3);
        return *this;
    }

    XSettingsBytes& add (unsigned char type, const std::string& name)
    {
        count (++settings);
        starts.push_back (bytes.size());
        bytes.push_back (type);
        bytes.push_back (0);
        return card ((std::uint32_t) name.size(), 2).padded (name).card (settingSerial, 4);
    }

    bool msb;
    std::uint32_t settings = 0, settingSerial = 3;
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> starts;
};
} // namespace vellotrax::test
