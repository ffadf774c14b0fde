// Files whose tracks merged in time order give a known sequence of events:
// one table for every merge there is (the library's side-by-side reader,
// the tool's -flatten), so that both are held to the same order.
#ifndef TESTS_SUPPORT_MERGES_H
#define TESTS_SUPPORT_MERGES_H

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/smf.h"

namespace merges {

using Lines = std::vector<std::string>;

struct Merge {
    const char* name;
    smf::Bytes file;
    // As the side-by-side reader reports them from the first time on: a
    // time for every tick that carries events, and each event with the
    // number of its track (a note-off also with its time in milliseconds).
    Lines expected;
};

inline const Merge MERGES[] = {
    {"equalticksgolowesttrackfirst",
     smf::file({{0x0A, 0x90, 0x3C, 0x64}, {0x0A, 0x91, 0x3C, 0x64, 0x00, 0x91, 0x3E, 0x64}}),
     {"time(10)", "1:noteon(0,60,100)", "2:noteon(1,60,100)", "2:noteon(1,62,100)"}},
    {"zerolengthtrackholdsnothingup",
     smf::file({{0x05, 0x90, 0x3C, 0x64}, {}, {0x02, 0x92, 0x3C, 0x64}}),
     {"time(2)", "3:noteon(2,60,100)", "time(3)", "1:noteon(0,60,100)"}},
    {"runningstatuspertrack",
     // Track 1 goes on with running status 90 across track 2's C1 and its
     // own running status.
     smf::file({{0x00, 0x90, 0x3C, 0x64, 0x10, 0x3E, 0x64},
                {0x08, 0xC1, 0x05, 0x10, 0x06}}),
     {"time(0)", "1:noteon(0,60,100)", "time(8)", "2:program(1,5)", "time(8)",
      "1:noteon(0,62,100)", "time(8)", "2:program(1,6)"}},
    {"tempoofonetrackgovernsall",
     smf::file({smf::cat({{0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}}),
                {0x81, 0x40, 0x80, 0x3C, 0x40}}),
     {"time(96)", "1:tempo(250000)", "time(96)", "2:noteoff(0,60,64)@750"}},
    {"endsoftrackareevents",
     smf::file({smf::cat({{0x00, 0xC0, 0x01}, {0x10, 0xFF, 0x2F, 0x00}}),
                smf::cat({{0x08, 0xC1, 0x02}, smf::EOT})}),
     {"time(0)", "1:program(0,1)", "time(8)", "2:program(1,2)", "2:endoftrack()", "time(8)",
      "1:endoftrack()"}},
    {"tracksinstepinterleave",
     // Three tracks whose events fall on the same ticks, many in a row, as
     // the parts of an arrangement do.
     smf::file({{0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x64},
                {0x00, 0x91, 0x40, 0x64, 0x10, 0x81, 0x40, 0x40, 0x10, 0x91, 0x41, 0x64},
                {0x00, 0xB2, 0x14, 0x64, 0x10, 0xB2, 0x15, 0x40, 0x10, 0xB2, 0x14, 0x50}}),
     {"time(0)", "1:noteon(0,60,100)", "2:noteon(1,64,100)", "3:control(2,20,100)", "time(16)",
      "1:noteoff(0,60,64)@83", "2:noteoff(1,64,64)@83", "3:control(2,21,64)", "time(16)",
      "1:noteon(0,62,100)", "2:noteon(1,65,100)", "3:control(2,20,80)"}},
    {"latertrackfirst",
     smf::file({{0x20, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64},
                {0x00, 0x91, 0x3C, 0x64, 0x20, 0x91, 0x3E, 0x64, 0x01, 0x81, 0x3E, 0x40}}),
     {"time(0)", "2:noteon(1,60,100)", "time(32)", "1:noteon(0,60,100)", "1:noteon(0,62,100)",
      "2:noteon(1,62,100)", "time(1)", "2:noteoff(1,62,64)@171"}},
};

inline void PrintTo(const Merge& m, std::ostream* os) { *os << m.name; }

// The events of a sequence as "tick event", the track numbers, times in
// milliseconds and ends of track left out: what every merge must agree on.
inline Lines bytick(const Lines& lines) {
    Lines out;
    uint64_t tick = 0;
    for (const std::string& line : lines) {
        if (line.rfind("time(", 0) == 0) {
            tick += std::stoull(line.substr(5));
            continue;
        }
        std::string event = line.substr(line.find(':') == std::string::npos ||
                                                line.find(':') > line.find('(')
                                            ? 0
                                            : line.find(':') + 1);
        event = event.substr(0, event.find('@'));
        if (event == "endoftrack()") continue;
        out.push_back(std::to_string(tick) + " " + event);
    }
    return out;
}

}  // namespace merges

#endif
