// Fuzz target: -split and -flatten as the tool makes them, on any input,
// with the round-trip oracle. The source is split into one file and
// flattened into another, and the split file is flattened again. When the
// source reads cleanly (no error, and channel and system messages of 7-bit
// data only, which the writer does not promise to keep), then:
//   - every track of the split copy holds exactly the events of its part of
//     its source track (a new channel track's name aside), at their times,
//     and ends where the source track ends;
//   - the flattened copy holds the events of all source tracks merged by
//     time, those of one time in track order, and ends at the latest end;
//   - split then flattened gives back every channel's events in time, and
//     every other event.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "fuzzfiles.h"
#include "karvel.h"

namespace {

// One event as the reader reports it, with its channel (-1 for events other
// than channel messages) and absolute tick.
struct Event {
    uint64_t tick;
    int16_t channel;
    std::string what;
    bool operator==(const Event&) const = default;
};

struct Track {
    std::vector<Event> events;
    uint64_t end = 0;   // the tick of the track's last delta time
};

// Reads every track of a file into Tracks; fails on any error.
class EventLog : public MidiRead {
public:
    explicit EventLog(const char* name) : MidiRead(name, nullptr, 0) {
        // Pitch bends raw, so that their data bytes can be seen.
        flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | RAWPITCHBEND;
    }
    int16_t format() const { return format_; }
    std::vector<Track> tracks;
    bool failed = false;
    bool highdata = false;

    void trackstart(int16_t, uint32_t, int16_t) override { tracks.emplace_back(); }
    void time(uint32_t delta) override {
        if (!tracks.empty()) tracks.back().end += delta;
    }
    void meta(int16_t type, int32_t length, const uint8_t* data) override {
        if (type == 0x2F) return;   // every copied track ends with its own
        add(-1, words("meta", {type}) + bytes(length, data));
    }
    void sysex(int32_t length, const uint8_t* data) override { add(-1, "sysex" + bytes(length, data)); }
    void program(int16_t c, int16_t p) override { channel(c, "program", {p}); }
    void control(int16_t c, int16_t n, int16_t v) override { channel(c, "control", {n, v}); }
    void noteon(int16_t c, int16_t n, int16_t v) override { channel(c, "noteon", {n, v}); }
    void noteoff(int16_t c, int16_t n, int16_t v) override { channel(c, "noteoff", {n, v}); }
    void event(int16_t status, int32_t, const uint8_t* data) override {
        channel(status & 0x0F, "pitchbend", {data[0], data[1]});
    }
    void polyaftertouch(int16_t c, int16_t n, int16_t p) override { channel(c, "poly", {n, p}); }
    void aftertouch(int16_t c, int16_t p) override { channel(c, "pressure", {p}); }
    void songposition(int16_t p) override {
        highdata |= p < 0 || p >= 0x4000;
        add(-1, words("songposition", {p}));
    }
    void songselect(int16_t s) override {
        highdata |= s >= 0x80;
        add(-1, words("songselect", {s}));
    }
    void tunerequest() override { add(-1, "tunerequest"); }
    void clock() override { add(-1, "clock"); }
    void songstart() override { add(-1, "songstart"); }
    void songcontinue() override { add(-1, "songcontinue"); }
    void songstop() override { add(-1, "songstop"); }
    void activesense() override { add(-1, "activesense"); }
    void error(const char*) override { failed = true; }
    void warning(const char*) override {}

private:
    // "name 1 2 3".
    static std::string words(const char* name, const std::vector<int32_t>& values) {
        std::string out = name;
        for (int32_t v : values) {
            out += ' ';
            out += std::to_string(v);
        }
        return out;
    }
    static std::string bytes(int32_t length, const uint8_t* data) {
        std::string out = words("", {length});
        out += ':';
        for (int32_t i = 0; data && i < length; ++i) out += static_cast<char>(data[i]);
        return out;
    }
    void add(int16_t channel, std::string what) {
        if (tracks.empty()) return;
        tracks.back().events.push_back({tracks.back().end, channel, std::move(what)});
    }
    void channel(int16_t c, const char* name, std::initializer_list<int16_t> data) {
        for (int16_t d : data) highdata |= d >= 0x80;
        add(c, words(name, std::vector<int32_t>(data.begin(), data.end())));
    }
};

// The tool's copy reader, its warnings kept quiet.
class QuietCopy : public SortCopy {
public:
    using SortCopy::SortCopy;
    void warning(const char*) override {}
};

void fail(const char* what) {
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
}

std::vector<Event> part(const Track& source, int16_t which) {
    std::vector<Event> out;
    for (const Event& e : source.events)
        if (which == WHOLETRACK || e.channel == which || (which == OTHEREVENTS && e.channel < 0))
            out.push_back(e);
    return out;
}

// The events of all tracks by time, those of one time in track order.
Track merge(const std::vector<Track>& tracks) {
    std::vector<std::tuple<uint64_t, size_t, size_t>> order;
    Track out;
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (size_t i = 0; i < tracks[t].events.size(); ++i)
            order.emplace_back(tracks[t].events[i].tick, t, i);
        out.end = std::max(out.end, tracks[t].end);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [tick, t, i] : order) out.events.push_back(tracks[t].events[i]);
    return out;
}

