// The reader frame: header search and checks, the track loop, calling order.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "support/recorder.h"

using smf::Bytes;
using smf::cat;

namespace {

// One note-on event of four bytes: delta time 0, status 0x90 for channel 0, key 60, velocity 64.
// The size matters, because several tests derive file sizes and positions from it.
const Bytes NOTE{0x00, 0x90, 0x3C, 0x40};
// Twelve bytes: the note-on, a note-off 0x60 = 96 ticks later, and the four-byte end of track.
// This is the 12 in the expected trackstart(1,12,0); the 0 after it is the one channel the events
// use.
const Bytes NOTES = cat({NOTE, {0x60, 0x80, 0x3C, 0x00}, smf::EOT});

}  // namespace

// Pins the exact sequence of callbacks for one small file, including where progress falls between
// them. The three controllers 101, 100 and 6 arrive as one pitchbendrange call, and its default
// operation then breaks them up again into the single control calls, with a time(0) between them.
TEST(Reader, CallingOrderOfRun) {
    Bytes events = cat({{0x00, 0xC0, 0x05},
                        {0x00, 0x90, 0x3C, 0x40},
                        {0x60, 0x80, 0x3C, 0x00},
                        {0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C},
                        smf::EOT});
    Bytes bytes = smf::file({events});
    // 14 bytes of file header, 8 of chunk head and 27 of events. The percentages below rest on
    // this size: the first event starts at 22, and 22 * 100 / 49 gives 44; the last starts at 45
    // and gives 91. The second and third controller get no percent of their own, as they are read
    // together with the first.
    ASSERT_EQ(bytes.size(), 49u);
    Recorder r(bytes);
    r.passon = true;   // the default operations run too
    EXPECT_EQ(r.run(), 1);
    // Progress is the position of each event in the file, in percent.
    EXPECT_EQ(r.calls, (Lines{
                           "header(1,1,96)",
                           "trackstart(1,27,0)",
                           "percent(44)", "time(0)", "program(0,5)",
                           "percent(51)", "time(0)", "noteon(0,60,64)",
                           "percent(59)", "time(96)", "noteoff(0,60,0)",
                           "percent(67)", "time(0)", "pitchbendrange(0,12)",
                           "rpnmsb(0,0)", "control(0,101,0)", "time(0)",
                           "rpnlsb(0,0)", "control(0,100,0)", "time(0)",
                           "dataentry(0,12)", "control(0,6,12)",
                           "percent(91)", "time(0)", "endoftrack()",
                           "trackend(1)",
                           "percent(100)",
                           "finished()",
                       }));
    // Only the note-off has a delta time, so the track ends at tick 96. With 96 units per beat
    // that is one beat, and at the starting tempo of 500000 microseconds per beat it makes 500 ms.
    EXPECT_EQ(r.tickpos_, 96u);
    EXPECT_EQ(r.mstime_, 500u);
    // After a full run the event position stands at the end of the file.
    EXPECT_EQ(r.eventpos_, 49);
}

