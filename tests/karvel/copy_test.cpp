// The sorted copy through the built executable: the bytes written, the
// order notices, and sources the copy cannot complete.
#include <gtest/gtest.h>

#include "run.h"

namespace {

using namespace smf;


// Every kind of event, in the form the writer writes it, so that a copy
// in the source order is the source byte for byte.
Bytes everyevent() {
    Bytes e = name("All") + Bytes{0x00, 0xFF, 0x00, 0x02, 0x00, 0x07};  // sequence number
    for (uint8_t type = 1; type <= 15; ++type) e = e + text(type, "text " + std::to_string(type));
    e = e + Bytes{0x00, 0xFF, 0x20, 0x01, 0x03,                         // channel prefix
                  0x00, 0xFF, 0x21, 0x01, 0x01,                         // port
                  0x00, 0xFF, 0x54, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, // SMPTE offset
                  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,             // tempo
                  0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,       // 6/8
                  0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,                   // 3 flats, minor
                  0x00, 0xFF, 0x7F, 0x03, 0x43, 0x7B, 0x01,             // sequencer-specific
                  0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,       // GM system on
                  0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,                   // other sysex
                  0x00, 0xC3, 0x21, 0x00, 0xB3, 0x07, 0x64, 0x00, 0xB3, 0x65, 0x00,
                  0x00, 0xB3, 0x64, 0x00, 0x00, 0xB3, 0x06, 0x0C,       // bend range 12
                  0x10, 0x93, 0x3C, 0x40, 0x10, 0xA3, 0x3C, 0x20,       // note, poly pressure
                  0x10, 0xD3, 0x30, 0x10, 0xE3, 0x00, 0x50,             // pressure, bend
                  0x10, 0x83, 0x3C, 0x40,                               // note off
                  0x00, 0xF2, 0x10, 0x20, 0x00, 0xF3, 0x02, 0x00, 0xF6,  // song pos, select, tune
                  0x00, 0xF8, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE};
    return e + Bytes{0x83, 0x60, 0xFF, 0x2F, 0x00};  // end after a pause of 480
}

// A track of several kilobytes, longer than the writer's buffer.
Bytes longtrack() {
    Bytes e;
    for (int i = 0; i < 1500; ++i) e = e + note(uint8_t(i % 16), uint8_t(30 + i % 60));
    return track(e + EOT);
}

// A text and a system-exclusive message larger than the reader's window.
Bytes largeevents() {
    Bytes e{0x00, 0xFF, 0x01, 0x97, 0x70};  // 3056 bytes of text
    e.insert(e.end(), 3056, 'x');
    e = e + Bytes{0x00, 0xF0, 0x8F, 0x51, 0x43};  // 2001 bytes: body and F7
    e.insert(e.end(), 1999, 0x11);
    e.push_back(0xF7);
    return track(e + EOT);
}

// Five tracks with the channels NOCHANNEL, 5, 2, MULTICHANNEL, 2.
std::vector<Bytes> fivetracks() {
    return {track(name("Tempo") + EOT), track(name("Five") + note(5, 60) + EOT),
            track(name("Two") + note(2, 61) + EOT),
            track(name("Multi") + note(3, 62) + note(4, 63) + EOT),
            track(name("Two again") + program(2, 40) + note(2, 64) + EOT)};
}

Bytes file(const std::vector<Bytes>& tracks, std::initializer_list<int> order) {
    Bytes b = header(1, uint16_t(order.size()), 96);
    for (int n : order) b = b + tracks[n - 1];
    return b;
}

TEST(Copy, InSourceOrderIsAByteForByteDuplicate) {
    ScratchDir dir;
    const Bytes source = header(1, 4, 480) + track(everyevent()) + longtrack() +
                         largeevents() + track(note(9, 36) + EOT);
    writefile(dir / "in.mid", source);
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, SORTED + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), source);
}

TEST(Copy, EndsEveryTrackWithExactlyOneEndOfTrack) {
    ScratchDir dir;
    const Bytes tail{0x00, 0xFF, 0x2F, 0x00, 0x10, 0x90, 0x3C, 0x40};
    writefile(dir / "in.mid", header(0, 2, 96) + track(note(0, 60)) + track(note(1, 60) + tail));
    const Result r = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    // Players stop at the end of track: what follows it is left out, with
    // one warning, and the track ends at that end's time.
    EXPECT_EQ(r.err, "warning: events after the end of track left out\n" + SORTED + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"),
              header(0, 2, 96) + track(note(0, 60) + EOT) + track(note(1, 60) + EOT));
}

