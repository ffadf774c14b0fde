// Events that run past the end of their track chunk: no event takes a byte
// of the chunk behind it. The event is cut at the chunk's end with one
// warning (a meta event keeps the bytes its chunk holds, anything else is
// dropped), the track ends there, and the next chunk is read as usual.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/recorder.h"

using smf::Bytes;
using smf::cat;

namespace {

const char* const CUT =
    "warning(midi event runs past the end of its track chunk; cut at the chunk's end)";

// What follows every damaged chunk: a track that must read as it stands.
const Bytes NEXT{0x00, 0xC1, 0x05};
const Lines NEXTCALLS{"trackstart(2,3,1)", "time(0)", "program(1,5)", "trackend(2)", "finished()"};

struct Cut {
    const char* name;
    Bytes events;   // the first chunk's events, cut by its end
    Lines calls;    // of the first track, from trackstart on
    uint16_t flags = 0;
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class ChunkEnd : public ::testing::TestWithParam<Cut> {};

TEST_P(ChunkEnd, CutsTheEventAndReadsTheNextChunk) {
    const Cut& c = GetParam();
    Recorder r(smf::file({c.events, NEXT}));
    r.setflags(c.flags);
    EXPECT_EQ(r.run(), 1);
    Lines expected = c.calls;
    expected.insert(expected.end(), NEXTCALLS.begin(), NEXTCALLS.end());
    // From the first trackstart on: what the channel scan reports before it
    // is not the parser's.
    Lines got = r.without({"percent("});
    got.erase(got.begin(), std::find(got.begin(), got.end(), c.calls.front()));
    EXPECT_EQ(got, expected);
}

const Cut CUTS[] = {
    {"MetaLongerThanItsChunk", {0x00, 0xFF, 0x03, 0x20, 'A', 'b'},
     {"trackstart(1,6,-1)", "time(0)", CUT, "text(3,2,trackname,\"Ab\")", "trackend(1)"}},
    {"MetaLongerThanItsChunkGeneric", {0x00, 0xFF, 0x7F, 0x81, 0x00, 0x01},
     {"trackstart(1,6,-1)", "time(0)", CUT, "meta(127,1,[01])", "trackend(1)"},
     MidiRead::GENERICMETA},
    {"MetaLongerThanItsChunkRaw", {0x00, 0xFF, 0x7F, 0x05, 0x01},
     {"trackstart(1,5,-1)", "time(0)", CUT, "meta(127,1,[01])", "trackend(1)"},
     MidiRead::RAWSYSTEM},
    {"FixedMetaCut", {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03},
     {"trackstart(1,6,-1)", "time(0)", CUT, "meta(88,2,[06 03])", "trackend(1)"}},
    {"MetaLengthCutOff", {0x00, 0xFF, 0x01, 0x81},
     {"trackstart(1,4,-1)", "time(0)", CUT, "trackend(1)"}},
    {"MetaTypeCutOff", {0x00, 0xFF},
     {"trackstart(1,2,-1)", "time(0)", CUT, "trackend(1)"}},
    // A tempo is read from three bytes whatever its length; here the chunk
    // holds one.
    {"ShortTempoAtTheEnd", {0x00, 0xFF, 0x51, 0x01, 0x07},
     {"trackstart(1,5,-1)", "time(0)", "meta(81,1,[07])", "trackend(1)"}},
    {"ChannelMessageCutOff", {0x00, 0x90, 0x3C},
     {"trackstart(1,3,-1)", "time(0)", CUT, "trackend(1)"}},
    {"RunningStatusCutOff", {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E},
     {"trackstart(1,6,0)", "time(0)", "noteon(0,60,64)", "time(0)", CUT, "trackend(1)"}},
    {"SystemMessageCutOff", {0x00, 0xF2, 0x01},
     {"trackstart(1,3,-1)", "time(0)", CUT, "trackend(1)"}},
    {"DeltaTimeCutOff", {0x00, 0xF8, 0x81, 0x80},
     {"trackstart(1,4,-1)", "time(0)", "clock()", CUT, "trackend(1)"}},
    {"DeltaTimeWithoutEvent", {0x00, 0xF8, 0x10},
     {"trackstart(1,3,-1)", "time(0)", "clock()", "time(16)", CUT, "trackend(1)"}},
};

INSTANTIATE_TEST_SUITE_P(Events, ChunkEnd, ::testing::ValuesIn(CUTS),
                         [](const auto& info) { return std::string(info.param.name); });

// A sysex must end with F7 inside its chunk: an F7 in the chunk behind
// does not count, and the track fails as any sysex without its end. The
// reading goes on at the next chunk.
TEST(ChunkEnd, SysexAtTheEndFindsNoF7Behind) {
    Recorder r(smf::file({{0x00, 0xF0}, {0x00, 0xF7, 0x00}}));
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.without({"percent("}),
              (Lines{"header(1,2,96)", "trackstart(1,2,-1)", "time(0)",
                     "error(end of sysex not found or sysex too large)", "trackstart(2,3,-1)",
                     "time(0)", "event(247,1,[00])", "trackend(2)"}));
}

// The pitch bend range sequence is looked for inside the chunk only, not in
// the bytes behind the last one.
TEST(ChunkEnd, PitchBendRangeIsNotLookedForBehind) {
    Recorder r(cat({smf::header(1, 1, 96), smf::track({0x00, 0xB1, 0x65, 0x00}),
                    {0x00, 0xB1, 0x64, 0x00, 0x00, 0xB1, 0x06, 0x0C}}));
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.without({"percent("}),
              (Lines{"header(1,1,96)", "trackstart(1,4,1)", "time(0)", "rpnmsb(1,0)",
                     "trackend(1)", "finished()"}));
}

// A chunk that runs to the end of the file has no chunk behind it: the end
// of the data is reported as before, and the track fails.
TEST(ChunkEnd, AtTheEndOfTheFileTheDataEnds) {
    Recorder r(cat({smf::header(1, 1, 96), smf::track({0x00, 0x90, 0x3C})}));
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.calls.back(), "error(unexpected end of file)");
    EXPECT_EQ(r.without({"percent(", "error(", "header("}),
              (Lines{"trackstart(1,3,-1)", "time(0)"}));
}

}  // namespace
