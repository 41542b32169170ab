/*
 * Screens a saved state blob before the framework's XML parser reads it. stateBlobText checks the
 * 8-byte header (four magic bytes, then a little-endian length) and returns the text, cut at the
 * declared length or at the first NUL. isSafeToParse then requires strict UTF-8 and runs
 * NestingScan. NestingScan is a single forward pass that mimics the parser's tokenising, records
 * the deepest element nesting, and gives up on anything it cannot follow. hasRepeatedAttributes
 * and readNanValuesAsZero work on a ValueTree instead of on text.
 */
#include "plugin/StateBlob.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace vellotrax
{
// Needs more than 8 bytes, so at least one byte of text follows the header. Example: a 20-byte
// blob that declares a length of 100 leaves 12 available bytes; a NUL at the sixth of them yields
// a 5-character view into the caller's buffer, which must outlive the view.
std::optional<std::string_view> stateBlobText (const void* data, int sizeInBytes) noexcept
{
    constexpr char magic[] { 'V', 'C', '2', '!' };
    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (data, magic, 4) != 0)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    // The length is read as unsigned and cast to int, so a declared length with its top bit set
    // comes out negative and is refused just below, like zero.
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return std::nullopt;

    // Clamps to the bytes actually present, so a length that overstates the blob cannot read past
    // its end.
    const auto available = static_cast<size_t> (std::min (sizeInBytes - 8, length));
    const auto* text = bytes + 8;
    const auto* end = static_cast<const char*> (std::memchr (text, 0, available));
    // With no NUL in range, the whole available range is the text.
    return std::string_view (text, end != nullptr ? static_cast<size_t> (end - text) : available);
}

namespace
{
    // Walks a text the way the framework's parser does, counting how deep it nests.
    class NestingScan
    {
    public:
        explicit NestingScan (std::string_view t) : text (t) {}

        // Text outside markup is skipped byte by byte. Entities must be ones skipEntity knows, and
        // each '<' goes to markup. Any refusal empties the result, which isNestedAtMost treats as
        // too deep. Example: "<a><b/></a>" reaches depth 2 at b, drops to 1 after "/>" and to 0
        // after "</a>", so it returns 2.
        std::optional<int> deepest() noexcept
        {
            while (i < text.size())
            {
                if (text[i] == '&')
                {
                    if (! skipEntity())
                        return std::nullopt;
                }
                else if (text[i] != '<')
                {
                    ++i;
                }
                else if (! markup())
                {
                    return std::nullopt;
                }
            }
            return maxDepth;
        }

    private:
        // Space plus the control characters 9 to 13: tab, newline, vertical tab, form feed and
        // carriage return.
        static bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

        static bool isName (char c) noexcept
        {
            const auto u = static_cast<unsigned char> (c);
            // Every byte from 0x80 up counts as a name character, so multi-byte UTF-8 names pass
            // through whole.
            return std::isalnum (u) != 0 || c == '_' || c == '-' || c == ':' || c == '.' || u >= 0x80;
        }

        bool startsWith (std::string_view s) const noexcept { return text.substr (i, s.size()) == s; }

        bool startsWithIgnoringCase (std::string_view s) const noexcept
        {
            const auto candidate = text.substr (i, s.size());
            return candidate.size() == s.size()
                && std::equal (s.begin(), s.end(), candidate.begin(), [] (char a, char b)
                               { return std::tolower (static_cast<unsigned char> (a)) == std::tolower (static_cast<unsigned char> (b)); });
        }
        void skipSpace() noexcept { while (i < text.size() && isSpace (text[i])) ++i; }
        void skipName() noexcept { while (i < text.size() && isName (text[i])) ++i; }
        char peek() const noexcept { return i < text.size() ? text[i] : '\0'; }

        // With no terminator left, the scan jumps to the end, so an unclosed comment or CDATA
        // section swallows the rest of the text without changing depth.
        void skipPast (std::string_view terminator) noexcept
        {
            const auto found = text.find (terminator, i);
            i = found == std::string_view::npos ? text.size() : found + terminator.size();
        }

        // Markup at a '<': returns false for constructs the scan does not follow.
        bool markup() noexcept
        {
            if (startsWith ("<!--"))
                skipPast ("-->");
            else if (startsWith ("<?"))
            {
                // Inside an element, the parser loops for ever on a processing
                // instruction followed by text.
                if (depth > 0)
                    return false;
                skipPast ("?>");
            }
            else if (startsWith ("<![CDATA["))
                skipPast ("]]>");
            else if (startsWith ("</"))
            {
                // A stray close tag at depth 0 leaves depth at 0 instead of going negative; the
                // close tag's name is never matched against the open one.
                depth = std::max (0, depth - 1);
                skipPast (">");
            }
            else if (startsWith ("<!"))
                return false; // a DTD can define entities that expand into elements
            else
                return openTag();
            return true;
        }

