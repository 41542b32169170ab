/*
 * Reads audio files into float buffers through libsndfile, encodes output as WAV, AIFF or FLAC in
 * memory, and writes all the outputs as a group. Reading checks the header's channels, rate and
 * length before it allocates, then deinterleaves the samples into a Source. WAV and AIFF are
 * encoded through the framework's writers. FLAC goes through libsndfile writing into a
 * memory-backed virtual file. writeAll puts each set of bytes in a temporary file beside its
 * target and replaces the targets only after every temporary has been written.
 */
#include "tools/render/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <mutex>
#include <sndfile.h>

namespace vellotrax::render
{
namespace
{
    // Rates a producer's file can have; anything outside is a damaged header.
    constexpr int lowestRate = 1000, highestRate = 768000;
    // Room for the longest tail and the latency on top of the input, in int samples.
    constexpr sf_count_t longestInput = std::numeric_limits<int>::max() / 2;

    // A deleter for unique_ptr, so each opened SNDFILE is closed on every return path.
    struct SndFileCloser
    {
        void operator() (SNDFILE* f) const { sf_close (f); }
    };

    std::variant<Source, juce::String> readOpened (SNDFILE* file, const SF_INFO& info, const juce::String& path)
    {
        if (info.channels < 1 || info.channels > 2)
            return "only mono and stereo files are supported, not " + juce::String (info.channels) + " channels: " + path;
        if (info.samplerate < lowestRate || info.samplerate > highestRate)
            return "the sample rate " + juce::String (info.samplerate) + " Hz of " + path + " is outside "
                 + juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz";
        // The cap also keeps the (int) casts below in range.
        if (info.frames < 0 || info.frames > longestInput)
            return "the length in the header of " + path + " is impossible";

        std::vector<float> interleaved;
        Source source;
        try
        {
            // A header that is in range but larger than memory ends in bad_alloc, which is
            // reported as a message.
            interleaved.resize ((size_t) (info.frames * info.channels));
            source.audio.setSize (info.channels, (int) info.frames);
        }
        catch (const std::bad_alloc&)
        {
            return "not enough memory to read " + path;
        }

        const auto frames = sf_readf_float (file, interleaved.data(), info.frames);
        // A short read, such as a file cut off after its header, is an error, so partial audio is
        // never returned.
        if (frames != info.frames)
            return "cannot read the samples of " + path;
        // Frame i, channel c sits at index i*channels + c; in stereo, frame 3's right sample is
        // index 7.
        for (int c = 0; c < info.channels; ++c)
            for (int i = 0; i < (int) frames; ++i)
                source.audio.setSample (c, i, interleaved[(size_t) i * (size_t) info.channels + (size_t) c]);
        source.sampleRate = info.samplerate;
        return source;
    }

    std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
    {
        if (file.hasFileExtension ("wav"))
            return std::make_unique<juce::WavAudioFormat>();
        if (file.hasFileExtension ("aif;aiff"))
            return std::make_unique<juce::AiffAudioFormat>();
        return nullptr;
    }

    /** A growing block of memory that libsndfile writes into as into a file. */
    struct MemoryFile
    {
        juce::MemoryBlock bytes;
        sf_count_t position = 0;

        static MemoryFile& of (void* user) { return *static_cast<MemoryFile*> (user); }

        static SF_VIRTUAL_IO io()
        {
            SF_VIRTUAL_IO io {};
            io.get_filelen = [] (void* user) { return (sf_count_t) of (user).bytes.getSize(); };
            io.seek = [] (sf_count_t offset, int whence, void* user)
            {
                auto& file = of (user);
                // SEEK_SET counts from 0. A position before the start is clamped to 0, while a
                // position past the end is allowed and is filled by the next write.
                const auto base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? (sf_count_t) file.bytes.getSize() : 0;
                file.position = std::max<sf_count_t> (0, base + offset);
                return file.position;
            };
            // Reads return no bytes, because this virtual file is opened only for writing.
            io.read = [] (void*, sf_count_t, void*) -> sf_count_t { return 0; };
            io.write = [] (const void* data, sf_count_t count, void* user)
            {
                auto& file = of (user);
                const auto end = (size_t) (file.position + count);
                if (end > file.bytes.getSize())
                    file.bytes.setSize (end, true);
                file.bytes.copyFrom (data, (int) file.position, (size_t) count);
                file.position += count;
                return count;
            };
            io.tell = [] (void* user) { return of (user).position; };
            return io;
        }
    };

