// Copies that say what the source says: sources that once gave a corrupt
// copy reported as written. Every copy must be a well-formed Standard MIDI
// File, read by the format's rules alone.
#include <gtest/gtest.h>

#include "inprocess.h"
#include "quorel.h"
#include "run.h"
#include "support/strictsmf.h"

namespace {

using namespace smf;


// A system-exclusive dump of n bytes after its count, at delta time 0.
Bytes dump(uint32_t n) { return Bytes{0x00} + sysexdump(n); }

struct Faithful {
    const char* name;
    Bytes events;     // of the second track, end of track included
    Bytes copied;     // what the copy's second track holds
};

void PrintTo(const Faithful& f, std::ostream* os) { *os << f.name; }

class FaithfulCopy : public ::testing::TestWithParam<Faithful> {};

TEST_P(FaithfulCopy, IsWellFormedAndHoldsTheSourcesEvents) {
    const Faithful& c = GetParam();
    ScratchDir dir;
    const Bytes first = track(name("Tempo") + EOT);
    writefile(dir / "in.mid", header(1, 2, 96) + first + track(c.events));
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, SORTED + WRITTEN);
    const Bytes copy = readfile(dir / "out.mid");
    EXPECT_EQ(strictsmf::problem(copy), "");
    EXPECT_EQ(copy, header(1, 2, 96) + first + track(c.copied));
}

const Faithful FAITHFUL[] = {
    // A count of 14,336 bytes is F0 00: the dump begins F0 F0 00.
    {"SysexWhoseCountBeginsWithF0", dump(14336) + EOT, dump(14336) + EOT},
    {"SysexWhoseCountBeginsWithF0AtItsLargest", dump(14463) + EOT, dump(14463) + EOT},
    // An F0 packet without F7, and its F7 continuation, after a note.
    {"DividedSysexAfterAChannelMessage",
     Bytes{0x00, 0x91, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x34,
           0xF7} + EOT,
     Bytes{0x00, 0x91, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x34,
           0xF7} + EOT},
    // The count 128 points nowhere: the message ends at its F7, and the copy
    // gives it the count it lacks.
    {"SysexWhoseCountDoesNotMatch", Bytes{0x00, 0xF0, 0x81, 0x00, 0x01, 0x02, 0xF7} + EOT,
     Bytes{0x00, 0xF0, 0x05, 0x81, 0x00, 0x01, 0x02, 0xF7} + EOT},
    {"SysexWithoutACount",
     Bytes{0x00, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7} + EOT,
     Bytes{0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7} + EOT},
};

INSTANTIATE_TEST_SUITE_P(Sources, FaithfulCopy, ::testing::ValuesIn(FAITHFUL),
                         [](const auto& info) { return std::string(info.param.name); });

// A text whose length runs far past its chunk: the copy holds what the chunk
// holds, says so, and takes nothing of the chunks behind it.
TEST(FaithfulCopy, AnEventLongerThanItsChunkIsCutAtTheChunksEnd) {
    ScratchDir dir;
    const Bytes first = track(name("Tempo") + EOT);
    const Bytes last = track(note(0, 60) + note(0, 62) + EOT);
    const Bytes claimed{0x00, 0xFF, 0x01, 0x86, 0x8D, 0x20};   // a text of 100,000 bytes
    writefile(dir / "in.mid", header(1, 3, 96) + first + track(claimed + Bytes{'a', 'b', 'c'}) +
                                  last);
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    const std::string cut =
        "warning: midi event runs past the end of its track chunk; cut at the chunk's end\n";
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, cut + SORTED + cut + WRITTEN);   // the scan's, then the copy's
    const Bytes copy = readfile(dir / "out.mid");
    EXPECT_EQ(strictsmf::problem(copy), "");
    EXPECT_EQ(copy, header(1, 3, 96) + first + track(text(0x01, "abc") + EOT) + last);
}

// Events of any size are copied whole and exact without being held: two
// of 24 MiB each, under a limit of 20 MB of address space.
TEST(FaithfulCopy, LargeEventsAreCopiedWithoutBeingHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs more address space than the limit allows";
#endif
    ScratchDir dir;
    const uint32_t n = 24u << 20;
    Bytes events = dump(n) + Bytes{0x00, 0xFF, 0x01, 0x8C, 0x80, 0x80, 0x00};  // a text of n
    events.resize(events.size() + n, 'x');
    const Bytes source = header(1, 2, 96) + track(name("Tempo") + EOT) + track(events + EOT);
    writefile(dir / "in.mid", source);
    const std::string limit = "ulimit -v 20000 &&";
    // The scan takes no body that large; the listing says so and goes on.
    const std::string ignored = "warning: midi event larger than internal bufsize ignored\n";
    const Result listing = runkarvel(dir, {"-track", "in.mid"}, limit);
    EXPECT_EQ(listing.code, 0);
    EXPECT_EQ(listing.err, ignored + ignored);
    const Result r = runkarvel(dir, {"in.mid", "out.mid"}, limit);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, ignored + ignored + SORTED + WRITTEN);
    EXPECT_TRUE(readfile(dir / "out.mid") == source);
}

