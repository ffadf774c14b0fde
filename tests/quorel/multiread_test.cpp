// MidiMultiRead: the events of all tracks merged in time order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/merges.h"
#include "support/recorder.h"
#include "support/smf.h"

namespace {

using smf::Bytes;
using smf::operator+;

// A reader of either kind whose events carry their track and note-offs
// their time.
template <class Base>
struct Located : RecorderOf<Base> {
    explicit Located(const Bytes& bytes, uint8_t load = 0) : RecorderOf<Base>(bytes, load) {
        this->located = true;
    }

    // The calls from the first time on, up to (without) finished.
    Lines merged() const {
        Lines out;
        bool started = false;
        for (const std::string& line : this->calls) {
            started = started || line.rfind("time(", 0) == 0;
            if (started && line != "finished()" && line != "percent(100)") out.push_back(line);
        }
        return out;
    }
};

using MultiRecorder = Located<MidiMultiRead>;
using PlainRecorder = Located<MidiRead>;

const Bytes MERGEFILE = smf::file({
    {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40},                     // ticks 0, 96
    {0x00, 0x91, 0x3C, 0x64, 0x30, 0x81, 0x3C, 0x40, 0x30, 0x91, 0x3E, 0x64},   // 0, 48, 96
});

TEST(MultiRead, ReportsEventsInTimeThenTrackOrder) {
    for (uint8_t load : {0, 1}) {
        MultiRecorder r(MERGEFILE, load);
        EXPECT_EQ(r.run(), 1);
        EXPECT_EQ(r.calls, (Lines{"header(1,2,96)", "trackstart(1,8,0)", "trackend(1)",
                                  "trackstart(2,12,1)", "trackend(2)", "time(0)",
                                  "1:noteon(0,60,100)", "2:noteon(1,60,100)", "time(48)",
                                  "2:noteoff(1,60,64)@250", "time(48)", "1:noteoff(0,60,64)@500",
                                  "2:noteon(1,62,100)", "percent(100)", "finished()"}))
            << "load " << int(load);
    }
}

TEST(MultiRead, SecondRunReportsTheSameAgain) {
    MultiRecorder r(MERGEFILE);
    ASSERT_EQ(r.run(), 1);
    const Lines first = r.calls;
    r.calls.clear();
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.calls, first);
}

using merges::Merge;
using merges::MERGES;

class MultiReadMerge : public ::testing::TestWithParam<Merge> {};

TEST_P(MultiReadMerge, Order) {
    MultiRecorder r(GetParam().file);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.merged(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiReadMerge, ::testing::ValuesIn(MERGES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MultiRead, LargeFirstPauseIsWarnedInTheHeaderPass) {
    const Bytes file = smf::file({{0x00, 0x90, 0x3C, 0x64},
                                  {0x83, 0x60, 0x91, 0x3C, 0x64},
                                  {0x88, 0x80, 0x80, 0x00, 0x92, 0x3C, 0x64}});
    MultiRecorder r(file);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.calls,
              (Lines{"header(1,3,96)", "trackstart(1,4,0)", "trackend(1)", "trackstart(2,5,1)",
                     "trackend(2)", "trackstart(3,7,2)", "trackend(3)",
                     "warning(Unrealistic large pause found)", "time(0)", "1:noteon(0,60,100)",
                     "time(480)", "2:noteon(1,60,100)", "time(16776736)", "3:noteon(2,60,100)",
                     "percent(100)", "finished()"}));
}

// A pause behind a track's first event is read while merging: warned
// where it is read, and the events still come in time order.
TEST(MultiRead, LargePauseLaterInATrackIsWarned) {
    const Bytes file = smf::file({{0x00, 0x90, 0x3C, 0x64, 0x88, 0x80, 0x80, 0x00, 0x3E, 0x64},
                                  {0x10, 0x91, 0x3C, 0x64}});
    MultiRecorder r(file);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.merged(), (Lines{"time(0)", "1:noteon(0,60,100)",
                                 "warning(Unrealistic large pause found)", "time(16)",
                                 "2:noteon(1,60,100)", "time(16777200)", "1:noteon(0,62,100)"}));
}

// Ticks are counted in 32 bits: a track whose next event lies past 2^32
// ticks wraps around and comes after the others of the tick it came from,
// then before all later ones, as a search over the tracks would order it.
TEST(MultiRead, TicksThatWrapAroundComeAfterTheirTicksOthers) {
    const Bytes large = smf::varlen(0x0FFFFFFF);
    Bytes first, second;
    for (int i = 0; i < 16; ++i) {
        first = first + large + Bytes{0x90, 0x3C, 0x64};
        second = second + large + Bytes{0x91, 0x3C, 0x64};
    }
    // 2^32 - 16 ticks in, then 32 more for the first track.
    first = first + Bytes{0x20, 0x90, 0x3E, 0x64};
    MultiRecorder r(smf::file({first, second}));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(r.run(), 1);
    ::testing::internal::GetCapturedStderr();
    Lines expected;
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(),
                        {"time(268435455)", "1:noteon(0,60,100)", "2:noteon(1,60,100)"});
    expected.insert(expected.end(), {"time(32)", "1:noteon(0,62,100)"});
    Lines merged;
    for (const std::string& line : r.merged())
        if (line.rfind("warning(", 0) != 0) merged.push_back(line);
    EXPECT_EQ(merged, expected);
}

