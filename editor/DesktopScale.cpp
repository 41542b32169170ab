#include "editor/DesktopScale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vellotrax::DesktopScale
{
namespace
{
    constexpr double referenceDpi = 96.0; // 100 % on every desktop
    constexpr double largestScale = 16.0; // above any screen's: a larger value is damage

    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

    std::string_view trimmed (std::string_view s) noexcept
    {
        while (! s.empty() && isBlank (s.front()))
            s.remove_prefix (1);
        while (! s.empty() && isBlank (s.back()))
            s.remove_suffix (1);
        return s;
    }

    /** Digits with at most one decimal point: no sign, no exponent, at most 12 characters. */
    std::optional<double> plainNumber (std::string_view s) noexcept
    {
        if (s.size() > 12)
            return std::nullopt;
        double value = 0.0, unit = 1.0;
        bool point = false, digit = false;
        for (const char c : s)
        {
            if (c == '.' && ! point)
            {
                point = true;
                continue;
            }
            if (c < '0' || c > '9')
                return std::nullopt;
            digit = true;
            if (point)
                value += (c - '0') * (unit /= 10.0);
            else
                value = value * 10.0 + (c - '0');
        }
        return digit ? std::optional<double> (value) : std::nullopt;
    }

    /** Reads CARDs in the property's byte order, never past its end. */
    class Reader
    {
    public:
        Reader (const unsigned char* d, std::size_t n) noexcept : data (d), size (n), msbFirst (n > 0 && d[0] == 1) {}

        bool skip (std::uint64_t n) noexcept
        {
            if (n > size - pos)
                return false;
            pos += (std::size_t) n;
            return true;
        }

        /** A value of 1, 2 or 4 bytes. */
        std::optional<std::uint32_t> card (std::size_t bytes) noexcept
        {
            if (bytes > size - pos)
                return std::nullopt;
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                value |= (std::uint32_t) data[pos + (msbFirst ? bytes - 1 - i : i)] << (8 * i);
            pos += bytes;
            return value;
        }

        /** Text of n bytes, then padding to a multiple of 4. */
        std::optional<std::string_view> text (std::uint32_t n) noexcept
        {
            const auto start = pos;
            if (! skip (((std::uint64_t) n + 3) & ~(std::uint64_t) 3))
                return std::nullopt;
            return std::string_view (reinterpret_cast<const char*> (data + start), n);
        }

    private:
        const unsigned char* data;
        std::size_t size, pos = 0;
        bool msbFirst;
    };

    enum SettingType : std::uint32_t { integer = 0, string = 1, colour = 2 };

    /** Reads one setting into the result; false where it does not fit or its type is unknown. */
    bool readSetting (Reader& in, XSettings& result) noexcept
    {
        const auto type = in.card (1);
        const auto nameLength = in.skip (1) ? in.card (2) : std::nullopt;
        const auto name = nameLength ? in.text (*nameLength) : std::nullopt;
        if (! type || ! name || ! in.skip (4)) // the serial of its last change
            return false;

        if (*type == string)
        {
            const auto length = in.card (4);
            return length && in.text (*length);
        }
        if (*type == colour)
            return in.skip (8);
        if (*type != integer)
            return false;

        const auto value = in.card (4);
        if (! value)
            return false;
        const auto asInt = (int) (std::int32_t) *value; // INT32
        if (*name == "Xft/DPI")
            result.xftDpi = asInt;
        else if (*name == "Gdk/WindowScalingFactor")
            result.windowScalingFactor = asInt;
        return true;
    }
} // namespace

std::optional<double> xftDpiFromResources (std::string_view resources) noexcept
{
    constexpr std::string_view name = "Xft.dpi";
    std::optional<double> dpi;

    // Later lines override earlier ones, as in the resource database.
    while (! resources.empty())
    {
        const auto end = std::min (resources.find ('\n'), resources.size());
        auto line = trimmed (resources.substr (0, end));
        resources.remove_prefix (std::min (end + 1, resources.size()));

        if (line.substr (0, name.size()) != name)
            continue;
        line = trimmed (line.substr (name.size()));
        if (line.empty() || line.front() != ':')
            continue;
        dpi = plainNumber (trimmed (line.substr (1)));
        if (dpi && *dpi <= 0.0)
            dpi.reset();
    }
    return dpi;
}

XSettings readXSettings (const unsigned char* data, std::size_t size) noexcept
{
    XSettings result;
    // Byte order: 0 is LSBFirst, 1 MSBFirst; then 3 bytes of padding and the serial.
    if (data == nullptr || size < 12 || data[0] > 1)
        return result;

    Reader in (data, size);
    in.skip (8);
    const auto count = *in.card (4);

    // Each setting takes at least 8 bytes, so a count beyond the data ends with the data.
    for (std::uint32_t i = 0; i < count; ++i)
        if (! readSetting (in, result))
            break;
    return result;
}

std::optional<double> publishedScale (std::optional<double> resourcesDpi, const XSettings& settings) noexcept
{
    std::optional<double> largest;
    const auto consider = [&largest] (double scale)
    {
        if (std::isfinite (scale) && scale > 0.0 && scale <= largestScale)
            largest = std::max (largest.value_or (0.0), scale);
    };

    if (resourcesDpi)
        consider (*resourcesDpi / referenceDpi);
    if (settings.xftDpi)
        consider (*settings.xftDpi / 1024.0 / referenceDpi);
    if (settings.windowScalingFactor)
        consider (*settings.windowScalingFactor);
    return largest;
}
} // namespace vellotrax::DesktopScale
