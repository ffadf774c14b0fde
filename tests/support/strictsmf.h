// A strict reading of a Standard MIDI File, written apart from quorel's
// reader and as lenient as the format allows and no more: every count is
// trusted, running status stands only after a channel message, a data byte
// has its top bit clear, every event ends inside its chunk and every chunk
// inside the file. What a copy writes must pass it.
//
//   std::string why = strictsmf::problem(bytes);   // empty: well-formed
#ifndef TESTS_SUPPORT_STRICTSMF_H
#define TESTS_SUPPORT_STRICTSMF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strictsmf {

struct Options {
    // Every track holds exactly one end-of-track event: its last (LAST), or
    // anywhere (ONCE: a copy keeps events that its source had behind it).
    enum EndOfTrack { LAST, ONCE } endoftrack = LAST;
    // Channel message data bytes must be below 0x80 (a copy writes them
    // as the source held them, so a source with others gives a copy with
    // others).
    bool sevenbitdata = true;
    // Chunks of other types may stand around the track chunks (a copy keeps
    // those of its source, which readers step over).
    bool otherchunks = false;
};

namespace detail {

class Walk {
public:
    Walk(const std::vector<uint8_t>& bytes, const Options& options)
        : b_(bytes), options_(options) {}

    std::string run() {
        if (b_.size() < 14 || !tag(0, "MThd") || be(4, 4) != 6) return "no MThd header of length 6";
        const uint32_t format = be(8, 2), ntracks = be(10, 2);
        if (format > 2) return "format " + std::to_string(format);
        size_t pos = 14;
        for (uint32_t n = 1; n <= ntracks; ++n) {
            if (!skipother(pos)) return at(pos, "chunk longer than the file");
            if (pos + 8 > b_.size() || !tag(pos, "MTrk")) return at(pos, "no MTrk chunk");
            const size_t end = pos + 8 + be(pos + 4, 4);
            if (end > b_.size()) return at(pos, "chunk longer than the file");
            const std::string why = track(pos + 8, end);
            if (!why.empty()) return "track " + std::to_string(n) + ": " + why;
            pos = end;
        }
        if (!skipother(pos)) return at(pos, "chunk longer than the file");
        if (pos != b_.size()) return at(pos, "bytes after the last chunk");
        return "";
    }

private:
    // Steps over the chunks of other types at pos, where they may stand;
    // false when one runs past the file.
    bool skipother(size_t& pos) const {
        while (options_.otherchunks && pos + 8 <= b_.size() && !tag(pos, "MTrk")) {
            const size_t end = pos + 8 + be(pos + 4, 4);
            if (end > b_.size()) return false;
            pos = end;
        }
        return true;
    }
    bool tag(size_t pos, const char* t) const {
        for (int i = 0; i < 4; ++i)
            if (b_[pos + i] != static_cast<uint8_t>(t[i])) return false;
        return true;
    }
    uint32_t be(size_t pos, int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | b_[pos + i];
        return v;
    }
    static std::string at(size_t pos, const std::string& what) {
        return what + " at " + std::to_string(pos);
    }
    // A variable-length quantity of at most four bytes that ends before end.
    bool varlen(size_t& pos, size_t end, uint32_t& value) const {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) return false;
            const uint8_t byte = b_[pos++];
            value = value << 7 | (byte & 0x7F);
            if (byte < 0x80) return true;
        }
        return false;
    }

    std::string track(size_t pos, size_t end) const {
        int16_t running = -1;
        int endoftracks = 0;
        bool lastwasend = false;
        while (pos < end) {
            uint32_t delta;
            if (!varlen(pos, end, delta)) return at(pos, "delta time cut off");
            if (pos >= end) return at(pos, "delta time without an event");
            int16_t status = b_[pos];
            if (status < 0x80) {
                if (running < 0) return at(pos, "data byte without running status");
                status = running;
            } else {
                ++pos;
            }
            lastwasend = false;
            if (status < 0xF0) {
                running = status;
                const int kind = status & 0xF0;
                const size_t count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                if (pos + count > end) return at(pos, "channel message cut off");
                for (size_t i = 0; i < count; ++i)
                    if (options_.sevenbitdata && b_[pos + i] >= 0x80)
                        return at(pos + i, "data byte with its top bit set");
                pos += count;
                continue;
            }
            // System exclusive and meta events cancel running status.
            running = -1;
            uint32_t length;
            switch (status) {
            case 0xF0:
            case 0xF7:
                if (!varlen(pos, end, length) || pos + length > end)
                    return at(pos, "sysex count runs past the chunk");
                pos += length;
                break;
            case 0xFF: {
                if (pos >= end) return at(pos, "meta type missing");
                const uint8_t type = b_[pos++];
                if (!varlen(pos, end, length) || pos + length > end)
                    return at(pos, "meta length runs past the chunk");
                pos += length;
                if (type == 0x2F) {
                    ++endoftracks;
                    lastwasend = true;
                }
                break;
            }
            case 0xF2: pos += 2; break;
            case 0xF3: pos += 1; break;
            case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: break;
            default: return at(pos - 1, "status " + std::to_string(status));
            }
            if (pos > end) return at(end, "system message cut off");
        }
        if (endoftracks != 1 || (options_.endoftrack == Options::LAST && !lastwasend))
            return std::to_string(endoftracks) + " end-of-track events, " +
                   (lastwasend ? "one of them last" : "none last");
        return "";
    }

    const std::vector<uint8_t>& b_;
    const Options options_;
};

}  // namespace detail

// Empty when the file is well-formed; otherwise what is wrong, and where.
inline std::string problem(const std::vector<uint8_t>& bytes, const Options& options = {}) {
    return detail::Walk(bytes, options).run();
}

}  // namespace strictsmf

#endif