// Writes the copy of source that the options ask for into output; false
// when the tool would not make one or the copy fails.
bool makecopy(const char* name, const Options& options, const char* output,
              Arrangement& arrangement) {
    Source source(name);
    if (!source.open()) return false;
    TrackList info(source.path());
    if (!info.getf() || !info.headerread()) return false;
    if (!arrangecopy(info, options, source, arrangement)) return false;
    QuietWrite write(output);
    write.header(arrangement.format, 0, info.getunitsperbeat());
    QuietCopy reader(source.path(), nullptr, write);
    const bool copied = options.flatten
                            ? flattenarrangement(info, arrangement, source, write)
                            : copyarrangement(info, arrangement, source, reader, write);
    return write.close() && copied;
}

std::vector<Track> readback(const char* name) {
    EventLog log(name);
    if (!log.run() || log.failed) fail("a copy of a readable file does not read back");
    return log.tracks;
}

std::string outputname(const char* role) { return std::string(fuzzoutput()) + "-" + role; }

// Returns the names given to new channel tracks.
std::vector<Event> checksplit(const std::vector<Track>& source, const Arrangement& arrangement,
                              const std::vector<Track>& split) {
    std::vector<Event> names;
    if (split.size() != arrangement.tracks.size()) fail("-split: tracks lost or added");
    for (size_t k = 0; k < split.size(); ++k) {
        const TrackPart& p = arrangement.tracks[k];
        std::vector<Event> got = split[k].events;
        // A new channel track begins with its name.
        if (p.part >= 0) {
            if (got.empty() || got[0].what.rfind("meta 3 ", 0) != 0 || got[0].tick != 0)
                fail("-split: no name");
            names.push_back(got[0]);
            got.erase(got.begin());
        }
        if (got != part(source[p.source - 1], p.part)) fail("-split: a part differs");
        if (split[k].end != source[p.source - 1].end) fail("-split: a track ends elsewhere");
    }
    return names;
}

// Whether every part of every divided track can be written: no part may
// need a delta time beyond the largest a file holds, its end included.
bool splitfits(const std::vector<Track>& tracks) {
    constexpr uint64_t VARLENLIMIT = 1u << 28;
    for (const Track& t : tracks) {
        uint16_t used = 0;
        for (const Event& e : t.events)
            if (e.channel >= 0) used = static_cast<uint16_t>(used | 1u << e.channel);
        if ((used & (used - 1)) == 0) continue;
        uint64_t last[17] = {};
        for (const Event& e : t.events) {
            if (e.tick - last[e.channel + 1] >= VARLENLIMIT) return false;
            last[e.channel + 1] = e.tick;
        }
        for (int16_t key = 0; key < 17; ++key)
            if ((key == 0 || (used >> (key - 1) & 1)) && t.end - last[key] >= VARLENLIMIT)
                return false;
    }
    return true;
}

std::vector<Event> bychannel(const std::vector<Event>& events, int16_t channel) {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.channel == channel) out.push_back(e);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // scan messages
    (void)quiet;
    const std::string splitfile = outputname("split"), flatfile = outputname("flat"),
                      roundfile = outputname("round");
    Options split, flatten;
    split.srcfile = flatten.srcfile = source;
    split.split = true;
    flatten.flatten = true;
    Arrangement splitarrangement, flatarrangement, roundarrangement;
    const bool splitmade = makecopy(source, split, splitfile.c_str(), splitarrangement);
    const bool flatmade = makecopy(source, flatten, flatfile.c_str(), flatarrangement);
    bool roundmade = false;
    if (splitmade) {
        Options again = flatten;
        again.srcfile = splitfile.c_str();
        roundmade = makecopy(splitfile.c_str(), again, roundfile.c_str(), roundarrangement);
    }

    EventLog log(source);
    const bool clean = log.run() && !log.failed && !log.highdata;
    if (clean) {
        const bool copyable = log.format() != 2 && log.getntracks() < MAXTRACKS &&
                              log.tracks.size() == size_t(log.getntracks());
        if (copyable && ((!splitmade && !splitarrangement.toomany && splitfits(log.tracks)) ||
                         !flatmade))
            fail("a readable file was not copied");
        const Track merged = merge(log.tracks);
        if (flatmade) {
            const std::vector<Track> flat = readback(flatfile.c_str());
            if (flat.size() != 1 || flat[0].events != merged.events || flat[0].end != merged.end)
                fail("-flatten: the merged events differ");
        }
        if (splitmade) {
            std::vector<Event> names =
                checksplit(log.tracks, splitarrangement, readback(splitfile.c_str()));
            if (!roundmade) fail("round trip: the split copy was not flattened");
            const std::vector<Track> round = readback(roundfile.c_str());
            if (round.size() != 1) fail("round trip: not one track");
            for (int16_t c = -1; c < 16; ++c) {
                std::vector<Event> got = bychannel(round[0].events, c);
                // The other events come back with the new tracks' names.
                for (const Event& name : c < 0 ? names : std::vector<Event>{}) {
                    const auto found = std::find(got.begin(), got.end(), name);
                    if (found == got.end()) fail("round trip: a new name is lost");
                    got.erase(found);
                }
                if (got != bychannel(merged.events, c)) fail("round trip: a channel differs");
            }
        }
    }
    std::remove(splitfile.c_str());
    std::remove(flatfile.c_str());
    std::remove(roundfile.c_str());
    return 0;
}
