// A song built from events at their times, for the tests of -assign, -drop
// and -preview: the same song can be built with its channel messages put on
// other channels or left out, which is what those options must make of it.
#ifndef TESTS_KARVEL_SONG_H
#define TESTS_KARVEL_SONG_H

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "run.h"
#include "support/smf.h"

namespace smf {

// An event from its status byte on, at its time from the start of the track.
struct Timed {
    uint32_t tick;
    Bytes event;
};
using TimedTrack = std::vector<Timed>;

// Where the messages of each source channel go: a channel 0 to 15, or -1.
using Channels = std::array<int, 16>;

inline Channels samechannels() {
    Channels to{};
    for (int c = 0; c < 16; ++c) to[c] = c;
    return to;
}

// The event moved to its new channel, or nothing where its channel is left
// out. A channel prefix names a channel and follows it.
inline Bytes onchannel(const Bytes& event, const Channels& to) {
    Bytes moved = event;
    size_t at = 0;
    if (event[0] >= 0x80 && event[0] < 0xF0) at = 0;
    else if (event.size() == 4 && event[0] == 0xFF && event[1] == 0x20 && event[3] < 16) at = 3;
    else return moved;
    const int channel = to[event[at] & 0x0F];
    if (channel < 0) return {};
    moved[at] = uint8_t((event[at] & 0xF0) | channel);
    return moved;
}

// The track chunk: each event kept after the delta time since the last one
// kept, every status written out, and the end of track at end.
inline Bytes timedtrack(const TimedTrack& events, uint32_t end, const Channels& to,
                        uint32_t scale = 1) {
    Bytes body;
    uint32_t last = 0;
    for (const Timed& e : events) {
        const Bytes moved = onchannel(e.event, to);
        if (moved.empty()) continue;
        body = body + varlen(e.tick * scale - last) + moved;
        last = e.tick * scale;
    }
    return track(body + varlen(end * scale - last) + Bytes{0xFF, 0x2F, 0x00});
}

inline Bytes textevent(uint8_t type, const std::string& s) {
    Bytes b{0xFF, type, uint8_t(s.size())};
    for (char c : s) b.push_back(uint8_t(c));
    return b;
}

// A format 1 song of five tracks: a conductor; a bass on channel 4 (3 in
// the file) with a program, a pitch bend and a controller; drums on 10 with
// key pressure; keys on channels 1, 2 and 5 with a channel prefix, a
// reset and channel pressure; a track of text alone. scale stretches every
// time, so that delta times take three bytes.
inline Bytes channelsong(const Channels& to, uint32_t scale = 1) {
    const TimedTrack conductor{{0, textevent(0x03, "Song")},
                               {0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                               {48, textevent(0x06, "A")}};
    const TimedTrack bass{{0, textevent(0x03, "Bass")}, {0, {0xC3, 33}},
                          {0, {0x93, 40, 100}},        {24, {0xE3, 0x00, 0x50}},
                          {96, {0x83, 40, 64}},        {96, {0xB3, 7, 100}}};
    const TimedTrack drums{{0, textevent(0x03, "Drums")}, {0, {0x99, 36, 100}},
                           {10, {0xA9, 36, 20}},          {48, {0x89, 36, 64}}};
    const TimedTrack keys{{0, textevent(0x03, "Keys")},
                          {0, {0xFF, 0x20, 0x01, 0x01}},
                          {0, textevent(0x04, "Pad")},
                          {0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                          {0, {0xC0, 0}},
                          {0, {0xC1, 88}},
                          {0, {0x90, 60, 100}},
                          {48, {0x91, 64, 90}},
                          {60, {0xD1, 30}},
                          {96, {0x80, 60, 64}},
                          {144, {0x81, 64, 64}},
                          {200, {0x94, 67, 80}},
                          {290, {0x84, 67, 64}}};
    const TimedTrack words{{0, textevent(0x01, "words only")}};
    return header(1, 5, 96) + timedtrack(conductor, 384, to, scale) +
           timedtrack(bass, 384, to, scale) + timedtrack(drums, 200, to, scale) +
           timedtrack(keys, 400, to, scale) + timedtrack(words, 10, to, scale);
}

// A channel map as the options give it and as the song builder takes it.
struct MapCase {
    std::vector<std::string> options;
    Channels to;
};

inline Channels channels(std::initializer_list<std::pair<int, int>> moves) {
    Channels to = samechannels();
    for (auto [from, channel] : moves) to[from - 1] = channel < 0 ? -1 : channel - 1;
    return to;
}

inline const MapCase MAPS[] = {
    {{"-assign", "4=10"}, channels({{4, 10}})},
    {{"-assign", "1=2", "2=1"}, channels({{1, 2}, {2, 1}})},
    {{"-assign", "5=11", "5=3"}, channels({{5, 3}})},
    {{"-assign", "1=5", "2=5"}, channels({{1, 5}, {2, 5}})},
    {{"-drop", "10"}, channels({{10, -1}})},
    {{"-drop", "4"}, channels({{4, -1}})},
    {{"-drop", "1", "2", "5"}, channels({{1, -1}, {2, -1}, {5, -1}})},
    {{"-drop", "10", "-assign", "5=10"}, channels({{10, -1}, {5, 10}})},
    {{"-assign", "5=10", "2=4", "-drop", "10", "4"}, channels({{10, -1}, {4, -1}, {5, 10}, {2, 4}})},
    {{"-drop", "2", "-assign", "2=16"}, channels({{2, -1}})},
};

// The later steps, each alone and combined.
inline const std::vector<std::vector<std::string>> STEPS = {
    {},
    {"-channel"},
    {"-moveempty"},
    {"-moveempty", "-channel"},
    {"-split"},
    {"-split", "-channel", "-moveempty"},
    {"-split", "-order", "7", "3"},
    {"-split", "-remove", "3"},
    {"-order", "4", "3"},
    {"-keep", "4", "2", "-channel"},
    {"-flatten"},
    {"-split", "-flatten", "-order", "6"},
};

// The arguments as shell words, each followed by a blank.
inline std::string words(const std::vector<std::string>& args) {
    std::string shown;
    for (const std::string& a : args) shown += shellquote(a) + " ";
    return shown;
}

}  // namespace smf

#endif