// Runs whole files through run() and compares both its result and the complete list of callbacks,
// so an extra, missing or repeated report fails a case just as a wrong one does.
TEST(Reader, FileLevelCases) {
    struct Case {
        const char* name;
        Bytes bytes;
        // What run() returns: 1 when it gets as far as finished(), 0 when an error was reported on
        // the way, even if later tracks could still be read.
        int result;
        // The third value of trackstart is the channel found by a scan ahead of the events: 0 for
        // the notes used here, -1 for a track without channel events before its end of track.
        Lines calls;   // without percent
    };
    const Bytes track1 = smf::track(NOTES);
    // Sizes and positions in the table follow from 14 bytes of file header and 8 of each chunk
    // head. In "foreign chunks" the XFIH chunk stands at 14 and takes 8 + 2 bytes, the empty track
    // at 24 takes 8, so XYZW is reported at 32. The pause that draws the warning is 8 * 2^21 =
    // 16777216 ticks; one tick less passes silently. A track count of 0x8000 is read as -32768, so
    // no track is looked for and the run still finishes.
    const Case cases[] = {
        {"wrapped", cat({smf::fill(20, 'x'), smf::file({NOTES})}), 1,
         {"header(1,1,96)", "trackstart(1,12,0)", "time(0)", "noteon(0,60,64)", "time(96)",
          "noteoff(0,60,0)", "time(0)", "endoftrack()", "trackend(1)", "finished()"}},
        {"header straddles 1024", cat({smf::fill(1022, 'M'), smf::file({{}})}), 1,
         {"header(1,1,96)", "trackstart(1,0,-1)", "trackend(1)", "finished()"}},
        {"no header", smf::fill(3000, 'M'), 0, {"error(missing midi header MThd)"}},
        {"empty file", {}, 0, {"error(missing midi header MThd)"}},
        {"header length 7", cat({{'M', 'T', 'h', 'd', 0, 0, 0, 7, 0, 1, 0, 1, 0, 96, 0}, track1}),
         0, {"error(illegal midi header)"}},
        {"format 3", cat({smf::header(3, 1, 96), track1}), 0, {"error(invalid midi version)"}},
        {"format FFFF", cat({smf::header(0xFFFF, 1, 96), track1}), 0,
         {"error(invalid midi version)"}},
        {"no tracks", smf::header(0, 0, 96), 1, {"header(0,0,96)", "finished()"}},
        {"negative track count", smf::header(1, 0x8000, 96), 1, {"header(1,-32768,96)", "finished()"}},
        {"fewer tracks than announced", cat({smf::header(1, 3, 96), track1, smf::track({})}), 0,
         {"header(1,3,96)", "trackstart(1,12,0)", "time(0)", "noteon(0,60,64)", "time(96)",
          "noteoff(0,60,0)", "time(0)", "endoftrack()", "trackend(1)", "trackstart(2,0,-1)",
          "trackend(2)", "error(unexpected end of file)", "error(missing midi track MTrk)"}},
        // Chunks of other types are stepped over, wherever they stand, and
        // reported; bytes that are no chunk head end the reading.
        {"foreign chunks", cat({smf::header(1, 2, 96), {'X', 'F', 'I', 'H', 0, 0, 0, 2, 'a', 'b'},
                                smf::track({}), {'X', 'Y', 'Z', 'W', 0, 0, 0, 0},
                                {'X', 'F', 'K', 'M', 0, 0, 0, 1, 0xFF}, smf::track({}),
                                {'X', 'F', 'K', 'M', 0, 0, 0, 0}}),
         1, {"header(1,2,96)", "chunk(XFIH,2)@14", "trackstart(1,0,-1)", "trackend(1)",
             "chunk(XYZW,0)@32", "chunk(XFKM,1)@40", "trackstart(2,0,-1)", "trackend(2)",
             "chunk(XFKM,0)@57", "finished()"}},
        {"a chunk head that is no chunk",
         cat({smf::header(1, 2, 96), smf::track({}), {'X', 'Y', 0x01, 'W', 0, 0, 0, 0},
              smf::track({})}),
         0, {"header(1,2,96)", "trackstart(1,0,-1)", "trackend(1)", "error(missing midi track MTrk)"}},
        {"a chunk longer than the data",
         cat({smf::header(1, 2, 96), smf::track({}), {'X', 'Y', 'Z', 'W', 0, 0, 0, 9},
              smf::track({})}),
         0, {"header(1,2,96)", "trackstart(1,0,-1)", "trackend(1)", "error(missing midi track MTrk)"}},
        // The reading goes on at the chunk behind a damaged track.
        {"damaged track", cat({smf::header(1, 3, 96), track1, smf::track({0x00, 0xF1, 0x00}), track1}),
         0, {"header(1,3,96)", "trackstart(1,12,0)", "time(0)", "noteon(0,60,64)", "time(96)",
             "noteoff(0,60,0)", "time(0)", "endoftrack()", "trackend(1)", "trackstart(2,3,-1)",
             "time(0)", "error(unexpected command byte F1)", "trackstart(3,12,0)", "time(0)",
             "noteon(0,60,64)", "time(96)", "noteoff(0,60,0)", "time(0)", "endoftrack()",
             "trackend(3)"}},
        {"trailing bytes", cat({smf::file({{}}), smf::fill(10)}), 1,
         {"header(1,1,96)", "trackstart(1,0,-1)", "trackend(1)", "finished()"}},
        // Players stop at the end of track: what follows is no part of the
        // track, not even for the channel scan.
        {"events after end of track", smf::file({cat({smf::EOT, NOTE})}), 1,
         {"header(1,1,96)", "trackstart(1,8,-1)", "time(0)", "endoftrack()",
          "warning(events after the end of track left out)", "trackend(1)", "finished()"}},
        {"large pause", smf::file({{0x88, 0x80, 0x80, 0x00, 0xF8}}), 1,
         {"header(1,1,96)", "trackstart(1,5,-1)", "warning(Unrealistic large pause found)",
          "time(16777216)", "clock()", "trackend(1)", "finished()"}},
        {"pause just below the warning", smf::file({{0x87, 0xFF, 0xFF, 0x7F, 0xF8}}), 1,
         {"header(1,1,96)", "trackstart(1,5,-1)", "time(16777215)", "clock()", "trackend(1)",
          "finished()"}},
        // The note's last byte lies behind its chunk: the note is cut.
        {"event runs past the chunk end", cat({smf::header(0, 2, 96),
                                               smf::track({0x00, 0x90, 0x3C}), {0x40},
                                               smf::track({})}),
         0,
         {"header(0,2,96)", "trackstart(1,3,-1)", "time(0)",
          "warning(midi event runs past the end of its track chunk; cut at the chunk's end)",
          "trackend(1)", "error(missing midi track MTrk)"}},
        {"data ends where a delta time is due",
         cat({smf::header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 9}, NOTE}), 0,
         {"header(0,1,96)", "trackstart(1,9,0)", "time(0)", "noteon(0,60,64)",
          "error(unexpected end of file)", "time(0)"}},
        {"chunk length beyond any position",
         cat({smf::header(0, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}, NOTE}), 0,
         {"header(0,1,96)", "trackstart(1,4294967295,0)", "time(0)", "noteon(0,60,64)",
          "error(unexpected end of file)", "time(0)"}},
        {"data ends inside a meta event",
         cat({smf::header(0, 2, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 9}, NOTE, {0x00, 0xFF, 0x01, 0x05, 'a'}}),
         0,
         // One cut, one report: not by the channel scan, which meets it
         // first, nor again where the next track is due.
         {"header(0,2,96)", "trackstart(1,9,0)", "time(0)", "noteon(0,60,64)", "time(0)",
          "error(unexpected end of file)", "text(1,5,text,none)", "trackend(1)",
          "error(missing midi track MTrk)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new reader, so no position, track state or recorded call carries over
        // from the case before.
        Recorder r(c.bytes);
        EXPECT_EQ(r.run(), c.result);
        // Progress depends on the file size and would clutter each expected list; the tests on
        // progress check it separately.
        EXPECT_EQ(r.without({"percent"}), c.calls);
    }
}

// The filler letter is also the second letter of MThd, so a lone match must not count. At offsets
// 1021 and 1022 the four letters lie across position 1024, and 2500 lies well beyond it.
TEST(Reader, FindHeaderReportsItsPosition) {
    for (size_t offset : {size_t{0}, size_t{20}, size_t{1021}, size_t{1022}, size_t{2500}}) {
        Recorder r(cat({smf::fill(offset, 'T'), smf::file({{}})}));
        EXPECT_EQ(r.findheader(), int32_t(offset));
        // The search leaves the position on the M of MThd and not behind it, so that reading the
        // header can start from there.
        EXPECT_EQ(r.curpos_, int32_t(offset));
    }
    // A file that stops after a partial match has no header: the result is -1 and the position is
    // back at the start.
    Recorder none(Bytes{'M', 'T', 'h'});
    EXPECT_EQ(none.findheader(), -1);
    EXPECT_EQ(none.curpos_, 0);
}

TEST(Reader, HeaderFields) {
    Recorder r(cat({smf::header(2, 1, 0xE728), smf::track({})}));   // frame-based division
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.format_, 2);
    EXPECT_EQ(r.getntracks(), 1);
    // The division is kept as a signed 16-bit number: 0xE728 is 59176, and 59176 - 65536 gives the
    // -6360 that the header callback reports.
    EXPECT_EQ(r.unitsperbeat_, int16_t(0xE728));
    // The sign is extended before the multiplication: -6360 * 1000 = -6360000, which is then
    // stored modulo 2^32. Converting the raw 0xE728 without its sign would give a different value.
    EXPECT_EQ(r.timediv_, uint32_t(int32_t(int16_t(0xE728)) * 1000));
    // No tempo event has been read, so this is the value in force from the header on.
    EXPECT_EQ(r.msperbeat_, 500000u);
    EXPECT_EQ(r.calls.front(), "header(2,1,-6360)");
}

