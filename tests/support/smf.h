// Builders for Standard MIDI File byte fixtures, shared by every test
// folder and the fuzz oracle.
#ifndef TESTS_SUPPORT_SMF_H
#define TESTS_SUPPORT_SMF_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out = std::move(out) + part;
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

// An MTrk chunk holding the events as they stand (delta times included),
// with their true length.
inline Bytes track(const Bytes& events) {
    return Bytes{'M', 'T', 'r', 'k'} + be32(uint32_t(events.size())) + events;
}

// A whole file: header (format 1 unless told) and one chunk per track.
inline Bytes file(std::initializer_list<Bytes> tracks, uint16_t division = 96,
                  uint16_t format = 1) {
    Bytes out = header(format, uint16_t(tracks.size()), division);
    for (const Bytes& events : tracks) out = std::move(out) + track(events);
    return out;
}

// A system-exclusive message without its delta time: F0, the count, n - 1
// data bytes (counting up, below 0x70 so that none reads as a status) and F7.
inline Bytes sysexdump(uint32_t n) {
    Bytes body;
    for (uint32_t i = 0; i + 1 < n; ++i) body.push_back(uint8_t(i % 0x70));
    body.push_back(0xF7);
    return Bytes{0xF0} + varlen(n) + body;
}

// --- events, each after a delta time of 0 ------------------------------------------

// The end-of-track event.
inline const Bytes EOT{0x00, 0xFF, 0x2F, 0x00};

inline Bytes meta(uint8_t type, const Bytes& data) {
    return Bytes{0x00, 0xFF, type} + varlen(uint32_t(data.size())) + data;
}

// A meta text event of the given type.
inline Bytes text(uint8_t type, const std::string& s) {
    // Byte by byte: GCC 12 with link-time optimisation takes a block copy
    // here for an overflow (-Wstringop-overflow).
    Bytes b = Bytes{0x00, 0xFF, type} + varlen(uint32_t(s.size()));
    for (char c : s) b.push_back(static_cast<uint8_t>(c));
    return b;
}

inline Bytes name(const std::string& s) { return text(0x03, s); }

inline Bytes tempo(uint32_t t) {
    return meta(0x51, {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)});
}

// A note on and its note off a quarter (96 ticks) later.
inline Bytes note(uint8_t channel, uint8_t key) {
    return {0x00, uint8_t(0x90 | channel), key, 0x64, 0x60, uint8_t(0x80 | channel), key, 0x40};
}

inline Bytes program(uint8_t channel, uint8_t program) {
    return {0x00, uint8_t(0xC0 | channel), program};
}

inline Bytes control(uint8_t channel, uint8_t controller, uint8_t value) {
    return {0x00, uint8_t(0xB0 | channel), controller, value};
}

// A format 1 file of two tracks whose second holds n notes on channel 0
// (eight bytes each), for copies that take a while.
inline Bytes largefile(size_t n) {
    Bytes events;
    events.reserve(n * 8 + 4);
    for (size_t i = 0; i < n; ++i) {
        const Bytes one = note(0, uint8_t(40 + i % 40));
        events.insert(events.end(), one.begin(), one.end());
    }
    return header(1, 2, 96) + track(name("Tempo") + EOT) + track(events + EOT);
}

}  // namespace smf

#endif
