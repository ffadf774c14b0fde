// The round-trip oracle of the copy targets. A copy of a source that reads
// without error must be a well-formed file whose every track reads back with
// the events of its source track at the same ticks, the documented
// normalisations aside:
//   - one end-of-track event per track: end-of-track events are not compared;
//   - a note-off of velocity 0 may be written as a note-on of velocity 0
//     (both read as a note-off);
//   - system-exclusive data that a reader found by its F7, without a count
//     of its own, is written with its count: messages are compared by what
//     they hold after their count;
//   - controllers are compared as controllers, whether or not a sequence of
//     them reads as a pitch bend range.
// A source whose channel or system common messages hold a data byte of 0x80
// or more is not compared: a file cannot hold such bytes there, and the
// writer passes them on (or takes their low 7 bits) by design. Nor is one
// with a tempo event of other than three bytes where the copy reads meta
// events by name: the reader takes a tempo from three bytes whatever the
// length says, which after a copy may be other bytes.
#ifndef FUZZ_ORACLE_H
#define FUZZ_ORACLE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/recorder.h"
#include "support/strictsmf.h"

namespace oracle {

using Track = std::vector<std::string>;   // "tick event(arguments)"

// Reads a file with controllers and sysex delivered generically (and meta
// events too with GENERICMETA, as a copy that forwards them so reads them),
// and keeps per track its events with their ticks. A channel map, as
// MidiCopy's, is applied on the way: -1 drops the channel's events.
class Log : public Recorder {
public:
    explicit Log(const char* name, uint16_t flags = 0, const int16_t* channelmap = nullptr)
        : Recorder(name), map_(channelmap) {
        fulldata = true;
        setflags(flags | GENERICCONTROL | GENERICSYSEX);
    }

    bool clean() const { return clean_; }
    // A channel prefix delivered as a meta event (GENERICMETA) follows the
    // map too, as the tool's copy has it.
    bool mapprefixmeta = false;

    std::vector<Track> tracks() const {
        std::vector<Track> out;
        uint32_t tick = 0;
        for (const std::string& line : calls) {
            if (line.rfind("trackstart(", 0) == 0) {
                out.emplace_back();
                tick = 0;
            } else if (line.rfind("time(", 0) == 0) {
                tick += static_cast<uint32_t>(std::stoul(line.substr(5)));
            } else if (!out.empty() && !skipped(line)) {
                out.back().push_back(std::to_string(tick) + " " + line);
            }
        }
        return out;
    }

    void error(const char* message) override {
        clean_ = false;
        Recorder::error(message);
    }

    // What a message holds after its own count, when it has one.
    void sysex(int32_t length, const uint8_t* data) override {
        uint32_t count = 0;
        for (int32_t k = 0; data && k < 4 && k < length; ++k) {
            count = count << 7 | (data[k] & 0x7F);
            if (data[k] >= 0x80) continue;
            if (int64_t{count} + k + 1 == length) {
                data += k + 1;
                length -= k + 1;
            }
            break;
        }
        Recorder::sysex(length, length > 0 ? data : nullptr);
    }