TEST(Copy, EveryPathEndsATrackAtItsEndOfTrack) {
    // The end of track at tick 96, a note from 208 to 224 behind it.
    ScratchDir dir;
    const Bytes tail{0x70, 0x91, 0x3C, 0x40, 0x10, 0x81, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes ended = note(0, 60) + EOT;
    writefile(dir / "in.mid", header(1, 2, 96) + track(name("T") + EOT) + track(ended + tail));
    const std::string warned = "warning: events after the end of track left out\n";
    for (const char* option : {"-split", "-flatten", "-channel"}) {
        std::filesystem::remove(dir / "out.mid");
        const std::string command = "cd " + shellquote(dir.path().string()) + " && " KARVEL_EXE " " +
                                    option + " in.mid out.mid 2>" + shellquote((dir / "err").string());
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << option;
        const std::string err = readtext(dir / "err");
        EXPECT_EQ(err.find(warned), 0u) << option << err;
        EXPECT_EQ(err.find(warned, 1), std::string::npos) << option << err;
        const Result listing = runkarvel(dir, {"-json", "out.mid"});
        // No track reaches tick 224, and no note on channel 2 is left.
        EXPECT_EQ(listing.out.find("\"end_ticks\":224"), std::string::npos) << option;
        EXPECT_EQ(listing.out.find("\"channel\":2"), std::string::npos) << option << listing.out;
    }
}

TEST(Copy, WritesTheTracksInTheComputedOrder) {
    ScratchDir dir;
    const std::vector<Bytes> t = fivetracks();
    writefile(dir / "in.mid", file(t, {1, 2, 3, 4, 5}));
    struct Case {
        std::initializer_list<std::string> options;
        std::initializer_list<int> order;
        std::string err;
    };
    const Case cases[] = {
        {{"-order", "3", "2"}, {1, 3, 2, 4, 5}, WRITTEN},
        {{"-order", "2", "3", "2"}, {1, 3, 2, 4, 5}, WRITTEN},
        {{"-order", "4", "1"}, {1, 4, 2, 3, 5}, "track 1 cannot be moved!\n" + WRITTEN},
        {{"-order", "1"}, {1, 2, 3, 4, 5}, SORTED + WRITTEN},
        // Passed over, as ever, but named: it may be a typing error.
        {{"-order", "9"}, {1, 2, 3, 4, 5},
         "track 9 does not exist: in.mid has 5 tracks\n" + SORTED + WRITTEN},
        {{"-channel"}, {1, 3, 5, 2, 4}, WRITTEN},
        {{"-moveempty"}, {1, 2, 3, 4, 5}, SORTED + WRITTEN},
        {{"-order", "5", "-channel"}, {1, 5, 3, 2, 4}, WRITTEN},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.options) shown += a + " ";
        std::filesystem::remove(dir / "out.mid");
        std::vector<std::string> args(c.options);
        args.insert(args.end(), {"in.mid", "out.mid"});
        std::string command = "cd " + shellquote(dir.path().string()) + " && " KARVEL_EXE;
        for (const std::string& a : args) command += " " + a;
        command += " 2>" + shellquote((dir / "err").string());
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
        EXPECT_EQ(readtext(dir / "err"), c.err) << shown;
        EXPECT_EQ(readfile(dir / "out.mid"), file(t, c.order)) << shown;
    }
}

TEST(Copy, MovesEmptyAndCommentTracksToTheEnd) {
    ScratchDir dir;
    const std::vector<Bytes> t = {track(EOT), track(name("Comment") + text(1, "x") + EOT),
                                  track(note(0, 60) + EOT), track(EOT),
                                  track(note(3, 60) + EOT)};
    writefile(dir / "in.mid", file(t, {1, 2, 3, 4, 5}));
    const Result r = runkarvel(dir, {"-moveempty", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), file(t, {1, 3, 5, 2, 4}));
}