TEST(Reader, ProgressIsReportedWhenItChanges) {
    // 100 notes after the 22 bytes of chunk headers: 422 bytes in all.
    Bytes events;
    // Each note adds 400 / 422, a little under one percent. No value can be skipped, but a few
    // notes share a value with the one before and must not report it again.
    for (int i = 0; i < 100; ++i) events = cat({events, NOTE});
    Recorder r(smf::file({events}));
    ASSERT_EQ(r.run(), 1);
    Lines progress;
    for (const std::string& line : r.calls)
        if (line.rfind("percent", 0) == 0) progress.push_back(line);
    // The first note starts at 22, and 2200 / 422 gives 5; the last starts at 418 and gives 99.
    // That makes 95 values, and the end of the run adds the 100.
    ASSERT_EQ(progress.size(), 96u);   // 5..99 once each, then 100
    EXPECT_EQ(progress.front(), "percent(5)");
    EXPECT_EQ(progress[progress.size() - 2], "percent(99)");
    EXPECT_EQ(progress.back(), "percent(100)");
}

// A reader that says it uses neither gets no progress and keeps no
// millisecond time; the events are the same.
TEST(Reader, NoTimeAndNoProgressSpareOnlyWhatTheySay) {
    Bytes events;
    // Unlike NOTE, these notes are 96 ticks apart. With delta times of 0 the millisecond time
    // would stay 0 in both readers and the comparison below would show nothing.
    for (int i = 0; i < 100; ++i) events = cat({events, {0x60, 0x90, 0x3C, 0x40}});
    Recorder full(smf::file({events}));
    Recorder spare(smf::file({events}));
    // The flags are added to those the recorder already has, so the two readers differ in nothing
    // else.
    spare.flags_ |= MidiRead::NOTIME | MidiRead::NOPROGRESS;
    ASSERT_EQ(full.run(), 1);
    ASSERT_EQ(spare.run(), 1);
    EXPECT_EQ(spare.without({"percent"}), full.without({"percent"}));
    // Taking out the percent lines changes nothing, so not even the closing percent(100) was
    // reported.
    EXPECT_EQ(spare.without({"percent"}), spare.calls);
    EXPECT_GT(full.mstime_, 0u);
    EXPECT_EQ(spare.mstime_, 0u);
    // The tick position is still counted without the millisecond time.
    EXPECT_EQ(spare.tickpos_, full.tickpos_);
}

