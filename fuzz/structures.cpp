// Fuzz target: -split and -flatten as the tool makes them, on any input,
// with the round-trip oracle; once as they stand, and once with -assign and
// -drop of a channel map drawn from the input (the source's events then
// compared as that map makes them). The source is split into one file and
// flattened into another, and the split file is flattened again. Every copy
// must be well-formed, on the fast path and on the general one; the source
// split and flattened in one run is the same copy on both paths; and when
// the source reads without error and may be compared (oracle.h, whose
// normalisations apply), then:
//   - every track of the split copy holds exactly the events of its part of
//     its source track (a new channel track's name aside), at their ticks,
//     and ends where the source track ends;
//   - the flattened copy holds the events of all source tracks merged by
//     tick, those of one tick in track order, and ends at the latest end;
//   - split then flattened gives back every channel's events at their
//     ticks, and every other event, in two runs and in one.
// A source whose track would run past 2^32 ticks is not compared: the
// oracle's reading counts ticks in 32 bits.
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "fuzzfiles.h"
#include "arrangement.h"
#include "options.h"
#include "sortmidi.h"
#include "source.h"
#include "oracle.h"
#include "support/files.h"

namespace {

constexpr int16_t OTHER = -1;   // the channel of an event that is no channel message

// An event as oracle::Log reads it ("tick operation(arguments)"), with its
// tick and channel.
struct Event {
    uint64_t tick;
    int16_t channel;
    std::string line;
    bool operator==(const Event&) const = default;
};

struct Track {
    std::vector<Event> events;
    uint64_t end = 0;   // the tick of its last delta time
};

struct File {
    std::vector<Track> tracks;
    bool clean = false;   // read without error
};

int16_t channelof(const std::string& line) {
    static const std::string CHANNELOPS[] = {"program", "control", "noteon", "noteoff",
                                             "pitchbend", "polyaftertouch", "aftertouch"};
    const size_t space = line.find(' '), open = line.find('(');
    const std::string op = line.substr(space + 1, open - space - 1);
    if (std::find(std::begin(CHANNELOPS), std::end(CHANNELOPS), op) == std::end(CHANNELOPS))
        return OTHER;
    return static_cast<int16_t>(std::stoi(line.substr(open + 1)));
}

// The events of the file, on the channels that map (as oracle::Log takes
// it) puts them on, where given.
File readfile(const char* name, const int16_t* map = nullptr) {
    oracle::Log log(name, MidiRead::GENERICMETA, map);
    log.mapprefixmeta = true;
    File file;
    file.clean = log.run() && log.clean();
    for (const oracle::Track& lines : log.tracks()) {
        Track track;
        for (const std::string& line : lines)
            track.events.push_back({std::stoull(line), channelof(line), line});
        file.tracks.push_back(std::move(track));
    }
    // The ends, counted wider than the log's ticks.
    size_t t = 0;
    uint64_t tick = 0;
    for (const std::string& call : log.calls) {
        if (call.rfind("trackstart(", 0) == 0) tick = 0;
        if (call.rfind("time(", 0) == 0) tick += std::stoull(call.substr(5));
        if (call.rfind("trackend(", 0) == 0 && t < file.tracks.size()) file.tracks[t++].end = tick;
    }
    return file;
}

void expectwellformed(const std::string& name) {
    // The copies keep the source's chunks of other types.
    strictsmf::Options options{strictsmf::Options::LAST};
    options.otherchunks = true;
    const std::string problem = strictsmf::problem(smf::readfile(name), options);
    if (!problem.empty()) oracle::fail(name + " is not well-formed: " + problem);
}

File readback(const std::string& name) {
    expectwellformed(name);
    File file = readfile(name.c_str());
    if (!file.clean) oracle::fail(name + " does not read back without error");
    return file;
}

// Writes the copy of name that the options ask for into output; false when
// the tool would not make one or the copy fails.
bool makecopy(const char* name, const Options& options, const std::string& output,
              Arrangement& arrangement) {
    Source source(name);
    if (!source.open()) return false;
    TrackList info(source.name(), source.stream(), COPYSCAN);
    if (!info.getf() || !info.headerread()) return false;
    if (!arrangecopy(info, options, source, arrangement)) return false;
    QuietWrite write(output.c_str());
    const bool copied = writecopy(info, options, arrangement, source, write);
    return write.close() && copied;
}

std::vector<Event> part(const Track& source, int16_t which) {
    std::vector<Event> out;
    for (const Event& e : source.events)
        if (which == WHOLETRACK || e.channel == which) out.push_back(e);
    return out;
}

// The events of all tracks by tick, those of one tick in track order.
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

std::vector<Event> bychannel(const std::vector<Event>& events, int16_t channel) {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.channel == channel) out.push_back(e);
    return out;
}

