// MidiCopy: a file copied through a writer, read back and compared event by
// event, with channels mapped or skipped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/recorder.h"
#include "support/smf.h"

namespace {

using smf::Bytes;
using smf::readfile;

// A copier whose errors and warnings are kept instead of printed.
class QuietCopy : public MidiCopy {
public:
    explicit QuietCopy(const char* filename) : MidiCopy(filename, nullptr) {}
    // Errors and warnings share this one list in order of arrival, so a test can compare the exact
    // sequence or look at back() for the last thing reported. An empty list means that the copy
    // ran without a complaint.
    Lines reports;
    // Reads the map entry itself, without a range check, so the argument must be 0 to 15. A
    // skipped channel reads as -1.
    int16_t mapped(int16_t channel) const { return channelmap_[channel]; }
    // Replaces the whole flag word instead of adding to it. It has to be called before run, which
    // copyof's setup hook allows.
    void setflags(uint16_t flags) { flags_ = flags; }
    // Replaces the base handler without calling it and wraps the text in the form the recorder's
    // lines have, such as "error(unexpected end of file)".
    void error(const char* message) override {
        reports.push_back(std::string("error(") + message + ")");
    }
    void warning(const char* message) override {
        reports.push_back(std::string("warning(") + message + ")");
    }
};

// The three results of one copy, held by value, so they outlive the temporary files, the writer
// and the copier that produced them. In result, 1 stands for a copy that succeeded and 0 for one
// that failed.
struct Copy {
    Bytes bytes;   // the written file
    int result;    // what run returned
    Lines reports; // the copier's errors and warnings
};

// Runs one complete copy from a temporary source file to a temporary destination. The setup hook
// is called after the destination is set and before run, which is the time to change the channel
// map or the flags. The hook sees a MidiCopy&, but the object is a QuietCopy, so a hook may cast
// down to it.
Copy copyof(const Bytes& source, const std::function<void(MidiCopy&)>& setup = {}) {
    smf::TempFile src(source);
    smf::TempFile dst(Bytes{});
    Copy copy{};
    {
        // The inner block ends the writer's life before the destination is read back, so whatever
        // the writer completes on destruction is in the file by then. The writer is declared
        // before the copier and so outlives it: the copier's destination pointer stays valid for
        // as long as the copier exists.
        MidiWrite out(dst.path());
        QuietCopy copier(src.path());
        copier.setdest(&out);
        // An empty std::function tests false; calling it would throw, so the default argument has
        // to be checked here.
        if (setup) setup(copier);
        copy.result = copier.run();
        copy.reports = copier.reports;
    }
    copy.bytes = readfile(dst.path());
    return copy;
}

// The calls a reader makes for these bytes, without the progress reports and
// the chunk lengths, which depend on how the writer encoded the events.
Lines events(const Bytes& bytes, Bytes* lastdata = nullptr) {
    Recorder r(bytes);
    // The result of run is not passed on. A failed read still leaves the calls made up to that
    // point, with its error line among them, so a damaged copy shows up as a difference in the
    // lines.
    r.run();
    if (lastdata) *lastdata = r.lastdata;
    Lines out;
    for (const std::string& line : r.without({"percent("})) {
        // rfind with position 0 can match at the start of the line and nowhere else, which makes
        // it a prefix test.
        if (line.rfind("trackstart(", 0) == 0) {
            // trackstart(track,length,channel): keep track and channel.
            const size_t first = line.find(',');
            const size_t last = line.rfind(',');
            // For "trackstart(1,11,3)" the first part is "trackstart(1" and the last is ",3)",
            // which gives "trackstart(1,3)". The length between the two commas is gone.
            out.push_back(line.substr(0, first) + line.substr(last));
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// The letters repeat with a period of 26, so bytes lost, doubled or swapped within a long body
// change the content, which a constant fill would hide. A size of 0 gives an empty body.
Bytes text(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>('a' + i % 26);
    return out;
}

// --- the identity map: reading the copy gives the source's events -----------------

struct Roundtrip {
    // Used as the suffix of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    Bytes events;   // one track's events, delta times included
    // An entry that leaves this out keeps true, and the test then appends smf::EOT itself. The
    // events of such an entry must not bring an end of track of their own.
    bool closed = true;   // an end of track follows the events
};

// The count bytes 8F 50 give 0x0F * 128 + 0x50 = 1920 + 80 = 2000. The closing F7 is part of the
// count, hence 1999 fill bytes plus one.
Bytes largesysex() {
    // F0, a two-byte count of 2000, 1999 data bytes and F7.
    Bytes body = smf::fill(1999, 0x11);
    body.push_back(0xF7);
    return smf::cat({{0x00, 0xF0, 0x8F, 0x50}, body});
}

// Some entries look odd on purpose. In the notes, 10 3C 00 is a delta time of 16 followed by key
// and velocity under running status. The count F0 00 gives 0x70 * 128 + 0 = 14336, which covers
// 14335 fill bytes and the F7. Time signatures include the denominator exponents 0E, 0F and FF and
// a body of three bytes instead of four; key signatures include values out of range and a body of
// one byte. Such events must come through the copy unchanged too.
const Roundtrip ROUNDTRIPS[] = {
    {"notes", {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00, 0x05, 0x80, 0x3E, 0x40, 0x00, 0x91,
               0x3C, 0x64, 0x00, 0x81, 0x3C, 0x00}},
    {"channelmessages", {0x00, 0xC2, 0x05, 0x00, 0xD2, 0x40, 0x00, 0xA2, 0x3C, 0x20, 0x00, 0xE2,
                         0x00, 0x40, 0x00, 0xEF, 0x7F, 0x7F}},
    {"controllers", {0x00, 0xB1, 0x07, 0x64, 0x00, 0xB1, 0x02, 0x10, 0x00, 0xB1, 0x14, 0x05,
                     0x00, 0xB1, 0x40, 0x7F, 0x00, 0xB1, 0x65, 0x01, 0x00, 0xB1, 0x64, 0x00}},
    {"pitchbendrange", {0x00, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C}},
    {"systemmessages", {0x00, 0xF2, 0x7F, 0x7F, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8, 0x00,
                        0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE}},
    {"resets", smf::cat({{0x00}, Bytes(GMRESET, GMRESET + sizeof GMRESET), {0x00},
                         Bytes(GSRESET, GSRESET + sizeof GSRESET), {0x00},
                         Bytes(GSEXIT, GSEXIT + sizeof GSEXIT), {0x00},
                         Bytes(XGRESET, XGRESET + sizeof XGRESET)})},
    {"sysex", {0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0xF0, 0x04, 0x7E, 0x7F, 0x09, 0xF7}},
    // A count of 14,336 bytes begins with F0.
    {"sysexwhosecountbeginswithf0", smf::cat({{0x00, 0xF0, 0xF0, 0x00}, smf::fill(14335, 0x21),
                                              {0xF7}})},
    {"largesysex", largesysex()},
    {"sequenceandports", smf::cat({smf::meta(0x00, {0x00, 0x07}), smf::meta(0x21, {0x01}),
                                   smf::meta(0x20, {0x02}), smf::meta(0x20, {0x14}),
                                   smf::meta(0x00, {})})},
    {"texts", smf::cat({smf::meta(0x01, {'a'}), smf::meta(0x02, {'b'}), smf::meta(0x03, {'c'}),
                        smf::meta(0x07, {'d'}), smf::meta(0x08, {'e'}), smf::meta(0x0F, {'f'}),
                        smf::meta(0x01, {})})},
    {"tempoandsmpte", smf::cat({smf::meta(0x51, {0x07, 0xA1, 0x20}),
                                smf::meta(0x54, {0x60, 0x01, 0x02, 0x03, 0x04})})},
    {"timesignatures", smf::cat({smf::meta(0x58, {0x06, 0x03, 0x18, 0x08}),
                                 smf::meta(0x58, {0x03, 0x00, 0x18, 0x08}),
                                 smf::meta(0x58, {0x03, 0x0E, 0x18, 0x08}),
                                 smf::meta(0x58, {0x03, 0x0F, 0x18, 0x08}),
                                 smf::meta(0x58, {0x03, 0xFF, 0x18, 0x08}),
                                 smf::meta(0x58, {0x06, 0x03, 0x18})})},
    {"keysignatures", smf::cat({smf::meta(0x59, {0xF9, 0x01}), smf::meta(0x59, {0x07, 0x00}),
                                smf::meta(0x59, {0x08, 0x00}), smf::meta(0x59, {0x00, 0x02}),
                                smf::meta(0x59, {0x01})})},
    {"sequencerspecific", smf::cat({smf::meta(0x7F, {0x00, 0x00, 0x41, 0x01, 0x02}),
                                    smf::meta(0x60, {0x00})})},
    {"largemeta", smf::cat({smf::meta(0x01, text(3000)), smf::meta(0x7F, smf::fill(2000, 7))})},
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const Roundtrip& r, std::ostream* os) { *os << r.name; }

class CopierRoundtrip : public ::testing::TestWithParam<Roundtrip> {};

// Compares the calls a reader makes, not the file bytes, because the writer may encode the same
// events differently. The recorders' lastdata is compared as well, so a difference there fails the
// test even when the call lines agree. No entry may draw a warning from the copier, not even those
// with unusual values.
TEST_P(CopierRoundtrip, ReadsBackAsTheSource) {
    const Roundtrip& r = GetParam();
    const Bytes source =
        smf::file({r.closed ? smf::cat({r.events, smf::EOT}) : r.events}, 96, 1);
    const Copy copy = copyof(source);
    EXPECT_EQ(copy.result, 1);
    EXPECT_EQ(copy.reports, Lines{});
    Bytes sourcedata, copydata;
    EXPECT_EQ(events(copy.bytes, &copydata), events(source, &sourcedata));
    EXPECT_EQ(copydata, sourcedata);
}

INSTANTIATE_TEST_SUITE_P(Events, CopierRoundtrip, ::testing::ValuesIn(ROUNDTRIPS),
                         [](const auto& info) { return std::string(info.param.name); });

// A track ends at its end of track, at that event's time: the events
// behind it are left out, with one warning.
TEST(Copier, LeavesOutWhatFollowsTheEndOfTrack) {
    // The end of track stands 0x60 = 96 ticks after the note, and that delta time has to survive
    // in the copy.
    const Bytes kept{0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x2F, 0x00};
    // Three events, the last of them a second end of track. They must produce a single warning
    // between them, not one apiece.
    const Bytes behind{0x30, 0x90, 0x3E, 0x64, 0x10, 0x80, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    const Copy copy = copyof(smf::file({smf::cat({kept, behind})}, 96, 1));
    EXPECT_EQ(copy.result, 1);
    EXPECT_EQ(copy.reports, Lines{"warning(events after the end of track left out)"});
    // Compared byte for byte, so the chunk length has to be that of the kept events, 8 bytes, and
    // not that of the source.
    EXPECT_EQ(copy.bytes, smf::file({kept}, 96, 1));
}

// Bodies beyond the window, and beyond what a reader holds whole, go from the
// source to the copy in pieces, byte for byte.
TEST(Copier, BodiesOfAnySizeAreCopiedExactly) {
    // Ten bytes more than MAXWHOLE, so the sysex and the sequencer specific event both exceed what
    // a reader holds whole. The sysex body is n - 1 fill bytes and the F7, which makes exactly the
    // n that its count announces.
    const uint32_t n = MidiRead::MAXWHOLE + 10;
    Bytes body = smf::fill(n - 1, 0x12);
    body.push_back(0xF7);
    const Bytes source = smf::file({smf::cat({{0x00, 0xF0}, smf::varlen(n), body,
                                              smf::meta(0x7F, text(n)),
                                              {0x00, 0xF7}, smf::varlen(3000), text(3000),
                                              smf::meta(0x01, text(1500)), smf::EOT})});
    const Copy copy = copyof(source);
    EXPECT_EQ(copy.result, 1);
    EXPECT_EQ(copy.reports, Lines{});
    EXPECT_TRUE(copy.bytes == source);
}

// Data that a reader finds by its F7 has no count of its own: the copy
// gives it one, so that the same message stands in a well-formed file.
TEST(Copier, SysexWithoutItsCountIsCopiedWithOne) {
    // Taken as a count, 7E would mean 126 bytes, and F0 02 would mean 0x70 * 128 + 2 = 14338, both
    // far beyond this chunk. The copy's counts are 5 for 7E 7F 09 01 F7 and 4 for F0 02 01 F7: the
    // second F0 stays as data, and the F7 is counted.
    const Bytes source = smf::file({{0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7,   // GM on
                                     0x00, 0xF0, 0xF0, 0x02, 0x01, 0xF7,         // F0 F0 ...
                                     0x00, 0xFF, 0x2F, 0x00}});
    const Copy copy = copyof(source);
    EXPECT_EQ(copy.result, 1);
    EXPECT_EQ(copy.bytes, smf::file({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xF0,
                                      0x04, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00}}));
}

// However the routing delivers the end of track, each track of the copy
// has exactly one.
TEST(Copier, OneEndOfTrackPerTrackWhateverTheRouting) {
    // The two ends of track differ in time. The first has delta time 0; the second has 0x10 = 16,
    // the last byte of the first group, since a program change takes just one data byte.
    const Bytes source = smf::file({smf::cat({{0x00, 0x90, 0x3C, 0x64}, smf::EOT}),
                                    smf::cat({{0x00, 0xC0, 0x01, 0x10}, {0xFF, 0x2F, 0x00}})});
    const Bytes expected = smf::file({{0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00},
                                      {0x00, 0xC0, 0x01, 0x10, 0xFF, 0x2F, 0x00}});
    // Covers neither flag, each one alone and both together. The expected bytes are the same in
    // the four runs, so neither a missing nor a doubled end of track can slip through in one of
    // them.
    for (uint16_t flags : {0, 0x0004, 0x0400, 0x0404}) {   // GENERICMETA, RAWSYSTEM
        const Copy copy = copyof(source, [&](MidiCopy& c) {
            // The cast is valid because copyof builds a QuietCopy and hands that object to the
            // hook.
            static_cast<QuietCopy&>(c).setflags(flags);
        });
        EXPECT_EQ(copy.result, 1) << "flags " << flags;
        EXPECT_EQ(copy.bytes, expected) << "flags " << flags;
    }
}

TEST(Copier, CopiesEveryTrackWithFormatAndDivision) {
    // The delta time 83 60 in the second track is 3 * 128 + 96 = 480. The third track stops after
    // its note, which leaves the end of track for the copy to supply.
    const Bytes source = smf::file(
        {smf::cat({smf::meta(0x03, {'T'}), smf::meta(0x51, {0x07, 0xA1, 0x20}), smf::EOT}),
         {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00},
         {0x00, 0xC9, 0x00, 0x10, 0x99, 0x24, 0x64}},   // no end of track
        480, 1);
    const Copy copy = copyof(source);
    ASSERT_EQ(copy.result, 1);
    // The next check takes iterators to the first 14 bytes, the size of a header chunk: 4 for the
    // tag, 4 for the length and 6 for format, track count and division. A shorter file must stop
    // the test here.
    ASSERT_GE(copy.bytes.size(), 14u);
    EXPECT_EQ(Bytes(copy.bytes.begin(), copy.bytes.begin() + 14), smf::header(1, 3, 480));

    Lines expected = events(source);
    // The track without an end of track gets one, at the time of its end.
    const auto last = std::find(expected.begin(), expected.end(), "trackend(3)");
    // Inserting may move the vector's contents, so the iterator must not be used after this line.
    // The added end of track comes directly before trackend(3), with a delta time of 0 behind the
    // last note.
    expected.insert(last, {"time(0)", "endoftrack()"});
    EXPECT_EQ(events(copy.bytes), expected);
}

// --- channel map -----------------------------------------------------------------

struct Mapping {
    const char* name;
    std::function<void(MidiCopy&)> setup;
    // Written without an end of track, because the test appends one.
    Bytes events;
    Lines expected;   // the copy's events, from the first time on
};

// The expected lines come from reading the copy, so the warnings among them are that reader's and
// not the copier's. A skipped event passes its delta time on: 0x0A + 0x14 = 10 + 20 = 30. Pitch
// bend takes its low byte first: 00 40 is 0x40 * 128 = 8192, and 80 40 is 128 + 8192 = 8320. A
// channel prefix follows the map for 0 to 15; 0x14 = 20 is no channel and stays even when the 16
// channels are skipped.
const Mapping MAPPINGS[] = {
    {"mapped",
     [](MidiCopy& c) { c.mapchannel(3, 5); },
     {0x00, 0x93, 0x3C, 0x64, 0x07, 0x95, 0x40, 0x50},
     {"time(0)", "noteon(5,60,100)", "time(7)", "noteon(5,64,80)"}},
    {"skippeddeltacarriedover",
     [](MidiCopy& c) { c.skipchannel(2); },
     {0x0A, 0x92, 0x3C, 0x64, 0x14, 0x80, 0x3C, 0x40},
     {"time(30)", "noteoff(0,60,64)"}},
    {"mappedbackrestores",
     [](MidiCopy& c) { c.mapchannel(1, 4); c.mapchannel(1, 1); },
     {0x00, 0xC1, 0x05},
     {"time(0)", "program(1,5)"}},
    {"everychannelkind",
     [](MidiCopy& c) { c.mapchannel(0, 15); },
     {0x00, 0xC0, 0x05, 0x01, 0xD0, 0x40, 0x02, 0xA0, 0x3C, 0x20, 0x03, 0xE0, 0x00, 0x40,
      0x04, 0xB0, 0x02, 0x10, 0x05, 0xB0, 0x14, 0x05, 0x06, 0x80, 0x3C, 0x00},
     {"time(0)", "program(15,5)", "time(1)", "aftertouch(15,64)", "time(2)",
      "polyaftertouch(15,60,32)", "time(3)", "pitchbend(15,8192)", "time(4)", "breath(15,16)",
      "time(5)", "control(15,20,5)", "time(6)", "noteoff(15,60,0)"}},
    {"pitchbendrangeonmappedchannel",
     [](MidiCopy& c) { c.mapchannel(2, 9); },
     {0x00, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C},
     {"time(0)", "pitchbendrange(9,12)"}},
    // Data bytes above 127 are copied as they stand, on the mapped channel.
    {"highdatabytesmapped",
     [](MidiCopy& c) { c.mapchannel(3, 5); },
     {0x00, 0x93, 0x82, 0x64, 0x00, 0xB3, 0x07, 0x90, 0x00, 0xC3, 0x85, 0x00, 0xE3, 0x80, 0x40},
     {"time(0)", "warning(invalid data byte used in a channel message)", "noteon(5,130,100)",
      "time(0)", "warning(invalid control value used)", "volume(5,144)", "time(0)",
      "warning(invalid program used)", "program(5,133)", "time(0)", "pitchbend(5,8320)"}},
    {"highdatabytesskipped",
     [](MidiCopy& c) { c.skipchannel(3); },
     {0x0A, 0x93, 0x82, 0x64, 0x14, 0x80, 0x3C, 0x40},
     {"time(30)", "noteoff(0,60,64)"}},
    {"prefixdroppedwithitschannel",
     [](MidiCopy& c) { c.skipchannel(2); },
     smf::meta(0x20, {0x02}),
     {}},
    {"prefixmapped",
     [](MidiCopy& c) { c.mapchannel(2, 7); },
     smf::meta(0x20, {0x02}),
     {"time(0)", "channelprefix(7)"}},
    {"prefixbeyondthechannelskeptasitis",
     [](MidiCopy& c) { for (int16_t ch = 0; ch < 16; ++ch) c.skipchannel(ch); },
     smf::meta(0x20, {0x14}),
     {"time(0)", "channelprefix(20)"}},
    {"systemandmetaeventswhateverthemap",
     [](MidiCopy& c) { for (int16_t ch = 0; ch < 16; ++ch) c.skipchannel(ch); },
     smf::cat({{0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0xF2, 0x10, 0x00},
               smf::meta(0x51, {0x07, 0xA1, 0x20}), smf::meta(0x01, {'x'}), {0x00},
               Bytes(GMRESET, GMRESET + sizeof GMRESET)}),
     {"time(0)", "sysex(4,[03 43 12 F7])", "time(0)", "songposition(16)", "time(0)",
      "tempo(500000)", "time(0)", "text(1,1,text,\"x\")", "time(0)", "gmreset()"}},
};

void PrintTo(const Mapping& m, std::ostream* os) { *os << m.name; }

class CopierMap : public ::testing::TestWithParam<Mapping> {};

// Splits the calls into the header and trackstart lines, the mapped events and the four closing
// lines. Six lines is the least a copy can give: when the sole event is dropped, begin() + 2 and
// end() - 4 meet and the middle part is empty.
TEST_P(CopierMap, WritesTheMappedEvents) {
    const Mapping& m = GetParam();
    const Copy copy = copyof(smf::file({smf::cat({m.events, smf::EOT})}, 96, 0), m.setup);
    ASSERT_EQ(copy.result, 1);
    Lines got = events(copy.bytes);
    // header, trackstart ... time, endoftrack, trackend, finished
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(Lines(got.begin() + 2, got.end() - 4), m.expected);
    EXPECT_EQ(Lines(got.end() - 4, got.end()),
              (Lines{"time(0)", "endoftrack()", "trackend(1)", "finished()"}));
}

INSTANTIATE_TEST_SUITE_P(Channels, CopierMap, ::testing::ValuesIn(MAPPINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// The named controllers reach control: a copy that overrides control to
// drop controller changes drops every one of them.
TEST(Copier, AnOverriddenControlSeesEveryControllerChange) {
    // Inherits the constructors and replaces control without calling the base, so a controller
    // change is noted here and goes no further towards the writer. A local class is enough, as no
    // other test needs it.
    class NoControllers : public QuietCopy {
    public:
        using QuietCopy::QuietCopy;
        Lines seen;
        void control(int16_t channel, int16_t controller, int16_t value) override {
            seen.push_back("control(" + std::to_string(channel) + "," + std::to_string(controller) +
                           "," + std::to_string(value) + ")");
        }
    };
    // Volume, expression, sustain and a controller without a name.
    const Bytes source = smf::file({{0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x0B, 0x50, 0x00, 0xB0,
                                     0x40, 0x7F, 0x00, 0xB0, 0x46, 0x10, 0x05, 0x90, 0x3C, 0x64,
                                     0x00, 0xFF, 0x2F, 0x00}},
                                   96, 0);
    smf::TempFile src(source);
    smf::TempFile dst(Bytes{});
    Lines seen;
    {
        // Set up by hand in the same order as in copyof, which creates its own copier and cannot
        // take this subclass. The calls seen are copied out before the block ends the copier.
        MidiWrite out(dst.path());
        NoControllers copier(src.path());
        copier.setdest(&out);
        ASSERT_EQ(copier.run(), 1);
        seen = copier.seen;
    }
    EXPECT_EQ(seen, (Lines{"control(0,7,100)", "control(0,11,80)", "control(0,64,127)",
                           "control(0,70,16)"}));
    const Lines got = events(readfile(dst.path()));
    ASSERT_GE(got.size(), 6u);
    // The four dropped controller changes have delta time 0, so the note keeps its own delta time
    // of 5. Nothing of the controllers may appear before it.
    EXPECT_EQ(Lines(got.begin() + 2, got.end() - 4), (Lines{"time(5)", "noteon(0,60,100)"}));
}

TEST(Copier, MapStartsAsTheIdentityAndKeepsItsEntries) {
    // The map and the destination can be checked without a source file, since run is not called.
    QuietCopy copier(nullptr);
    for (int16_t ch = 0; ch < 16; ++ch) EXPECT_EQ(copier.mapped(ch), ch);
    copier.mapchannel(0, 15);
    copier.skipchannel(15);
    // The map is looked up by the source channel and applied once. Skipping channel 15 therefore
    // leaves the entry that sends channel 0 to 15 as it was.
    EXPECT_EQ(copier.mapped(0), 15);
    EXPECT_EQ(copier.mapped(15), -1);
    EXPECT_EQ(copier.getdest(), nullptr);
}

// --- destination -------------------------------------------------------------------

TEST(Copier, WithoutDestinationWritesNothingAndStillReports) {
    // The second note uses running status and lacks its velocity, so the data ends inside the
    // event and run returns 0.
    smf::TempFile src(smf::file({{0x00, 0x90, 0x3C, 0x64, 0x00, 0x3C}}, 96, 0));
    smf::TempFile dst(Bytes{});
    {
        MidiWrite out(dst.path());
        QuietCopy copier(src.path());
        copier.setdest(&out);
        // Takes back the setdest above. The writer stays open on the file, but the copier no
        // longer has it as its destination.
        copier.cleardest();
        EXPECT_EQ(copier.getdest(), nullptr);
        EXPECT_EQ(copier.run(), 0);
        EXPECT_NE(copier.reports, Lines{});
        EXPECT_EQ(copier.reports.back(), "error(unexpected end of file)");
    }
    // Checked after the block, so the writer's destruction is covered as well: it must not leave a
    // header or anything else in a file that received no events.
    EXPECT_EQ(readfile(dst.path()), Bytes{});
}

TEST(Copier, FailedTrackIsClosedByTheWriter) {
    // The second track ends inside a note: the first one and what was read
    // of the second are kept, and the file is complete.
    const Bytes source = smf::file({smf::cat({{0x00, 0xC0, 0x01}, smf::EOT}),
                                    {0x00, 0x90, 0x3C, 0x64, 0x10, 0x90, 0x3C}},
                                   96, 1);
    const Copy copy = copyof(source);
    EXPECT_EQ(copy.result, 0);
    // The broken note is dropped, but its delta time of 0x10 = 16 had already been read. The
    // supplied end of track therefore stands at time(16) and not at time(0).
    EXPECT_EQ(events(copy.bytes),
              (Lines{"header(1,2,96)", "trackstart(1,0)", "time(0)", "program(0,1)", "time(0)",
                     "endoftrack()", "trackend(1)", "trackstart(2,0)", "time(0)",
                     "noteon(0,60,100)", "time(16)", "endoftrack()", "trackend(2)",
                     "finished()"}));
}

// --- what a calling program passes ---------------------------------------------------

TEST(CopierDeathTest, RefusesWrongArguments) {
    // EXPECT_EXIT runs its statement in a child process, so a refused call leaves this copier
    // untouched and it can serve all the checks. The child must exit normally with code 3, which
    // an abort by signal would not satisfy. The expected text is a regular expression, hence the
    // escaped parentheses.
    QuietCopy copier(nullptr);
    EXPECT_EXIT(copier.setdest(nullptr), ::testing::ExitedWithCode(3),
                "Assertion failed: dest != NULL && dest->getf\\(\\) != NULL");
    // The folder does not exist, so the file cannot be opened and getf() gives NULL. This reaches
    // the second half of the condition, while the null pointer above stops at the first.
    MidiWrite unopened("/nonexistent-folder/out.mid");
    EXPECT_EXIT(copier.setdest(&unopened), ::testing::ExitedWithCode(3),
                "Assertion failed: dest != NULL && dest->getf\\(\\) != NULL");
    EXPECT_EXIT(copier.mapchannel(16, 0), ::testing::ExitedWithCode(3),
                "Assertion failed: channel >= 0 && channel < 16");
    EXPECT_EXIT(copier.mapchannel(0, 16), ::testing::ExitedWithCode(3),
                "Assertion failed: newchannel >= 0 && newchannel < 16");
    // The map uses -1 for a skipped channel, yet mapchannel refuses it as a target: skipping goes
    // through skipchannel.
    EXPECT_EXIT(copier.mapchannel(0, -1), ::testing::ExitedWithCode(3),
                "Assertion failed: newchannel >= 0 && newchannel < 16");
    EXPECT_EXIT(copier.skipchannel(-1), ::testing::ExitedWithCode(3),
                "Assertion failed: channel >= 0 && channel < 16");
}

// --- whatever the source holds, the copy neither crashes nor fails a check ---------

TEST(Copier, DamagedSourcesEndCleanly) {
    // The cases range from an empty file to a header that promises three tracks and has none, and
    // a chunk length of FFFFFFFF with two bytes behind it. The delta time 8F FF FF 7F is 2^25 - 1
    // = 33554431 and occurs twice in one track, so large times are also added up. The last entry
    // has no tracks, format 2 and a division with its top bit set.
    const Bytes damaged[] = {
        {},
        {'M', 'T', 'h', 'd'},
        smf::header(1, 3, 96),
        smf::cat({smf::header(1, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90}}),
        smf::file({{0x00, 0x3C, 0x40}}),
        smf::file({{0x00, 0xF4}}),
        smf::file({{0x00, 0xF0, 0x05, 0x43}}),
        smf::file({{0x00, 0xFF, 0x58, 0x04, 0x03, 0x40, 0x18, 0x08}}),
        smf::file({{0x00, 0xFF, 0x51, 0x01, 0x07}}),
        smf::file({{0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 0x41}}),
        smf::file({{0x8F, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64, 0x8F, 0xFF, 0xFF, 0x7F, 0x3C, 0x00}}),
        smf::file({{0x00, 0xFF, 0x20, 0x01, 0xFF}}),
        smf::file({{0x00, 0xFF}}),
        smf::file({}, 0x8000, 2),
    };
    for (const Bytes& source : damaged) {
        const Copy copy = copyof(source);
        // Either result is accepted, because some of these sources can be read to the end and
        // others fail. What counts is that run returns at all: a crash or a failed assertion would
        // end the test program before this line.
        EXPECT_TRUE(copy.result == 0 || copy.result == 1);
    }
}

}  // namespace
