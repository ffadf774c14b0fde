// The fast path (MidiFastRead) reports to a final reader's operations what
// the general path reports: the same calls in the same order with the same
// delta times, and the same positions once a track ends, for a reader that
// keeps its own time and for one that leaves time to MidiRead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorel.h"
#include "support/files.h"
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

// Where the file's chunks begin, after its header.
std::vector<int32_t> chunkstarts(const Bytes& bytes) {
    std::vector<int32_t> starts;
    for (size_t pos = 14; pos + 8 <= bytes.size();
         pos += 8 + (size_t{bytes[pos + 4]} << 24 | size_t{bytes[pos + 5]} << 16 |
                     size_t{bytes[pos + 6]} << 8 | bytes[pos + 7]))
        starts.push_back(static_cast<int32_t>(pos));
    return starts;
}

// Tracks merged by a reader over MidiMerge: where they move in step, the
// fast path takes an entry's plain events where its window stands.
class Merged final : public MidiFastRead<Merged, MidiMerge<MidiRead>> {
public:
    Merged(const Bytes& bytes, uint16_t flags)
        : MidiFastRead(bytes.data(), static_cast<int32_t>(bytes.size()), 0), bytes_(bytes) {
        flags_ = flags;
    }
    bool plainfits(uint32_t delta) const { return mergefits(delta); }
    // The file's TRACKS track chunks, merged; their ticks counted in 32
    // bits where wrapping is set.
    static constexpr size_t TRACKS = 3;
    static inline bool wrapping = false;
    int run() override {
        wraps_ = wrapping;
        if (!makeentries(TRACKS)) return -1;
        const std::vector<int32_t> starts = chunkstarts(bytes_);
        for (size_t k = 0; k < starts.size() && k < TRACKS; ++k)
            if (!openentry(k, static_cast<int16_t>(k + 1), starts[k], 0)) return -2;
        return mergeentries(*this);
    }
    void time(uint32_t delta) override {
        calls.push_back("time " + std::to_string(delta));
        MidiMerge::time(delta);
    }
    void noteon(int16_t c, int16_t n, int16_t v) override {
        calls.push_back(line("on", c, n, v) + track());
    }
    void noteoff(int16_t c, int16_t n, int16_t v) override {
        calls.push_back(line("off", c, n, v) + track());
    }
    void control(int16_t c, int16_t n, int16_t v) override {
        calls.push_back(line("control", c, n, v) + track());
    }
    void volume(int16_t c, int16_t v) override { calls.push_back(line("volume", c, 7, v)); }
    void event(int16_t status, int32_t length, const uint8_t*) override {
        calls.push_back(line("event", status, length, 0) + track());
    }
    void tempo(uint32_t t) override { calls.push_back("tempo " + std::to_string(t)); }
    void warning(const char* message) override {
        calls.push_back(std::string("warning ") + message);
    }
    Lines calls;

private:
    // The track an event came from.
    std::string track() const { return " track " + std::to_string(track_); }
    const Bytes& bytes_;
};

// Three tracks whose events come at the same ticks: each tick one or more
// plain events of each (notes, releases in running status, named and other
// controllers, 101 among them), now and then a tempo, a pitch bend, a data
// byte above 127 or a pause of three bytes, and delta times of one and two
// bytes: more than a window's worth.
Bytes tracksinstep() {
    const auto events = [](int t) {
        Bytes out;
        for (int i = 0; i < 500; ++i) {
            const uint32_t delta = i == 0 ? 0 : i % 97 == 5 ? 20000 : i % 7 == 3 ? 200 : 1 + i % 3;
            const uint8_t channel = uint8_t(t);
            const uint8_t key = uint8_t((i * 5 + t) % 128);
            out = out + varlen(delta);
            // Each track's first event has a status of its own.
            switch (i == 0 ? 0 : (i + t) % 9) {
            case 0: out = out + Bytes{uint8_t(0x90 | channel), key, 100}; break;
            case 1: out = out + Bytes{key, 0}; break;   // running: a release
            case 2: out = out + Bytes{uint8_t(0x80 | channel), key, 64, 0x00, key, 64}; break;
            case 3: out = out + Bytes{uint8_t(0xB0 | channel), 7, key}; break;
            case 4: out = out + Bytes{uint8_t(i % 18 == 4 ? 101 : 20), key}; break;
            case 5: out = out + Bytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}; break;
            case 6: out = out + Bytes{uint8_t(0xE0 | channel), 0, key, 0x00, 0x10, 0x40}; break;
            case 7:   // now and then a velocity above 127
                out = out + Bytes{uint8_t(0x90 | channel), key, uint8_t(i % 4 ? 90 : 0xC8)};
                break;
            default: out = out + Bytes{key, 90, 0x00, uint8_t(key ^ 1), 0}; break;
            }
        }
        return out + EOT;
    };
    return file({events(0), events(1), events(2)});
}

TEST_P(FastRead, MergesTracksInStepAsTheGeneralPathDoes) {
    const uint16_t flags = GetParam().flags;
    const Lines general = readwith<Merged>(tracksinstep(), flags, false);
    EXPECT_EQ(general.back(), "result 1");
    EXPECT_EQ(readwith<Merged>(tracksinstep(), flags, true), general);
}

