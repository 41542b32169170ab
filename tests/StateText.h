#pragma once

// The plug-in's saved state as bytes, and the framework's text form of bytes (in LV2
// state and the app's settings), for tests with no framework on their side.

#include <cstdint>
#include <string>
#include <string_view>

namespace vellotrax::test
{
/** The state around `xml`: magic, length, the text and its terminating zero. */
inline std::string stateBlob (const std::string& xml)
{
    std::string blob = "VC2!";
    const auto length = (uint32_t) xml.size();
    for (int i = 0; i < 4; ++i)
        blob += (char) ((length >> (8 * i)) & 0xff);
    return blob + xml + '\0';
}

/** The framework's text form of a block of bytes: the size, a dot, then six bits a
    character, lowest bit first. */
namespace FrameworkBase64
{
    inline constexpr std::string_view digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    inline std::string encode (const std::string& bytes)
    {
        std::string text = std::to_string (bytes.size()) + ".";
        const size_t bits = bytes.size() * 8;
        for (size_t start = 0; start < bits; start += 6)
        {
            size_t value = 0;
            for (size_t i = 0; i < 6 && start + i < bits; ++i)
                value |= (size_t) ((bytes[(start + i) / 8] >> ((start + i) % 8)) & 1) << i;
            text += digits[value];
        }
        return text;
    }

    inline std::string decode (const std::string& text)
    {
        const auto dot = text.find ('.');
        if (dot == std::string::npos || dot == 0)
            return {};
        std::string bytes (std::stoul (text.substr (0, dot)), '\0');
        size_t start = 0;
        for (const char c : text.substr (dot + 1))
        {
            const auto value = digits.find (c);
            if (value == std::string_view::npos)
                continue;
            for (size_t i = 0; i < 6 && start + i < bytes.size() * 8; ++i)
                if ((value >> i) & 1)
                    bytes[(start + i) / 8] = (char) (bytes[(start + i) / 8] | (1 << ((start + i) % 8)));
            start += 6;
        }
        return bytes;
    }
} // namespace FrameworkBase64
} // namespace vellotrax::test