TEST(MultiRead, OneTrackIsReadAsByThePlainReader) {
    const Bytes file = smf::file({smf::cat({{0x00, 0xC0, 0x05, 0x10, 0x90, 0x3C, 0x64, 0x10,
                                             0x3C, 0x00},
                                            smf::meta(0x51, {0x07, 0xA1, 0x20}),
                                            smf::EOT})},
                                 96, 0);
    PlainRecorder plain(file);
    MultiRecorder multi(file);
    EXPECT_EQ(plain.run(), 1);
    EXPECT_EQ(multi.run(), 1);
    EXPECT_EQ(multi.calls, plain.calls);
    EXPECT_NE(std::find(multi.calls.begin(), multi.calls.end(), "trackend(1)"), multi.calls.end());
}

// A count the tables cannot hold fails the run with the reason, through
// the derived reader's error; a header of no tracks has nothing to merge.
TEST(MultiRead, TrackCountsWithoutTablesFailAtOnce) {
    for (uint16_t declared : {300, 256, 0x8000, 0}) {
        Bytes file = smf::header(1, declared, 96);
        file = smf::cat({file, smf::track({0x00, 0x90, 0x3C, 0x64})});
        MultiRecorder r(file);
        EXPECT_EQ(r.getntracks(), 0) << declared;
        EXPECT_EQ(r.run(), 0) << declared;
        const Lines expected =
            declared == 0 ? Lines{}
                          : Lines{"error(midi file has " + std::to_string(declared) +
                                  " tracks; at most 255 are read side by side)"};
        EXPECT_EQ(r.calls, expected) << declared;
    }
}

// The constructor reads the header before the derived reader exists: what
// is wrong with it reaches that reader's error from run, once, and nothing
// is printed on the way.
TEST(MultiRead, HeaderFaultsReachTheDerivedReadersError) {
    const struct {
        Bytes file;
        const char* error;
    } cases[] = {
        {Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'}, "error(missing midi header MThd)"},
        {smf::cat({Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 7}, Bytes(7, 0)}), "error(illegal midi header)"},
        {smf::header(3, 1, 96), "error(invalid midi version)"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        MultiRecorder r(c.file);
        const int result = r.run();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(r.calls, Lines{c.error});
    }
}

TEST(MultiRead, FreedTablesFailTheRun) {
    MultiRecorder r(MERGEFILE);
    r.freetracks();
    EXPECT_EQ(r.getntracks(), 0);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.calls, Lines{});
}

TEST(MultiRead, MostTracksThereCanBe) {
    // Track n has its note at tick 256 - n: the last track comes first.
    Bytes file = smf::header(1, 255, 96);
    for (uint32_t n = 1; n <= 255; ++n)
        file = smf::cat({file, smf::track(smf::cat({smf::varlen(256 - n), {0x90, 0x3C, 0x64}}))});
    MultiRecorder r(file, 1);
    EXPECT_EQ(r.getntracks(), 255);
    EXPECT_EQ(r.run(), 1);
    const Lines merged = r.merged();
    ASSERT_EQ(merged.size(), 510u);
    EXPECT_EQ(merged[0], "time(1)");
    EXPECT_EQ(merged[1], "255:noteon(0,60,100)");
    EXPECT_EQ(merged[509], "1:noteon(0,60,100)");
}

// --- failures ----------------------------------------------------------------------

struct Failure {
    const char* name;
    Bytes file;
    Lines tail;   // the last calls
};

