/*
 * Encodes 16-bit samples as a WAVE file held in memory. encodeWave16 gives libsndfile the
 * functions of MemoryFile as its I/O, and these share one string and one position. The bytes are
 * complete only once sf_close has succeeded, since closing brings the header up to date.
 */
#include "WaveEncoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zelvaro {
namespace {

// libsndfile's virtual I/O over a growing string.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;

    static MemoryFile& of(void* user) { return *static_cast<MemoryFile*>(user); }

    static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).bytes.size()); }

    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        MemoryFile& file = of(user);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file.position
                                                     : static_cast<sf_count_t>(file.bytes.size());
        // Stops at 0 but may go past the end; a later write then fills the gap with zero bytes.
        file.position = std::max<sf_count_t>(0, base + offset);
        return file.position;
    }

    static sf_count_t read(void* destination, sf_count_t count, void* user) {
        MemoryFile& file = of(user);
        // Beyond the end this is 0, not negative, so memcpy never gets a huge size.
        const sf_count_t available =
            std::max<sf_count_t>(0, static_cast<sf_count_t>(file.bytes.size()) - file.position);
        const sf_count_t n = std::min(count, available);
        std::memcpy(destination, file.bytes.data() + file.position, static_cast<std::size_t>(n));
        file.position += n;
        return n;
    }

    static sf_count_t write(const void* source, sf_count_t count, void* user) {
        MemoryFile& file = of(user);
        const auto end = static_cast<std::size_t>(file.position + count);
        // Grows only when needed: writing 4 bytes at position 4 of 44 overwrites them and keeps
        // the size.
        if (end > file.bytes.size()) {
            file.bytes.resize(end);
        }
        std::memcpy(file.bytes.data() + file.position, source, static_cast<std::size_t>(count));
        file.position += count;
        return count;
    }

    static sf_count_t tell(void* user) { return of(user).position; }
};

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::string encodeWave16(std::span<const std::int16_t> interleaved, int channels, int framerate) {
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write,
                     &MemoryFile::tell};
    // Declared before `file`, so it is destroyed after it: closing during an exception still uses
    // this object.
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = framerate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
    if (!file) {
        throw std::runtime_error(std::string("WAVE-Datei kann nicht erzeugt werden: ") +
                                 sf_strerror(nullptr));
    }
    // Counts single samples, not frames: 100 stereo frames are 200.
    const auto count = static_cast<sf_count_t>(interleaved.size());
    if (sf_write_short(file.get(), interleaved.data(), count) != count) {
        throw std::runtime_error(std::string("WAVE-Daten können nicht geschrieben werden: ") +
                                 sf_strerror(file.get()));
    }
    // Closed by hand because the deleter would drop the error code; release() keeps it from
    // closing a second time.
    if (const int error = sf_close(file.release()); error != 0) {
        throw std::runtime_error(std::string("WAVE-Datei kann nicht abgeschlossen werden: ") +
                                 sf_error_number(error));
    }
    // A member of a local is not moved by itself; without std::move the whole file would be
    // copied.
    return std::move(memory.bytes);
}

}  // namespace zelvaro