        // Depth counts as soon as the name is read, before the attributes, so a tag cut off by the
        // end of the text still counts and returns true.
        bool openTag() noexcept
        {
            ++i;
            skipSpace();
            // Spaces between '<' and the name are allowed; anything other than a name character
            // after them is refused.
            if (! isName (peek()))
                return false;
            skipName();
            maxDepth = std::max (maxDepth, ++depth);

            for (;;)
            {
                skipSpace();
                if (i >= text.size())
                    return true;
                // A self-closing tag undoes its own increment, but maxDepth has already recorded
                // the deeper level.
                if (startsWith ("/>"))
                {
                    i += 2;
                    --depth;
                    return true;
                }
                if (peek() == '>')
                {
                    ++i;
                    return true;
                }
                // Each attribute must be a name, optional spaces, '=', optional spaces, then a
                // quoted value; a bare or unquoted attribute is refused.
                if (! isName (peek()))
                    return false;
                skipName();
                skipSpace();
                if (peek() != '=')
                    return false;
                ++i;
                skipSpace();
                if (! skipQuoted())
                    return false;
            }
        }

        bool skipQuoted() noexcept
        {
            // Entities inside the value follow the same rules as in text. A value left unclosed at
            // the end still steps i past the end, and openTag then stops at the end of the text.
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            for (++i; i < text.size() && text[i] != quote;)
            {
                if (text[i] == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                {
                    ++i;
                }
            }
            ++i;
            return true;
        }

        // Only the five named entities and well-formed character references: the
        // parser reads anything else up to the next ';', wherever that is.
        bool skipEntity() noexcept
        {
            // The named entities match in any letter case, so "&AMP;" passes too.
            for (std::string_view named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            {
                if (startsWithIgnoringCase (named))
                {
                    i += named.size();
                    return true;
                }
            }

            // Otherwise only &#digits; or &#xhex; pass, with up to 12 decimal or 8 hex digits and
            // a closing ';'. Example: "&#x41;" reads the 'x' and two hex digits, then finds ';'
            // and moves i past it; "&#;" is refused.
            size_t j = i + 1;
            if (j >= text.size() || text[j] != '#')
                return false;
            const bool hex = j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X');
            j += hex ? 2 : 1;
            const size_t digitsStart = j;
            while (j < text.size() && (hex ? std::isxdigit (static_cast<unsigned char> (text[j])) : std::isdigit (static_cast<unsigned char> (text[j]))) != 0)
                ++j;
            const size_t digits = j - digitsStart;
            if (digits == 0 || digits > (hex ? 8u : 12u) || j >= text.size() || text[j] != ';')
                return false;
            i = j + 1;
            return true;
        }

        // A view only: the caller's text must outlive the scan.
        std::string_view text;
        // i is the read position, depth the current nesting and maxDepth the highest nesting
        // reached so far.
        size_t i = 0;
        int depth = 0;
        int maxDepth = 0;
    };
} // namespace

bool isNestedAtMost (std::string_view xmlText, int maxDepth) noexcept
{
    const auto depth = NestingScan (xmlText).deepest();
    // A scan that gave up has no value, so any construct it refuses answers false.
    return depth.has_value() && *depth <= maxDepth;
}

// Walks one sequence at a time: the lead byte fixes how many continuation bytes follow (0 to 3).
// Leads 0x80 to 0xC1 and above 0xF4 are invalid. Example: C3 A9 has one extra byte, A9 lies within
// 0x80..0xBF, and i moves on by 2.
bool isValidUtf8 (std::string_view text) noexcept
{
    const auto byteAt = [&] (size_t i) { return static_cast<unsigned char> (text[i]); };
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = byteAt (i);
        const size_t extra = lead < 0x80 ? 0 : lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2
                           : lead >= 0xf0 && lead <= 0xf4 ? 3 : 4;
        // Also refuses a sequence that the text ends inside, such as E2 82 as the last two bytes.
        if (extra == 4 || i + extra >= text.size())
            return false;

        // The second byte's range also excludes overlong forms, surrogates and code points above U+10FFFF.
        const auto low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const auto high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto b = byteAt (i + k);
            // Only the first continuation byte uses the narrowed range; later ones take
            // 0x80..0xBF.
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isSafeToParse (std::string_view xmlText) noexcept
{
    constexpr int maxNesting = 64; // our own blobs nest two deep
    // The && short-circuits, so the nesting scan runs only on text that is valid UTF-8.
    return isValidUtf8 (xmlText) && isNestedAtMost (xmlText, maxNesting);
}

bool hasRepeatedAttributes (const juce::ValueTree& tree)
{
    std::unordered_set<const void*> names; // identifiers are pooled: one address per name
    // Each element's own attributes go into a fresh set, so the same name on different elements is
    // fine; children are checked recursively after.
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    return std::any_of (tree.begin(), tree.end(), [] (const juce::ValueTree& child) { return hasRepeatedAttributes (child); });
}

// Only the direct children of state are looked at, not deeper descendants. The loop's ValueTree
// copies share the underlying tree, so setProperty changes state itself, and a value that converts
// to NaN becomes 0.0.
void readNanValuesAsZero (juce::ValueTree& state)
{
    // Built once, on the first call.
    static const juce::Identifier value ("value");
    for (auto child : state)
        if (child.hasProperty (value) && std::isnan (static_cast<double> (child[value])))
            child.setProperty (value, 0.0, nullptr);
}
} // namespace vellotrax