    void meta(int16_t type, int32_t length, const uint8_t* data) override {
        if (!mapprefixmeta || !map_ || type != 0x20 || length != 1 || !data || data[0] >= 16)
            return Recorder::meta(type, length, data);
        if (map_[data[0]] < 0) return;
        const uint8_t prefix = static_cast<uint8_t>(map_[data[0]]);
        Recorder::meta(type, length, &prefix);
    }
    void channelprefix(int16_t channel) override {
        const int16_t value = channel & 0xFF;
        if (!map_ || value >= 16) return Recorder::channelprefix(value);
        if (map_[value] >= 0) Recorder::channelprefix(map_[value]);
    }
    void program(int16_t c, int16_t p) override {
        if (mapped(c)) Recorder::program(c, p);
    }
    void control(int16_t c, int16_t n, int16_t v) override {
        if (mapped(c)) Recorder::control(c, n, v);
    }
    void noteon(int16_t c, int16_t n, int16_t v) override {
        if (mapped(c)) Recorder::noteon(c, n, v);
    }
    void noteoff(int16_t c, int16_t n, int16_t v) override {
        if (mapped(c)) Recorder::noteoff(c, n, v);
    }
    void pitchbend(int16_t c, int16_t v) override {
        if (mapped(c)) Recorder::pitchbend(c, v);
    }
    void polyaftertouch(int16_t c, int16_t n, int16_t p) override {
        if (mapped(c)) Recorder::polyaftertouch(c, n, p);
    }
    void aftertouch(int16_t c, int16_t p) override {
        if (mapped(c)) Recorder::aftertouch(c, p);
    }

private:
    // Chunks of other types belong to no track: a copy moves those between
    // tracks behind the last one.
    static bool skipped(const std::string& line) {
        for (const char* prefix : {"endoftrack(", "meta(47,", "percent(", "warning(", "trackend(",
                                   "finished(", "header(", "chunk("})
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool mapped(int16_t& channel) const {
        if (!map_) return true;
        if (map_[channel] < 0) return false;
        channel = map_[channel];
        return true;
    }

    const int16_t* map_;
    bool clean_ = true;
};

// Whether the file may be compared (above): every channel and system common
// message holds 7-bit data bytes only and, where meta events are read by
// name, every tempo event has its three bytes.
inline bool comparable(const char* name, bool metabyname) {
    class Raw : public MidiRead {
    public:
        Raw(const char* file, bool metabyname) : MidiRead(file, nullptr, 0), byname(metabyname) {
            flags_ = RAWNOTE | RAWPOLYAFTERTOUCH | RAWCONTROL | RAWPROGRAM | RAWAFTERTOUCH |
                     RAWPITCHBEND | RAWSYSTEM;
        }
        const bool byname;
        bool high = false;
        void event(int16_t status, int32_t length, const uint8_t* data) override {
            const bool message = status < 0xF0 || status == 0xF2 || status == 0xF3;
            for (int32_t i = 0; message && data && i < length; ++i) high |= data[i] >= 0x80;
            // A raw meta event: its type, its length field, its data.
            if (byname && status == 0xFF && length >= 2 && data && data[0] == 0x51)
                high |= !(data[1] == 3 && length == 5);
        }
        void meta(int16_t type, int32_t length, const uint8_t*) override {
            high |= byname && type == 0x51 && length != 3;   // cut, not raw
        }
        void error(const char*) override {}
        void warning(const char*) override {}
    } raw(name, metabyname);
    raw.run();
    return !raw.high;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "round trip: %s\n", what.c_str());
    std::abort();
}

// The copy must be well-formed and its track i must read as source track
// order[i] (numbers from 1).
inline void expectsame(const std::vector<Track>& source, const std::vector<int>& order,
                       const char* copyname, strictsmf::Options options, uint16_t flags) {
    std::vector<uint8_t> copybytes;
    if (FILE* f = std::fopen(copyname, "rb")) {
        uint8_t block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            copybytes.insert(copybytes.end(), block, block + n);
        std::fclose(f);
    }
    const std::string problem = strictsmf::problem(copybytes, options);
    if (!problem.empty()) fail("the copy is not well-formed: " + problem);
    Log copy(copyname, flags);
    if (!copy.run() || !copy.clean()) fail("the copy does not read back without error");
    const std::vector<Track> copied = copy.tracks();
    if (copied.size() != order.size())
        fail(std::to_string(copied.size()) + " tracks copied of " + std::to_string(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        const Track& want = source.at(static_cast<size_t>(order[i] - 1));
        const Track& got = copied[i];
        for (size_t k = 0; k < want.size() || k < got.size(); ++k) {
            const std::string a = k < want.size() ? want[k] : "(nothing)";
            const std::string b = k < got.size() ? got[k] : "(nothing)";
            if (a != b)
                fail("track " + std::to_string(i + 1) + ", event " + std::to_string(k + 1) +
                     ": source " + a + ", copy " + b);
        }
    }
}

}  // namespace oracle

#endif