// Checks the split copy; returns the names given to new channel tracks.
std::vector<Event> checksplit(const std::vector<Track>& source, const Arrangement& arrangement,
                              const std::vector<Track>& split) {
    std::vector<Event> names;
    if (split.size() != arrangement.tracks.size()) oracle::fail("-split: tracks lost or added");
    for (size_t k = 0; k < split.size(); ++k) {
        const TrackPart& p = arrangement.tracks[k];
        std::vector<Event> got = split[k].events;
        // A new channel track begins with its name.
        if (p.part >= 0) {
            if (got.empty() || got[0].line.rfind("0 meta(3,", 0) != 0)
                oracle::fail("-split: a channel track has no name");
            names.push_back(got[0]);
            got.erase(got.begin());
        }
        if (got != part(source[p.source - 1], p.part))
            oracle::fail("-split: track " + std::to_string(k + 1) + " is not its part");
        if (split[k].end != source[p.source - 1].end)
            oracle::fail("-split: track " + std::to_string(k + 1) + " ends elsewhere");
    }
    return names;
}

// Whether every part of every track can be written: no part may need a
// delta time beyond the largest a file holds, its end included. Events left
// out between two (an end of track in mid-track) widen a gap beyond any one
// delta of the source, in a track copied whole too; so do the events of a
// channel that a channel map drops.
bool splitfits(const std::vector<Track>& tracks) {
    constexpr uint64_t VARLENLIMIT = 1u << 28;
    for (const Track& t : tracks) {
        uint16_t used = 0;
        for (const Event& e : t.events)
            if (e.channel >= 0) used = static_cast<uint16_t>(used | 1u << e.channel);
        // A track copied whole is one part.
        const bool divided = (used & (used - 1)) != 0;
        const auto keyof = [&](const Event& e) { return divided ? e.channel + 1 : 0; };
        uint64_t last[17] = {};
        for (const Event& e : t.events) {
            if (e.tick - last[keyof(e)] >= VARLENLIMIT) return false;
            last[keyof(e)] = e.tick;
        }
        for (int16_t key = 0; key < 17; ++key)
            if ((key == 0 || (divided && (used >> (key - 1) & 1))) &&
                t.end - last[key] >= VARLENLIMIT)
                return false;
    }
    return true;
}

// Whether the merged track can be written: no gap between its events, nor
// from the last to its end, may need a delta time beyond the largest a file
// holds. Events left out between two (an end of track in mid-track) widen
// the gap beyond any one delta of the source.
bool flattenfits(const Track& merged) {
    constexpr uint64_t VARLENLIMIT = 1u << 28;
    uint64_t last = 0;
    for (const Event& e : merged.events) {
        if (e.tick - last >= VARLENLIMIT) return false;
        last = e.tick;
    }
    return merged.end - last < VARLENLIMIT;
}

void checkroundtrip(const Track& merged, const std::vector<Event>& names,
                    const std::vector<Track>& round) {
    if (round.size() != 1) oracle::fail("round trip: not one track");
    for (int16_t c = OTHER; c < 16; ++c) {
        std::vector<Event> got = bychannel(round[0].events, c);
        // The other events come back with the new tracks' names.
        for (const Event& name : c == OTHER ? names : std::vector<Event>{}) {
            const auto found = std::find(got.begin(), got.end(), name);
            if (found == got.end()) oracle::fail("round trip: a new name is lost");
            got.erase(found);
        }
        if (got != bychannel(merged.events, c))
            oracle::fail("round trip: the events of channel " + std::to_string(c) + " differ");
    }
}

// The map of -assign and -drop drawn from the input: every channel moved
// by a permutation (c to a c + b, a odd), one channel dropped; the same map
// as oracle::Log takes it.
ChannelMap drawnmap(const uint8_t* data, size_t size, int16_t (&table)[16]) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const int16_t a = static_cast<int16_t>((hash & 7) * 2 + 1), b = (hash >> 3) & 15;
    const int16_t dropped = (hash >> 7) & 15;
    ChannelMap map;
    for (int16_t c = 0; c < 16; ++c) map.assign(c, static_cast<int16_t>((a * c + b) % 16));
    if ((hash >> 11) & 1) map.drop(dropped);
    for (int16_t c = 0; c < 16; ++c) table[c] = map[c];
    return map;
}

