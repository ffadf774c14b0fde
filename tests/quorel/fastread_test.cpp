// The fast path (MidiFastRead) reports to a final reader's operations what
// the general path reports: the same calls in the same order with the same
// delta times, and the same positions once a track ends, for a reader that
// keeps its own time and for one that leaves time to MidiRead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorel.h"
#include "support/smf.h"

namespace {

using namespace smf;
using Lines = std::vector<std::string>;

std::string line(const char* what, int a, int b, int c) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
           std::to_string(c);
}

// The operations both readers share, logged.
template <typename Self>
class Logged : public MidiFastRead<Self> {
public:
    Logged(const Bytes& bytes, uint16_t flags)
        : MidiFastRead<Self>(bytes.data(), static_cast<int32_t>(bytes.size()), 0) {
        this->flags_ = flags;
    }
    void noteon(int16_t c, int16_t n, int16_t v) override { calls.push_back(line("on", c, n, v)); }
    void noteoff(int16_t c, int16_t n, int16_t v) override {
        calls.push_back(line("off", c, n, v));
    }
    void control(int16_t c, int16_t n, int16_t v) override {
        calls.push_back(line("control", c, n, v));
    }
    void volume(int16_t c, int16_t v) override { calls.push_back(line("volume", c, 7, v)); }
    void tempo(uint32_t t) override { calls.push_back("tempo " + std::to_string(t)); }
    void trackend(int16_t track) override {
        calls.push_back(line("trackend", track, static_cast<int>(this->tickpos_),
                             this->geteventpos()));
    }
    Lines calls;
};

// Keeps its own time; another operation named time stands beside it.
class Timed final : public Logged<Timed> {
public:
    using Logged::Logged;
    void time(uint32_t delta) override {
        ticks_ += delta;
        calls.push_back("time " + std::to_string(delta));
    }
    uint32_t time() const { return ticks_; }

private:
    uint32_t ticks_ = 0;
};

// Leaves time to MidiRead.
class Untimed final : public Logged<Untimed> {
public:
    using Logged::Logged;
};

// Notes in running status and not, note-ons of velocity 0, named and other
// controllers (101 among them), delta times of one, two and three bytes,
// a tempo between them: more than a window's worth.
Bytes mixedtrack() {
    Bytes events;
    for (int i = 0; i < 700; ++i) {
        const uint32_t delta = i % 11 == 0 ? 0 : i % 50 == 7 ? 20000 : uint32_t(i * 37 % 300);
        const uint8_t channel = uint8_t(i / 40 % 3);
        const uint8_t key = uint8_t(i % 128);
        events = events + varlen(delta);
        switch (i % 6) {
        case 0: events = events + Bytes{uint8_t(0x90 | channel), key, 100}; break;
        case 1: events = events + Bytes{key, 0}; break;   // running: a release
        case 2: events = events + Bytes{uint8_t(0x80 | channel), key, 64}; break;
        case 3: events = events + Bytes{uint8_t(0xB0 | channel), 7, key}; break;
        case 4: events = events + Bytes{uint8_t(i % 12 == 4 ? 101 : 20), key}; break;
        default: events = events + Bytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}; break;
        }
    }
    return file({events + EOT, note(1, 60) + control(1, 64, 127) + EOT});
}

// Program changes, channel pressure and pitch bends in running status
// between notes and controller changes, delta times of one and two bytes:
// the running status a run begins with may be of a kind it does not take.
Bytes otherrunningtrack() {
    Bytes events;
    for (int i = 0; i < 600; ++i) {
        const uint32_t delta = i % 3 == 0 ? 0 : uint32_t(i * 53 % 400);
        const uint8_t channel = uint8_t(i / 30 % 4);
        const uint8_t value = uint8_t(i % 128);
        events = events + varlen(delta);
        switch (i % 8) {
        case 0: events = events + Bytes{uint8_t(0xC0 | channel), value}; break;
        case 1: events = events + Bytes{value}; break;   // running: a program change
        case 2: events = events + Bytes{uint8_t(0x90 | channel), value, 90}; break;
        case 3: events = events + Bytes{uint8_t(0xE0 | channel), 0, value}; break;
        case 4: events = events + Bytes{value, 64}; break;   // running: a pitch bend
        case 5: events = events + Bytes{uint8_t(0xB0 | channel), 10, value}; break;
        case 6: events = events + Bytes{uint8_t(0xD0 | channel), value}; break;
        default: events = events + Bytes{value}; break;   // running: channel pressure
        }
    }
    return file({events + EOT});
}

template <typename Reader>
Lines readwith(const Bytes& bytes, uint16_t flags, bool fast) {
    fastpath = fast;
    Reader reader(bytes, flags);
    const int result = reader.run();
    fastpath = true;
    reader.calls.push_back("result " + std::to_string(result));
    return reader.calls;
}

struct FlagCase {
    const char* name;
    uint16_t flags;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class FastRead : public ::testing::TestWithParam<FlagCase> {};

// Both readers report the same through both paths; the timed reader's
// lines.
Lines expectbothpathsalike(const Bytes& bytes, uint16_t flags) {
    const Lines timed = readwith<Timed>(bytes, flags, false);
    EXPECT_EQ(timed.empty() ? "" : timed.back(), "result 1");
    EXPECT_EQ(readwith<Timed>(bytes, flags, true), timed);
    EXPECT_EQ(readwith<Untimed>(bytes, flags, true), readwith<Untimed>(bytes, flags, false));
    return timed;
}

TEST_P(FastRead, ReportsWhatTheGeneralPathReports) {
    const uint16_t flags = GetParam().flags;
    const Lines timed = expectbothpathsalike(mixedtrack(), flags);
    // The time calls.
    EXPECT_GT(timed.size(), readwith<Untimed>(mixedtrack(), flags, false).size());
}

TEST_P(FastRead, LeavesOtherKindsInRunningStatusToTheGeneralPath) {
    expectbothpathsalike(otherrunningtrack(), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastRead,
    ::testing::Values(FlagCase{"plain", 0},
                      FlagCase{"no_time_no_progress", MidiRead::NOTIME | MidiRead::NOPROGRESS},
                      FlagCase{"generic_control", MidiRead::NOTIME | MidiRead::NOPROGRESS |
                                                      MidiRead::GENERICCONTROL},
                      FlagCase{"raw_notes", MidiRead::NOTIME | MidiRead::RAWNOTE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