// The channel messages of each track of a file, as their bytes.
std::vector<std::vector<std::string>> channelmessages(const std::filesystem::path& file) {
    class Raw : public MidiRead {
    public:
        explicit Raw(const char* name) : MidiRead(name, nullptr, 0) {
            flags_ = RAWNOTE | RAWPOLYAFTERTOUCH | RAWCONTROL | RAWPROGRAM | RAWAFTERTOUCH |
                     RAWPITCHBEND;
        }
        std::vector<std::vector<std::string>> tracks;
        void trackstart(int16_t, uint32_t, int16_t) override { tracks.emplace_back(); }
        void event(int16_t status, int32_t length, const uint8_t* data) override {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", status);
            std::string line = hex;
            for (int32_t i = 0; i < length; ++i) {
                std::snprintf(hex, sizeof hex, " %02X", data[i]);
                line += hex;
            }
            tracks.back().push_back(line);
        }
        void error(const char*) override {}
        void warning(const char*) override {}
    } raw(file.c_str());
    raw.run();
    return raw.tracks;
}

// Data bytes above 127 are warned about and copied as they stand, by the
// sorted copy, the split and the merge alike.
TEST(FaithfulCopy, DataBytesAboveSevenBitsAreKept) {
    ScratchDir dir;
    const Bytes first = track(name("Tempo") + EOT);
    const Bytes high{0x00, 0x91, 0x82, 0x64, 0x00, 0x3C, 0x40, 0x00, 0xB1, 0x07, 0x90,
                     0x00, 0xC1, 0x85, 0x00, 0xE1, 0x80, 0x40, 0x00, 0xA1, 0x3C, 0x81,
                     0x00, 0xD1, 0x90, 0x00, 0x81, 0x3C, 0x80, 0x00, 0x90, 0x3C, 0x40};
    writefile(dir / "in.mid", header(1, 2, 96) + first + track(high + EOT));
    const std::string warnings = "warning: invalid data byte used in a channel message\n"
                                 "warning: invalid control value used\n"
                                 "warning: invalid program used\n";
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, warnings + SORTED + warnings + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), header(1, 2, 96) + first + track(high + EOT));

    const std::vector<std::string> channel2{"91 82 64", "91 3C 40", "B1 07 90", "C1 85",
                                            "E1 80 40", "A1 3C 81", "D1 90", "81 3C 80"};
    const Result split = runkarvel(dir, {"-split", "in.mid", "split.mid"});
    EXPECT_EQ(split.code, 0) << split.err;
    const auto parts = channelmessages(dir / "split.mid");
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2], (std::vector<std::string>{"90 3C 40"}));
    EXPECT_EQ(parts[3], channel2);

    const Result flat = runkarvel(dir, {"-flatten", "in.mid", "flat.mid"});
    EXPECT_EQ(flat.code, 0) << flat.err;
    std::vector<std::string> all = channel2;
    all.push_back("90 3C 40");
    EXPECT_EQ(channelmessages(dir / "flat.mid"), (std::vector<std::vector<std::string>>{all}));
}

}  // namespace

namespace {

// Several windows of channel messages as the writer writes them, with
// running status, releases as note-ons of velocity 0, delta times of one to
// four bytes (some of three and four bytes in a row, which no run of the
// fast path takes) and, among them, events that the copy's fast path
// leaves to the reader (programs, pitch bends, a pitch bend range, texts).
Bytes mixedsource(const ScratchDir& dir) {
    {
        MidiWrite write((dir / "in.mid").c_str());
        write.header(1, 2, 96);
        write.trackstart();
        write.text(0x03, 5, reinterpret_cast<const uint8_t*>("Tempo"));
        write.trackend();
        write.trackstart();
        for (int i = 0; i < 3000; ++i) {
            const bool pauses = i % 500 < 8;
            write.time(i % 97 == 0 || (pauses && i % 2 == 0) ? 20000
                       : pauses                             ? (1u << 21) + uint32_t(i)
                                                            : uint32_t(i * 37 % 300));
            const int16_t channel = int16_t(i % 4), first = int16_t(i % 128);
            const int16_t second = int16_t(i % 5 == 0 ? 0 : i % 100);
            switch (i % 11) {
            case 7: write.program(channel, first); break;
            case 9: write.pitchbend(channel, int16_t(i * 11 % 16384)); break;
            case 10:
                if (i % 4 == 0) write.pitchbendrange(channel, 12);
                else write.text(0x01, 1, reinterpret_cast<const uint8_t*>("t"));
                break;
            default:
                if (i % 3 == 0) write.control(channel, first, second);
                else if (i % 2 == 0 && second != 0) write.noteon(channel, first, second);
                else write.noteoff(channel, first, second);
            }
        }
        write.trackend();
    }
    return readfile(dir / "in.mid");
}

TEST(FaithfulCopy, ManyWindowsOfMixedEventsAreCopiedExactly) {
    ScratchDir dir;
    const Bytes source = mixedsource(dir);
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, SORTED + WRITTEN);
    EXPECT_TRUE(readfile(dir / "out.mid") == source);
    // The same copy on either path of the reader.
    for (bool fast : {true, false}) {
        writecopyof((dir / "in.mid").string(), (dir / "copy.mid").string(), {}, fast);
        EXPECT_TRUE(readfile(dir / "copy.mid") == source) << fast;
    }
}

}  // namespace