// Checks the copies of source; returns the bytes of the one split and
// flattened in one run, none where it was not made.
smf::Bytes checkstructures(const char* source, const ChannelMap& map, const int16_t* table) {
    const std::string splitfile = std::string(fuzzoutput()) + "-split",
                      flatfile = std::string(fuzzoutput()) + "-flat",
                      roundfile = std::string(fuzzoutput()) + "-round",
                      onerunfile = std::string(fuzzoutput()) + "-onerun";
    Options split, flatten;
    split.srcfile = flatten.srcfile = source;
    split.split = true;
    flatten.flatten = true;
    split.channels = map;
    Options roundflatten = flatten;   // the split copy's channels are the copy's
    flatten.channels = map;
    Options onerun = split;
    onerun.flatten = true;
    Arrangement splitarrangement, flatarrangement, roundarrangement, onerunarrangement;
    const bool splitmade = makecopy(source, split, splitfile, splitarrangement);
    const bool flatmade = makecopy(source, flatten, flatfile, flatarrangement);
    const bool roundmade =
        splitmade && makecopy(splitfile.c_str(), roundflatten, roundfile, roundarrangement);
    const bool onerunmade = makecopy(source, onerun, onerunfile, onerunarrangement);
    // Whatever the source, what is written is a Standard MIDI File.
    for (const auto& [made, name] : {std::pair{splitmade, splitfile}, std::pair{flatmade, flatfile},
                                     std::pair{roundmade, roundfile},
                                     std::pair{onerunmade, onerunfile}})
        if (made && oracle::comparable(source, false)) expectwellformed(name);

    const File file = readfile(source, table);
    bool compared = file.clean && oracle::comparable(source, false);
    for (const Track& t : file.tracks) compared &= t.end <= UINT32_MAX;
    if (compared) {
        TrackList info(source);
        // A merge takes every track a reader can reach; tracks written as
        // tracks are bounded by the order.
        const bool mergeable = info.getformat() != 2 && info.getntracks() >= 0 &&
                               file.tracks.size() == size_t(info.getntracks());
        const bool copyable = mergeable && info.getntracks() < MAXTRACKS;
        const Track merged = merge(file.tracks);
        if (mergeable && !flatmade && flattenfits(merged))
            oracle::fail("-flatten of a readable file failed");
        if (copyable && !splitmade && !splitarrangement.toomany && splitfits(file.tracks))
            oracle::fail("-split of a readable file failed");
        if (flatmade) {
            const File flat = readback(flatfile);
            if (flat.tracks.size() != 1 || flat.tracks[0].events != merged.events ||
                flat.tracks[0].end != merged.end)
                oracle::fail("-flatten: the merged events differ");
        }
        if (splitmade) {
            const std::vector<Event> names =
                checksplit(file.tracks, splitarrangement, readback(splitfile).tracks);
            if (!roundmade) oracle::fail("round trip: the split copy was not flattened");
            checkroundtrip(merged, names, readback(roundfile).tracks);
        }
        // In one run, the parts are not named.
        if (onerunmade) checkroundtrip(merged, {}, readback(onerunfile).tracks);
    }
    const smf::Bytes onerunbytes = onerunmade ? smf::readfile(onerunfile) : smf::Bytes{};
    for (const std::string& name : {splitfile, flatfile, roundfile, onerunfile})
        std::remove(name.c_str());
    return onerunbytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // scan messages
    (void)quiet;
    int16_t table[16];
    const ChannelMap map = drawnmap(data, size, table);
    // The copies on the fast path and on the general one, which reads a
    // divided track once for each of its parts.
    smf::Bytes onerun[2][2];
    for (bool fast : {true, false}) {
        fastpath = fast;
        onerun[fast][0] = checkstructures(source, ChannelMap{}, nullptr);
        onerun[fast][1] = checkstructures(source, map, table);
    }
    fastpath = true;
    for (int mapped = 0; mapped < 2; ++mapped)
        if (onerun[true][mapped] != onerun[false][mapped])
            oracle::fail("-split -flatten: the fast path's copy is not the general path's");
    return 0;
}