    /** FLAC through libsndfile, so that the renderer needs no particular libFLAC version
        and one build runs on Debian 12 and 13 alike. */
    std::optional<juce::MemoryBlock> encodeFlac (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        MemoryFile memory;
        auto io = MemoryFile::io();
        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = audio.getNumChannels();
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        {
            const std::unique_ptr<SNDFILE, SndFileCloser> file (sf_open_virtual (&io, SFM_WRITE, &info, &memory));
            if (file == nullptr)
                return std::nullopt;
            // With clipping on, samples beyond ±1.0 are clamped to full scale when converted to
            // 24-bit integers.
            sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
            std::vector<float> interleaved ((size_t) audio.getNumSamples() * (size_t) info.channels);
            for (int c = 0; c < info.channels; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    interleaved[(size_t) i * (size_t) info.channels + (size_t) c] = audio.getSample (c, i);
            if (sf_writef_float (file.get(), interleaved.data(), audio.getNumSamples()) != audio.getNumSamples())
                return std::nullopt;
        } // closing writes the stream's header
        return std::move (memory.bytes);
    }

    bool writeFully (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        {
            juce::FileOutputStream out (file);
            // A failed open or write returns at once, and the stream's destructor still closes the
            // file.
            if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
                return false;
            out.flush();
            if (! out.getStatus().wasOk())
                return false;
        }
        // The stream's final flush does not report a short write (a full disk): the size does.
        return file.getSize() == (juce::int64) bytes.getSize();
    }
} // namespace

std::variant<Source, juce::String> readAudioFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return "no such input file: " + path;

    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> opened;
    {
        // The reason for a failed open is kept in one place for all threads.
        static std::mutex openMutex;
        const std::scoped_lock lock (openMutex);
        // sf_open returns null on failure. sf_strerror(nullptr) then reports that last error, and
        // it is read under the same lock so another thread's open cannot replace it first.
        opened.reset (sf_open (path.toRawUTF8(), SFM_READ, &info));
        if (opened == nullptr)
            return "cannot read " + path + " as audio (" + juce::String (sf_strerror (nullptr)).trim() + ")";
    }
    // The lock is released before the samples are read, so only the opens are serialised.
    return readOpened (opened.get(), info, path);
}

bool isWritableAudioFile (const juce::File& file)
{
    // No framework format is used for FLAC, which is encoded separately and so is accepted by its
    // extension alone.
    return formatFor (file) != nullptr || file.hasFileExtension ("flac");
}

std::optional<juce::MemoryBlock> encodeAudio (const juce::File& target, const juce::AudioBuffer<float>& audio,
                                              double sampleRate, bool asFloat)
{
    // FLAC is checked first because formatFor returns nullptr for it.
    if (target.hasFileExtension ("flac"))
        return encodeFlac (audio, sampleRate);
    const auto format = formatFor (target);
    if (format == nullptr)
        return std::nullopt;

    juce::MemoryBlock bytes;
    {
        // Once the writer exists it owns the stream; if creation fails the stream is still ours
        // and is deleted by hand.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        // asFloat applies only to WAV, so an AIFF target with asFloat still gets 24 bits.
        const int bits = asFloat && target.hasFileExtension ("wav") ? 32 : 24;
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream, sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return std::nullopt;
        }
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return std::nullopt;
    } // the writer completes its header here
    return bytes;
}

std::optional<juce::File> writeAll (const std::vector<std::pair<juce::File, juce::MemoryBlock>>& files)
{
    std::vector<std::unique_ptr<juce::TemporaryFile>> temps;
    for (const auto& [target, bytes] : files)
    {
        // TemporaryFile creates its file beside the target and deletes it when destroyed, so on an
        // early return the temporaries are removed and no target has been touched.
        temps.push_back (std::make_unique<juce::TemporaryFile> (target));
        if (! writeFully (temps.back()->getFile(), bytes))
            return target;
    }
    // Targets are replaced in list order, and only after every temporary holds its full bytes.
    for (size_t i = 0; i < files.size(); ++i)
        if (! temps[i]->overwriteTargetFileWithTemporary())
            return files[i].first;
    return std::nullopt;
}
} // namespace vellotrax::render