// Tracks read out of file order move the progress back and forth; every
// value reported is the event's position in the whole file.
TEST(Reader, ProgressFollowsTheReadPosition) {
    struct Progress : Recorder {
        using Recorder::Recorder;
        std::vector<std::pair<int16_t, int32_t>> seen;
        // Keeps the read position as it stands during the call, so that each value can be checked
        // against the place it was computed from.
        void percent(int16_t progress) override { seen.emplace_back(progress, curpos_); }
    };
    Bytes events;
    for (int i = 0; i < 60; ++i) events = cat({events, NOTE});
    Progress r(smf::file({events, events, events}));
    ASSERT_EQ(r.readheader(), 1);
    // After readheader() the position is 14, the head of the first track chunk. The chunks are all
    // 8 + 240 = 248 bytes long, so the three tracks start at 14, 262 and 510 in a file of 758
    // bytes.
    const int32_t first = r.curpos_;
    const int32_t chunk = 8 + static_cast<int32_t>(events.size());
    // readtrack() reads the chunk at the current position, so each call needs its seek first. The
    // order covers a jump back, a step on to the next chunk, and a track read twice.
    for (int track : {3, 1, 2, 1}) {
        r.seek(first + (track - 1) * chunk);
        ASSERT_EQ(r.readtrack(static_cast<int16_t>(track)), 1);
    }
    ASSERT_FALSE(r.seen.empty());
    for (auto [progress, pos] : r.seen)
        EXPECT_EQ(progress, int64_t{pos} * 100 / r.getfilesize()) << pos;
    // Each value is reported once as it changes, also when it goes back.
    int backwards = 0;
    for (size_t i = 1; i < r.seen.size(); ++i) {
        EXPECT_NE(r.seen[i].first, r.seen[i - 1].first);
        backwards += r.seen[i].first < r.seen[i - 1].first;
    }
    // Track 3 ends at 99 and track 1 begins at 22 * 100 / 758 = 2, the first step back. Going on
    // from track 1 to track 2 moves from 34 to 35. Track 2 ends at 66, and returning to track 1 is
    // the second step back.
    EXPECT_EQ(backwards, 2);   // to track 1 after track 3, and after track 2
}

