#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <optional>
#include <string_view>

namespace vellotrax
{
/** The checks below mirror quirks of one version of the framework's XML parser: its
    UTF-8 decoder, its recursion per element, its tokenising and its endless loop on a
    processing instruction inside an element. They were reviewed against this version
    (in the framework's JUCE_VERSION form); a test fails when the framework changes, so
    that they are reviewed again and this number updated. */
inline constexpr int xmlParserReviewedForJuceVersion = 0x080006;

/** The XML text inside a state blob (magic, length, text), cut where the framework's
    reader cuts it; nothing when the header is not acceptable. */
[[nodiscard]] std::optional<std::string_view> stateBlobText (const void* data, int sizeInBytes) noexcept;

/** True when the framework's XML parser can safely read this text: valid UTF-8 (its
    decoder reads past the end of a truncated sequence) nested at most 64 elements deep. */
[[nodiscard]] bool isSafeToParse (std::string_view xmlText) noexcept;

/** Strict UTF-8: no stray continuation bytes, truncated sequences, overlong forms or surrogates. */
[[nodiscard]] bool isValidUtf8 (std::string_view text) noexcept;

/** True when the framework's XML parser would nest no deeper than `maxDepth` elements
    on this text. The parser recurses once per level, so a deeply nested text would
    overflow the host's stack. Constructs this check does not follow exactly (a DTD,
    unknown entities, stray characters inside a tag) count as too deep, and so do
    processing instructions inside elements, on which the parser never returns. */
[[nodiscard]] bool isNestedAtMost (std::string_view xmlText, int maxDepth) noexcept;

/** True when some element of the tree carries one attribute name twice: not well-formed
    XML, and the tree would read one copy while saving the other. */
[[nodiscard]] bool hasRepeatedAttributes (const juce::ValueTree& tree);

/** A "value" that reads as not-a-number counts as 0, like any text without a number. */
void readNanValuesAsZero (juce::ValueTree& state);
} // namespace vellotrax