// Ticks counted in 32 bits that wrap around while the tracks move in step:
// 2^32 - 16 ticks in, events at every tick for 40 ticks more.
TEST_P(FastRead, MergesTracksInStepWhoseTicksWrapAroundAsTheGeneralPathDoes) {
    const auto events = [](int t) {
        Bytes out;
        for (int i = 0; i < 16; ++i)
            out = out + varlen(0x0FFFFFFF) + Bytes{uint8_t(0x90 | t), 60, 1};
        for (int i = 0; i < 40; ++i)
            out = out + Bytes{0x01, uint8_t(60 + i), uint8_t(i % 2 ? 0 : 90)};
        return out + EOT;
    };
    const Bytes wrapping = file({events(0), events(1), events(2)});
    const uint16_t flags = GetParam().flags;
    Merged::wrapping = true;
    const Lines general = readwith<Merged>(wrapping, flags, false);
    const Lines fast = readwith<Merged>(wrapping, flags, true);
    Merged::wrapping = false;
    EXPECT_EQ(general.back(), "result 1");
    EXPECT_EQ(fast, general);
}

// The tracks in step merged into one track of a writer, as a copy that
// flattens them does: each event handed on through the operations or,
// where the reader gives turnwriter, each plain event of a turn written
// in the writer's run. Channels may move (c to c + 4), as a copy's map
// moves them.
class MergedCopy final : public MidiFastRead<MergedCopy, MidiMerge<MidiRead>> {
public:
    MergedCopy(const Bytes& bytes, MidiWrite& dest, bool runs, bool moves)
        : MidiFastRead(bytes.data(), static_cast<int32_t>(bytes.size()), 0), bytes_(bytes),
          dest_(dest), runs_(runs) {
        flags_ = GENERICCONTROL | RAWINVALID | NOTIME | NOPROGRESS;
        for (int16_t c = 0; c < 16; ++c)
            channels_[c] = static_cast<int8_t>(moves ? (c + 4) % 16 : c);
        moves_ = moves;
    }
    bool plainfits(uint32_t delta) const { return mergefits(delta); }
    MidiWrite* turnwriter() const { return runs_ ? &dest_ : nullptr; }
    const int8_t* plainchannels() const { return moves_ ? channels_ : nullptr; }
    int run() override {
        if (!makeentries(Merged::TRACKS)) return -1;
        const std::vector<int32_t> starts = chunkstarts(bytes_);
        for (size_t k = 0; k < starts.size() && k < Merged::TRACKS; ++k)
            if (!openentry(k, static_cast<int16_t>(k + 1), starts[k], 0)) return -2;
        dest_.header(0, 1, 96);
        dest_.trackstart();
        const int merged = mergeentries(*this);
        dest_.trackend();
        return merged;
    }
    void time(uint32_t delta) override {
        dest_.time(delta);
        MidiMerge::time(delta);
    }
    void noteon(int16_t c, int16_t n, int16_t v) override { dest_.noteon(moved(c), n, v); }
    void noteoff(int16_t c, int16_t n, int16_t v) override { dest_.noteoff(moved(c), n, v); }
    void control(int16_t c, int16_t n, int16_t v) override { dest_.control(moved(c), n, v); }
    void pitchbend(int16_t c, int16_t v) override { dest_.pitchbend(moved(c), v); }
    void event(int16_t status, int32_t length, const uint8_t* data) override {
        if (status >= 0x80 && status < 0xF0)
            status = static_cast<int16_t>((status & 0xF0) | moved(status & 0x0F));
        dest_.event(status, length, data);
    }
    void tempo(uint32_t t) override { dest_.tempo(t); }
    void warning(const char*) override {}

private:
    int16_t moved(int16_t c) const { return channels_[c]; }
    const Bytes& bytes_;
    MidiWrite& dest_;
    bool runs_, moves_;
    int8_t channels_[16];
};

// The merged copy's bytes, through the general path or the fast one, with
// or without the writer's run across turns.
Bytes mergedcopy(const Bytes& source, bool fast, bool runs, bool moves) {
    ScratchDir dir;
    const std::string path = (dir / "merged.mid").string();
    {
        MidiWrite dest(path.c_str());
        fastpath = fast;
        MergedCopy reader(source, dest, runs, moves);
        EXPECT_EQ(reader.run(), 1);
        fastpath = true;
        EXPECT_TRUE(dest.close());
    }
    return readfile(path);
}

TEST(FastReadMergedCopy, WritesTheTurnsInTheWritersRunAsTheGeneralPathWritesThem) {
    for (const bool moves : {false, true}) {
        const Bytes general = mergedcopy(tracksinstep(), false, false, moves);
        ASSERT_GT(general.size(), 4u * WINDOWSIZE);
        EXPECT_EQ(mergedcopy(tracksinstep(), true, false, moves), general) << moves;
        EXPECT_EQ(mergedcopy(tracksinstep(), true, true, moves), general) << moves;
    }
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