// The channel is still worked out when events are skipped: the second track uses channels 9 and 0,
// which trackstart reports as -2. Its length is 3 + 12 = 15. Only the final percent(100) remains
// of the progress, as the other values come with events.
TEST(Reader, SkipEventsReportsTrackFramesOnly) {
    Recorder r(smf::file({NOTES, cat({{0x00, 0xC9, 0x01}, NOTES})}));
    r.setflags(MidiRead::SKIPEVENTS);
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.calls, (Lines{"header(1,2,96)", "trackstart(1,12,0)", "trackend(1)",
                              "trackstart(2,15,-2)", "trackend(2)", "percent(100)", "finished()"}));
}

TEST(Reader, SingleTrackBySeek) {
    Bytes bytes = smf::file({NOTES, {0x00, 0xF8}});
    Recorder r(bytes);
    // 14 bytes of file header plus the first chunk, 8 + 12 bytes, give 34.
    r.seek(34);   // the second chunk
    // The number passed in only labels the callbacks: the second chunk is reported as track 7
    // because the caller says so.
    EXPECT_EQ(r.readtrack(7), 1);
    EXPECT_EQ(r.without({"percent"}), (Lines{"trackstart(7,2,-1)", "time(0)", "clock()", "trackend(7)"}));
    // The track number holds only while a track is being read and is 0 again afterwards.
    EXPECT_EQ(r.track_, 0);
    EXPECT_EQ(r.eventpos_, int32_t(bytes.size()));
    EXPECT_EQ(r.mstime_, 0u);   // no header read: the time stands still
}

// run() has to start from the beginning by itself: nothing seeks back between the two runs, and
// any tick, channel or track state left by the first would show up in the second list.
TEST(Reader, RunCanBeRepeated) {
    Recorder r(smf::file({NOTES}));
    ASSERT_EQ(r.run(), 1);
    Lines first = r.without({"percent"});
    // The recorder appends to its list, so it must be emptied, or the second list would contain
    // both runs.
    r.calls.clear();
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.without({"percent"}), first);
}

TEST(Reader, VersionTextAgreesWithTheMacrosAndTheBuild) {
    const std::string number = std::to_string(QUOREL_VERSION_MAJOR) + "." +
                               std::to_string(QUOREL_VERSION_MINOR) + "." +
                               std::to_string(QUOREL_VERSION_PATCH);
    EXPECT_EQ(number, QUOREL_PROJECT_VERSION);
    // Finding the text at position 0 makes this a test of the beginning only; the build details
    // after it may vary.
    EXPECT_EQ(std::string(versiontext()).rfind("quorel " + number + " (built ", 0), 0u);
}

// The accepted range is -1 to 15, both ends included. MULTICHANNEL is refused as well, although it
// names a channel value: it cannot be set as the reader's channel.
TEST(ReaderDeathTest, SetChannelRange) {
    Recorder r(Bytes{});
    r.setchannel(15);
    EXPECT_EQ(r.channel_, 15);
    r.setchannel(-1);
    EXPECT_EQ(r.channel_, -1);
    // The statement runs in a child process, which must end with exit code 3 and print the
    // assertion text. The reader in this process is left as it was.
    EXPECT_EXIT(r.setchannel(16), ::testing::ExitedWithCode(3),
                "Assertion failed: channel >= -1 && channel <= 15");
    EXPECT_EXIT(r.setchannel(MULTICHANNEL), ::testing::ExitedWithCode(3),
                "Assertion failed: channel >= -1 && channel <= 15");
}