TEST(Copy, MoveEmptyLeavesSetupTracksInPlace) {
    // Events of one time play in track order: a reset moved behind the
    // program changes of time 0 would wipe them.
    ScratchDir dir;
    const Bytes gmreset{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes gsreset{0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12,
                        0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes dump{0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7};
    const std::vector<Bytes> t = {track(EOT), track(name("Comment") + EOT),
                                  track(gmreset + EOT),
                                  track(name("Setup") + text(1, "GS mode") + gsreset + EOT),
                                  track(dump + EOT), track(program(0, 40) + note(0, 60) + EOT)};
    writefile(dir / "in.mid", file(t, {1, 2, 3, 4, 5, 6}));
    const Result r = runkarvel(dir, {"-moveempty", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), file(t, {1, 3, 4, 5, 6, 2}));

    const Result listing = runkarvel(dir, {"-track", "in.mid"});
    EXPECT_EQ(listing.out,
              "Track 1 [NOCHANNEL]: tempo track \n"
              "Track 2 [NOCHANNEL]: \"Comment\" \n"
              "Track 3 [NOCHANNEL]: \"\" \n"
              "Track 4 [NOCHANNEL]: \"Setup\" \n"
              "Track 5 [NOCHANNEL]: \"\" \n"
              "Track 6 [1]: \"\" (Violin)\n");
}

TEST(Copy, ReorderingAFormat2FileGivesANoticeAndGoesOn) {
    // Its tracks are patterns played one after the other.
    ScratchDir dir;
    const std::vector<Bytes> t = {track(name("A") + note(0, 60) + EOT),
                                  track(name("B") + note(1, 62) + EOT),
                                  track(name("C") + EOT)};
    Bytes source = file(t, {1, 2, 3});
    source[9] = 2;  // format 2
    writefile(dir / "in.mid", source);
    const std::string notice =
        "Tracks of in.mid are played one after the other (format 2): the new order changes "
        "the song.\n";
    const Result moved = runkarvel(dir, {"-order", "3", "in.mid", "out.mid"});
    EXPECT_EQ(moved.code, 0);
    EXPECT_EQ(moved.err, notice + WRITTEN);
    Bytes expected = file(t, {1, 3, 2});
    expected[9] = 2;
    EXPECT_EQ(readfile(dir / "out.mid"), expected);

    const Result kept = runkarvel(dir, {"-moveempty", "in.mid", "out.mid"});
    EXPECT_EQ(kept.code, 0);
    EXPECT_EQ(kept.err, SORTED + WRITTEN);
}

TEST(Copy, Sorts149TracksAndRefuses150) {
    ScratchDir dir;
    for (int n : {150, 149}) {
        Bytes source = header(1, uint16_t(n), 96), reversed = header(1, uint16_t(n), 96);
        std::vector<Bytes> tracks;
        for (int i = 0; i < n; ++i) tracks.push_back(track(note(uint8_t(15 - i % 16), 60) + EOT));
        for (const Bytes& tr : tracks) source = source + tr;
        writefile(dir / "in.mid", source);
        const Result r = runkarvel(dir, {"-order", "149", "in.mid", "out.mid"});
        if (n == 150) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "Too many tracks. Cannot sort\n");
            EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
            continue;
        }
        EXPECT_EQ(r.code, 0);
        reversed = reversed + tracks[0] + tracks[148];
        for (int i = 1; i < 148; ++i) reversed = reversed + tracks[i];
        EXPECT_EQ(readfile(dir / "out.mid"), reversed);
    }
}

TEST(Copy, AHeaderWithoutTracksGivesAHeaderOnlyCopy) {
    ScratchDir dir;
    writefile(dir / "in.mid", header(1, 0, 96));
    const Result r = runkarvel(dir, {"-channel", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, SORTED + WRITTEN);
    EXPECT_EQ(readfile(dir / "out.mid"), header(1, 0, 96));
}

TEST(Copy, SourcesThatCannotBeCopiedWriteNothing) {
    ScratchDir dir;
    const Bytes damaged = track(Bytes{0x00, 0x3C, 0x40} + EOT);
    const Bytes good = track(note(0, 60) + EOT);
    const Bytes onegood = header(1, 1, 96) + good;
    // The first n bytes.
    auto cut = [](const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); };
    struct Case {
        const char* what;
        Bytes source;
        std::initializer_list<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"not a midi file", Bytes{'j', 'u', 'n', 'k', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"in.mid", "out.mid"}, "error: missing midi header MThd\n", ""},
        {"header of length 7", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 7, 0, 1, 0, 1, 0, 96, 0},
         {"in.mid", "out.mid"}, "error: illegal midi header\n", ""},
        {"a track count read as negative", header(1, 0x8000, 96),
         {"in.mid", "out.mid"}, "", "Too many tracks. Cannot sort\n"},
        {"third of five tracks damaged", header(1, 5, 96) + good + good + damaged + good + good,
         {"in.mid", "out.mid"},
         "error: illegal midi command 3C\n// error: illegal midi command 3C\n", SORTED},
        {"damaged track moved first", header(1, 5, 96) + good + good + damaged + good + good,
         {"-order", "3", "in.mid", "out.mid"},
         "error: illegal midi command 3C\n// error: illegal midi command 3C\n", ""},
        {"tracks without a record", header(1, 4, 96) + good + good,
         {"-channel", "-moveempty", "in.mid", "out.mid"},
         "error: unexpected end of file\nerror: missing midi track MTrk\n"
         "// error: track 3 could not be read\n",
         SORTED},
        // A header that cannot be read whole is no header: one report, no copy.
        {"header cut at 8 bytes", cut(onegood, 8), {"in.mid", "out.mid"},
         "error: unexpected end of file\n", ""},
        {"header cut at 9 bytes", cut(onegood, 9), {"in.mid", "out.mid"},
         "error: unexpected end of file\n", ""},
        {"header cut at 10 bytes", cut(onegood, 10), {"in.mid", "out.mid"},
         "error: unexpected end of file\n", ""},
        {"header cut at 11 bytes", cut(onegood, 11), {"in.mid", "out.mid"},
         "error: unexpected end of file\n", ""},
        {"header cut at 13 bytes", cut(onegood, 13), {"in.mid", "out.mid"},
         "error: unexpected end of file\n", ""},
        // One cut is reported once by the scan and once by the copy that
        // fails on it.
        {"cut inside the end of track", cut(onegood, onegood.size() - 2), {"in.mid", "out.mid"},
         "error: unexpected end of file\n// error: unexpected end of file\n", SORTED},
    };
    for (const Case& c : cases) {
        writefile(dir / "in.mid", c.source);
        const Result r = runkarvel(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"}) << c.what;
    }
}