const Failure FAILURES[] = {
    {"trackmissingbehindaforeignchunk",
     smf::cat({smf::header(1, 2, 96), smf::track({0x00, 0x90, 0x3C, 0x64}),
               {'X', 'Y', 'Z', 'W', 0, 0, 0, 0}}),
     {"chunk(XYZW,0)@26", "error(unexpected end of file)", "error(missing midi track MTrk)"}},
    {"failedevent",
     smf::file({{0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x40}, {0x08, 0xF4}}),
     {"time(0)", "1:noteon(0,60,100)", "time(8)", "error(unexpected command byte F4)"}},
    {"fewertracksthandeclared",
     smf::cat({smf::header(1, 3, 96), smf::track({0x00, 0x90, 0x3C, 0x64})}),
     {"trackend(1)", "error(unexpected end of file)", "error(missing midi track MTrk)"}},
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class MultiReadFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(MultiReadFailure, EndsTheRunWithoutFinished) {
    const Failure& f = GetParam();
    MultiRecorder r(f.file);
    EXPECT_EQ(r.run(), 0);
    ASSERT_GE(r.calls.size(), f.tail.size());
    EXPECT_EQ(Lines(r.calls.end() - static_cast<long>(f.tail.size()), r.calls.end()), f.tail);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiReadFailure, ::testing::ValuesIn(FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MultiRead, CutOffLastTrackLetsTheOthersFinish) {
    // Track 2 is last in the file and ends inside a text event at tick 5;
    // track 1's event at tick 10 still comes.
    Bytes file = smf::cat({smf::header(1, 2, 96), smf::track({0x0A, 0x90, 0x3C, 0x64}),
                           {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0x05, 0xFF, 0x01, 0x0A, 'a'}});
    MultiRecorder r(file);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.merged(), (Lines{"time(5)", "error(unexpected end of file)",
                                 "2:text(1,10,text,none)", "time(5)", "1:noteon(0,60,100)"}));
}

// Whatever the file holds, the run ends with a result, never a crash.
TEST(MultiRead, DamagedFilesEndCleanly) {
    const Bytes damaged[] = {
        {},
        smf::header(1, 2, 96),
        smf::cat({smf::header(1, 2, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90,
                                          0x3C, 0x64}}),
        smf::cat({smf::header(1, 2, 96), smf::track({0x00, 0x90, 0x3C, 0x64}),
                  {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 0x3C, 0x64}}),
        smf::file({{0x8F, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64, 0x8F, 0xFF, 0xFF, 0x7F, 0x3C, 0x00},
                   {0x8F, 0xFF, 0xFF, 0x7F}}),
        smf::file({{0x00, 0x3C, 0x40}, {0x00}}),
        smf::file({{0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 0x41}, {0x00, 0x90, 0x3C}}),
        smf::file({{0x00, 0xF0, 0x05, 0x43}, {0x00, 0xFF}}),
        smf::file({{0x00, 0xFF, 0x58, 0x04, 0x03, 0x40, 0x18, 0x08}, {}}, 0x8000),
    };
    for (const Bytes& file : damaged) {
        MultiRecorder r(file);
        const int result = r.run();
        // Only a run that reads every track finishes.
        const bool finished = std::find(r.calls.begin(), r.calls.end(), "finished()") != r.calls.end();
        EXPECT_EQ(result, finished ? 1 : 0);
    }
}

}  // namespace

namespace {

// Track 1 holds the tempo map (250000 from tick 0, 1000000 from tick 96),
// track 2 two note-offs, at ticks 48 and 144.
const Bytes TEMPOMAPFILE = smf::file({
    smf::cat({smf::meta(0x51, {0x03, 0xD0, 0x90}), {0x60}, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}}),
    {0x30, 0x81, 0x3C, 0x40, 0x60, 0x81, 0x3E, 0x40},
});

}  // namespace

// mstime_ is the time by the tempo events the reader has read: reading
// track by track, a later track of a format 1 file is timed by the tempo
// the first one ended with; side by side, by the tempo map as it goes.
TEST(MultiRead, LaterTracksAreTimedByTheTempoMapOnlySideBySide) {
    PlainRecorder plain(TEMPOMAPFILE);
    ASSERT_EQ(plain.run(), 1);
    const Lines byplain =
        plain.without({"header", "trackstart", "trackend", "time(", "percent", "finished"});
    EXPECT_EQ(byplain, (Lines{"1:tempo(250000)", "1:tempo(1000000)", "2:noteoff(1,60,64)@500",
                              "2:noteoff(1,62,64)@1500"}));
    MultiRecorder multi(TEMPOMAPFILE);
    ASSERT_EQ(multi.run(), 1);
    const Lines bymulti =
        multi.without({"header", "trackstart", "trackend", "time(", "percent", "finished"});
    EXPECT_EQ(bymulti, (Lines{"1:tempo(250000)", "2:noteoff(1,60,64)@125", "1:tempo(1000000)",
                              "2:noteoff(1,62,64)@750"}));
}

// Side by side too, a data byte above 127 is warned about once per track,
// however the tracks' events interleave.
TEST(MultiRead, DataBytesAboveSevenBitsAreWarnedOncePerTrack) {
    const Bytes high{0x00, 0x90, 0x82, 0x64, 0x10, 0x90, 0x83, 0x64, 0x10, 0x90, 0x84, 0x64};
    MultiRecorder r(smf::file({high, high, {0x00, 0x90, 0x3C, 0x40}}));
    ASSERT_EQ(r.run(), 1);
    const std::string warning = "warning(invalid data byte used in a channel message)";
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), warning), 2);
    const auto first = std::find(r.calls.begin(), r.calls.end(), warning);
    ASSERT_NE(first, r.calls.end());
    EXPECT_EQ(*std::next(first), "1:noteon(0,130,100)");
}