TEST(Reader, EventPositions) {
    // trackstart sees the chunk's MTrk, an event its first byte after the
    // delta time.
    struct Positions : Recorder {
        using Recorder::Recorder;
        std::vector<int32_t> seen;
        void trackstart(int16_t, uint32_t, int16_t) override { seen.push_back(geteventpos()); }
        void noteon(int16_t, int16_t, int16_t) override { seen.push_back(geteventpos()); }
    };
    Positions r(smf::file({NOTES, cat({{0x00, 0xF8}, NOTE})}));
    ASSERT_EQ(r.run(), 1);
    // The first chunk stands at 14, its events start at 22, and the note's status byte follows the
    // one-byte delta time at 23. The second chunk starts at 22 + 12 = 34 and its events at 42; the
    // clock event takes two bytes, so the second note's status byte is at 45.
    EXPECT_EQ(r.seen, (std::vector<int32_t>{14, 23, 34, 45}));
}

// Positions are 32-bit: a source longer than the largest position is
// refused before anything of it is read; one of exactly that size is read.
TEST(Reader, ASourceBeyondThe32BitPositionsIsRefused) {
    // The sizes 2147483648 and 2147483647 lie on either side of the limit. The first is written as
    // a 64-bit sum, because adding 1 to INT32_MAX as an int would overflow.
    for (const int64_t size : {int64_t{INT32_MAX} + 1, int64_t{INT32_MAX}}) {
        smf::TempFile path(smf::file({NOTES}));
        std::error_code ec;
        // The real content stays at the front and the file is extended with zero bytes. They do no
        // harm at the accepted size, since the one announced track is read before them.
        std::filesystem::resize_file(path.path(), static_cast<uintmax_t>(size), ec);
        // Some file systems cannot hold such a file; the test is then skipped, as that says
        // nothing about the reader.
        if (ec) GTEST_SKIP() << "no file of " << size << " bytes can be made here";
        SCOPED_TRACE(size);
        Recorder r(path.path());
        if (size > INT32_MAX) {
            EXPECT_EQ(r.run(), 0);
            EXPECT_EQ(r.calls, Lines{"error(midi file too large: the limit is 2147483647 bytes)"});
            // A refused source leaves the size at 0 and not at a truncated 32-bit value.
            EXPECT_EQ(r.getfilesize(), 0);
        } else {
            EXPECT_EQ(r.run(), 1);
            EXPECT_EQ(r.without({"percent"}).back(), "finished()");
        }
    }
}

// A caller's stream that cannot be read by position says why, once, and
// not that the file has no header.
TEST(Reader, StreamsThatCannotBeReadByPositionSayWhy) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const Bytes file = smf::file({{0x00, 0x90, 0x3C, 0x64}});
    // The 26 bytes fit into the pipe's buffer, so the write returns although nobody is reading
    // yet.
    ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    // With the writing end closed, a reader that did try to read the pipe would meet the end of
    // the data and not wait forever.
    close(fds[1]);
    FILE* pipeend = fdopen(fds[0], "rb");
    ASSERT_NE(pipeend, nullptr);
    smf::TempFile target(file);
    // Opened for writing only: this stream can be positioned but not read, the opposite of the
    // pipe.
    FILE* writeonly = std::fopen(target.path(), "wb");
    ASSERT_NE(writeonly, nullptr);
    const struct {
        FILE* stream;
        const char* error;
    } cases[] = {
        {pipeend, "error(cannot position the stream)"},
        {writeonly, "error(stream not open for reading)"},
    };
    for (const auto& c : cases) {
        Recorder r(c.stream);
        EXPECT_EQ(r.run(), 0);
        // The list holds this one line, so no header error may follow the one that names the
        // cause.
        EXPECT_EQ(r.calls, Lines{c.error});
        // The stream belongs to the caller and is closed here while the reader still exists, so
        // the reader must not close it itself.
        std::fclose(c.stream);
    }
}