// Positions are 32-bit: a larger source is refused at once, before the
// scan or the copy reads it. The file is sparse where the system allows.
TEST(Copy, ASourceOver2GiBIsRefusedAtOnce) {
    ScratchDir dir;
    writefile(dir / "in.mid", header(1, 1, 96) + track(note(0, 60) + EOT));
    std::error_code ec;
    std::filesystem::resize_file(dir / "in.mid", uintmax_t{1} << 31, ec);
    if (ec) GTEST_SKIP() << "no file of 2 GiB can be made here";
    const std::string refused = "error: midi file too large: the limit is 2147483647 bytes\n";
    const Result copy = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(copy.code, 1);
    EXPECT_EQ(copy.out, refused);
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"});
    const Result listing = runkarvel(dir, {"-track", "in.mid"});
    EXPECT_EQ(listing.out.rfind(refused, 0), 0u);
}

// Delta times too large to be meant: each is warned of once by each pass
// over the source and once by the writer, in the order of the events, also
// before a controller that the scan has to look at closely (RPN MSB).
TEST(Copy, EveryLargePauseIsWarnedOncePerReader) {
    ScratchDir dir;
    writefile(dir / "in.mid",
              header(1, 1, 96) + track(Bytes{0x8F, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40,
                                             0x88, 0x80, 0x80, 0x00, 0xB0, 0x65, 0x00,
                                             0x88, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x00,
                                             0x8F, 0xFF, 0xFF, 0x7F, 0x3E, 0x40}));
    const std::string found = "warning: Unrealistic large pause found\n";
    const std::string written = "midi write warning: generating unrealistic large pause\n";
    std::string expected = found + found + found + found + SORTED;
    for (int event = 0; event < 4; ++event) expected += found + written;
    const Result r = runkarvel(dir, {"-channel", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, expected + WRITTEN);
}

// Standard error is buffered: its lines still come in the order in which
// they and the lines on standard output were printed, where both streams
// share one file (here a copy to standard output, which sends the tool's
// messages to standard error).
TEST(Copy, MessagesOnBothStreamsKeepTheirOrder) {
    ScratchDir dir;
    // A text that claims more than its chunk holds, then a track that the
    // end of the file cuts short.
    const Bytes cutshort = Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 40, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80};
    writefile(dir / "in.mid", header(1, 2, 96) + track(Bytes{0x00, 0xFF, 0x01, 0x10, 'a', 'b', 'c'}) +
                                  cutshort);
    const std::string cut =
        "warning: midi event runs past the end of its track chunk; cut at the chunk's end\n";
    const std::string end = "error: unexpected end of file\n";
    const struct {
        const char* mode;
        std::string expected;
    } cases[] = {
        {"-channel", cut + end + "Tracks of in.mid are already sorted. Building a safe copy.\n" +
                         cut + "// " + end},
        {"-flatten", cut + end + cut + "// " + end},
    };
    for (const auto& c : cases) {
        const Result r = runkarvel(dir, {c.mode, "in.mid", "-"}, "", "</dev/null 2>&1");
        EXPECT_EQ(r.code, 1) << c.mode;
        EXPECT_EQ(r.out, c.expected) << c.mode;
    }
}

}  // namespace

