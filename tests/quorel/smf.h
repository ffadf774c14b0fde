// Builders for Standard MIDI File byte fixtures.
#ifndef TESTS_QUOREL_SMF_H
#define TESTS_QUOREL_SMF_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes varlen(uint32_t v) {
    Bytes out{uint8_t(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}

// n bytes of the value fill.
inline Bytes fill(size_t n, uint8_t value = 0) { return Bytes(n, value); }

// An MThd chunk.
inline Bytes header(uint16_t format, uint16_t ntracks, uint16_t division) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format),
            uint8_t(ntracks >> 8), uint8_t(ntracks), uint8_t(division >> 8), uint8_t(division)};
}

// An MTrk chunk holding the events as they stand (delta times included).
inline Bytes track(const Bytes& events) {
    return cat({{'M', 'T', 'r', 'k'}, be32(uint32_t(events.size())), events});
}

// A meta event with a zero delta time.
inline Bytes meta(uint8_t type, const Bytes& data) {
    return cat({{0x00, 0xFF, type}, varlen(uint32_t(data.size())), data});
}

inline const Bytes ENDOFTRACK{0x00, 0xFF, 0x2F, 0x00};

// A whole file: header (format 1 unless told) and one chunk per track.
inline Bytes file(std::initializer_list<Bytes> tracks, uint16_t division = 96,
                  uint16_t format = 1) {
    Bytes out = header(format, uint16_t(tracks.size()), division);
    for (const Bytes& events : tracks) {
        Bytes chunk = track(events);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// An anonymous temporary file holding the bytes, at position 0; the caller
// closes it.
inline FILE* tempfile(const Bytes& bytes) {
    FILE* f = std::tmpfile();
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        std::rewind(f);
    }
    return f;
}

// A named temporary file holding the bytes; removed on destruction.
class TempPath {
public:
    explicit TempPath(const Bytes& bytes) {
        char name[] = "/tmp/quorel-test-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        if (FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempPath() { std::remove(path_.c_str()); }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace smf

#endif
