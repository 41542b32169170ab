#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>
#include <variant>

namespace vellotrax::render
{
struct Source
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo file in any format libsndfile knows (WAV, W64, RF64,
    AIFF and AIFF-C, CAF, FLAC, Ogg Vorbis and Opus, ...), or says in one line why not.
    The header is not trusted: length, rate and memory are checked. */
[[nodiscard]] std::variant<Source, juce::String> readAudioFile (const juce::File& file);

/** What an output file holds: WAV, AIFF or FLAC, chosen by its extension. */
[[nodiscard]] bool isWritableAudioFile (const juce::File& file);

/** The file's bytes: 24-bit, or 32-bit float WAV with `asFloat` (AIFF and FLAC stay 24-bit). */
[[nodiscard]] std::optional<juce::MemoryBlock> encodeAudio (const juce::File& target, const juce::AudioBuffer<float>& audio,
                                                            double sampleRate, bool asFloat);

/** Writes every file beside its target first and replaces the targets only once all
    bytes reached the disk; on failure returns the file that could not be written
    and leaves every target as it was. */
[[nodiscard]] std::optional<juce::File> writeAll (const std::vector<std::pair<juce::File, juce::MemoryBlock>>& files);
} // namespace vellotrax::render