namespace {

// A text event that fills the start of a track beyond the reader's window.
Bytes longtext() { return text(0x01, std::string(1100, 'x')); }

}  // namespace

TEST(Copy, SortsAndMovesByTheChannelsOfTheWholeTrack) {
    // Track 2 plays on channel 4 and, behind a long text, on channel 1: it
    // is no channel-4 track. Track 3 only bends, behind a long text: it is
    // no empty track.
    ScratchDir dir;
    const Bytes bend{0x00, 0xE2, 0x00, 0x40};
    const std::vector<Bytes> t = {track(name("Tempo") + EOT),
                                  track(note(3, 60) + longtext() + note(0, 60) + EOT),
                                  track(longtext() + bend + EOT), track(EOT),
                                  track(note(1, 60) + EOT)};
    writefile(dir / "in.mid", file(t, {1, 2, 3, 4, 5}));
    const Result channel = runkarvel(dir, {"-channel", "in.mid", "out.mid"});
    EXPECT_EQ(channel.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), file(t, {1, 2, 5, 3, 4}));
    std::filesystem::remove(dir / "out.mid");
    const Result empty = runkarvel(dir, {"-moveempty", "in.mid", "out.mid"});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), file(t, {1, 2, 3, 5, 4}));
}

TEST(Copy, NeedingADamagedTrackFailsWithNothingWrittenThoughLaterTracksAreRead) {
    ScratchDir dir;
    writefile(dir / "in.mid", header(1, 4, 96) + track(EOT) + track(note(1, 60) + EOT) +
                                  track(Bytes{0x00, 0xF1, 0x00} + EOT) + track(note(0, 60) + EOT));
    for (const char* option : {"-channel", "-split", "-flatten"}) {
        const Result r = runkarvel(dir, {option, "in.mid", "out.mid"});
        EXPECT_EQ(r.code, 1) << option;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << option;
    }
    const Result listing = runkarvel(dir, {"-track", "in.mid"});
    EXPECT_EQ(listing.code, 1);
    EXPECT_EQ(listing.out,
              "Track 1 [NOCHANNEL]: tempo track \nTrack 2 [2]: \"\" (default:Piano)\n"
              "error: unexpected command byte F1\n"
              "Track 3 [NOCHANNEL]: \"\" \nTrack 4 [1]: \"\" (default:Piano)\n");
}

TEST(Copy, KeepsChunksOfOtherTypesByteForByte) {
    // Those before the first track stay before it; the others follow the
    // last track, in their order.
    ScratchDir dir;
    const Bytes xfih = Bytes{'X', 'F', 'I', 'H'} + be32(6) + Bytes{'a', 'b', 'c', 'd', 'e', 'f'};
    const Bytes xfkm = Bytes{'X', 'F', 'K', 'M'} + be32(3) + Bytes{'x', 'y', 'z'};
    const Bytes junk = Bytes{'J', 'U', 'N', 'K'} + be32(0);
    const Bytes t1 = track(name("T") + EOT), t2 = track(note(1, 60) + EOT),
                t3 = track(note(0, 60) + EOT);
    const Bytes source = header(1, 3, 96) + xfih + t1 + xfkm + t2 + t3 + junk;
    writefile(dir / "in.mid", source);
    const Result same = runkarvel(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), header(1, 3, 96) + xfih + t1 + t2 + t3 + xfkm + junk);
    std::filesystem::remove(dir / "out.mid");
    const Result sorted = runkarvel(dir, {"-channel", "in.mid", "out.mid"});
    EXPECT_EQ(sorted.code, 0);
    EXPECT_EQ(readfile(dir / "out.mid"), header(1, 3, 96) + xfih + t1 + t3 + t2 + xfkm + junk);
    std::filesystem::remove(dir / "out.mid");
    const Result flat = runkarvel(dir, {"-flatten", "in.mid", "out.mid"});
    EXPECT_EQ(flat.code, 0);
    const Bytes out = readfile(dir / "out.mid");
    ASSERT_GT(out.size(), 14 + xfih.size() + xfkm.size() + junk.size());
    EXPECT_EQ(Bytes(out.begin() + 14, out.begin() + 14 + long(xfih.size())), xfih);
    EXPECT_EQ(Bytes(out.end() - long(xfkm.size() + junk.size()), out.end()), xfkm + junk);
    const Result listing = runkarvel(dir, {"-json", "in.mid"});
    EXPECT_NE(listing.out.find("],\"chunks\":[{\"type\":\"XFIH\",\"length\":6},"
                               "{\"type\":\"XFKM\",\"length\":3},{\"type\":\"JUNK\",\"length\":0}]}"),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find("\"number\":3"), std::string::npos);
}
