// Event encoding: the bytes of every kind of event on a fresh track, pending
// delta time, running status, and the events the writer refuses.
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "quorel/writer_support.h"

namespace {

// Sends events to a writer and compares the bytes it produces, without any header in front. The
// plain encodings stand in a table of EncodingCase rows, which WritesTheseBytes runs one by one
// through writewith, accepting neither errors nor warnings. The tests around the table cover what
// a row cannot: refusals, warnings, clamping, a switch shared between writers, long bodies and
// fatal mistakes. In the expected bytes an event begins with its delta time, 0x00 unless time was
// called before it. A refused event writes nothing and leaves the pending time and running status
// as they were, but makes close fail.
const uint8_t ABC[] = "abc";

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores; the steps run on a new writer and must give exactly these bytes.
struct EncodingCase {
    const char* name;
    std::function<void(TestWriter&)> steps;
    Bytes bytes;
};

// GoogleTest finds this by its name and argument type; without it a failing row would be printed
// as a dump of the object's raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class WriterEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Also demands a successful close, so a row cannot hold an event that is refused or warned about;
// those need a test of their own.
TEST_P(WriterEncoding, WritesTheseBytes) {
    const Output out = writewith(GetParam().steps);
    EXPECT_EQ(out.bytes, GetParam().bytes);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_TRUE(out.warnings.empty());
    EXPECT_TRUE(out.closedok);
}

// The leading 0x05 counts the five bytes behind it, the closing F7 included. The array thus has
// six bytes, the number given to sysex.
const uint8_t GMBODY[] = {0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
// Sysex data as a reader delivers it: found by its F7, without a count of
// its own (128 would point elsewhere), and one beginning with F0.
const uint8_t UNCOUNTED[] = {0x81, 0x00, 0x01, 0x02, 0xF7};
// No reading of the start gives a fitting count: F0 41 would be 112 * 128 + 65 = 14401, and 41
// alone 65, with one byte left. The F0 is therefore kept as data and a count of 3 put in front.
const uint8_t UNCOUNTEDF0[] = {0xF0, 0x41, 0xF7};
// A packet of a divided message, and its continuation.
const uint8_t FIRSTPACKET[] = {0x03, 0x43, 0x12, 0x00};
// The 0x02 counts the two bytes behind it. An F7 event is written without adding a count, so the
// data must bring its own.
const uint8_t NEXTPACKET[] = {0x02, 0x34, 0xF7};

// A dump of 14,336 bytes: its count, F0 00, begins with F0.
Bytes f0countdump() {
    // F0 00 reads as 112 * 128 + 0 = 14336, which is the 14,335 bytes of the loop and the final
    // F7. The remainder by 0x70 keeps the bytes below 0x80, so that no F7 turns up before the end.
    Bytes data{0xF0, 0x00};
    for (int i = 0; i < 14335; ++i) data.push_back(static_cast<uint8_t>(i % 0x70));
    data.push_back(0xF7);
    return data;
}

// A leading F0 may repeat the status or be the first byte of the count. Here the count fits the
// data exactly, so the F0 must not be dropped: the output is the delta time, the status F0 and all
// 14,338 bytes unchanged.
TEST(WriterEncodingRules, SysexWhoseCountBeginsWithF0IsWrittenAsItStands) {
    const Bytes data = f0countdump();
    const Output out = writewith(
        [&](TestWriter& w) { w.sysex(static_cast<int32_t>(data.size()), data.data()); });
    // Byte by byte: GCC 12 takes an insert after the two bytes, inlined
    // where the link optimises, for a read past them (a false positive).
    Bytes expected{0x00, 0xF0};
    for (const uint8_t byte : data) expected.push_back(byte);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_TRUE(out.errors.empty());
}
// Note 62 with velocity 80, as the raw event call takes it: data bytes only, without the status.
const uint8_t NOTEBODY[] = {0x3E, 0x50};

// Adding a row here is enough to add a test; the lambda at the end takes the test's name from the
// row. Delta times, statuses and lengths are spelled out in the expected bytes, so a change in any
// of them shows.
INSTANTIATE_TEST_SUITE_P(
    Events, WriterEncoding,
    ::testing::Values(
        EncodingCase{"RunningStatusForNotes",
                     [](TestWriter& w) {
                         w.time(0);
                         w.noteon(0, 60, 100);
                         w.time(10);
                         w.noteon(0, 64, 100);
                         w.time(96);
                         // A note-off with velocity 0 may be written as a note-on with velocity 0,
                         // which lets it share the running status 0x90: time 0x60, then 3C 00.
                         w.noteoff(0, 60, 0);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x0A, 0x40, 0x64, 0x60, 0x3C, 0x00}},
        EncodingCase{"NoteOffWithVelocityKeepsItsStatus",
                     [](TestWriter& w) {
                         w.noteon(0, 60, 100);
                         // A release velocity of 64 would be lost in the note-on form, so the
                         // event keeps its own status 0x80.
                         w.noteoff(0, 60, 64);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x40}},
        EncodingCase{"SilentNoteOffOnAnotherChannel",
                     [](TestWriter& w) {
                         w.noteon(0, 60, 100);
                         // Another channel needs a new status byte in any case. The note-on form
                         // 0x91 is still chosen because a note-on came before; with no note before
                         // it, the row for channel 2 below gets 0x82.
                         w.noteoff(1, 60, 0);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x3C, 0x00}},
        // A data byte with its top bit set would read as a status byte.
        EncodingCase{"NoRunningStatusBeforeAHighDataByte",
                     [](TestWriter& w) {
                         const uint8_t high[] = {0x85, 0x64};
                         w.noteon(0, 60, 100);
                         w.event(0x90, 2, high);   // the raw way takes any byte
                         // The status written last is 0x90 again, so this note can leave it out
                         // although the one before could not.
                         w.noteon(0, 61, 100);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x85, 0x64, 0x00, 0x3D, 0x64}},
        EncodingCase{"SilentNoteOffWithoutNoteOnBefore",
                     [](TestWriter& w) { w.noteoff(2, 60, 0); }, {0x00, 0x82, 0x3C, 0x00}},
        EncodingCase{"NoteOnWithoutVelocityStaysNoteOn",
                     [](TestWriter& w) { w.noteon(3, 60, 0); }, {0x00, 0x93, 0x3C, 0x00}},
        EncodingCase{"NoRunningStatusForControllers",
                     [](TestWriter& w) {
                         w.control(0, 7, 100);
                         // The same status follows itself, yet B0 is written again: running status
                         // is not used for controllers.
                         w.control(0, 7, 100);
                     },
                     {0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x07, 0x64}},
        EncodingCase{"MetaEndsRunningStatus",
                     [](TestWriter& w) {
                         w.noteon(0, 60, 100);
                         // In the file format a meta event cancels running status, so the next
                         // note must repeat 0x90 although channel and kind are unchanged.
                         w.tempo(500000);
                         w.noteon(0, 62, 100);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00,
                      0x90, 0x3E, 0x64}},
        EncodingCase{"SysexEndsRunningStatus",
                     [](TestWriter& w) {
                         w.noteon(0, 60, 100);
                         w.gmreset();
                         w.noteon(0, 62, 100);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                      0x00, 0x90, 0x3E, 0x64}},
        EncodingCase{"RawNoteFollowsRunningStatus",
                     [](TestWriter& w) {
                         w.noteon(0, 60, 100);
                         // The raw call takes part in running status like noteon does, so 0x90 is
                         // left out and only the time and two data bytes appear.
                         w.event(0x90, 2, NOTEBODY);
                         // A null pointer is fine where the count is 0; the event is then just its
                         // time and status.
                         w.event(0xF6, 0, nullptr);
                     },
                     {0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x50, 0x00, 0xF6}},
        EncodingCase{"PendingTimeAddsUp",
                     [](TestWriter& w) {
                         w.time(100);
                         // The times are added until an event takes them: 100 + 20 = 120, written
                         // as 0x78.
                         w.time(20);
                         w.program(9, 0);
                     },
                     {0x78, 0xC9, 0x00}},
        EncodingCase{"TextOfCharacters",
                     [](TestWriter& w) {
                         // A length of -1 means up to the terminating zero. The last call of this
                         // row gives a length of 2 instead and so writes only the first two
                         // letters.
                         w.text(1, -1, "abc");
                         w.text(3, std::string_view("ab"));
                         w.text(5, std::string("xyz"));
                         w.text(1, 2, "abc");
                     },
                     {0x00, 0xFF, 0x01, 0x03, 0x61, 0x62, 0x63, 0x00, 0xFF, 0x03, 0x02, 0x61,
                      0x62, 0x00, 0xFF, 0x05, 0x03, 0x78, 0x79, 0x7A, 0x00, 0xFF, 0x01, 0x02,
                      0x61, 0x62}},
        EncodingCase{"RawDataBytesAreNotMasked",
                     [](TestWriter& w) {
                         const uint8_t high[] = {0xC8};
                         // 0xC8 is 200, which program refuses in a later test. The raw call has no
                         // such limit and must not cut the byte down to 7 bits.
                         w.event(0xC0, 1, high);
                     },
                     {0x00, 0xC0, 0xC8}},
        EncodingCase{"TypedDataBytesAtTheirLimits",
                     [](TestWriter& w) {
                         w.noteon(0, 127, 127);
                         w.noteoff(1, 0, 127);
                         w.control(2, 127, 127);
                         w.program(3, 127);
                         w.aftertouch(4, 127);
                         w.polyaftertouch(5, 127, 127);
                         w.pitchbend(6, 16383);
                     },
                     {0x00, 0x90, 0x7F, 0x7F, 0x00, 0x81, 0x00, 0x7F, 0x00, 0xB2, 0x7F, 0x7F,
                      0x00, 0xC3, 0x7F, 0x00, 0xD4, 0x7F, 0x00, 0xA5, 0x7F, 0x7F, 0x00, 0xE6,
                      0x7F, 0x7F}},
        EncodingCase{"OtherChannelMessages",
                     [](TestWriter& w) {
                         w.polyaftertouch(4, 60, 33);
                         w.aftertouch(5, 44);
                         // The 14-bit value is split into two 7-bit bytes, low one first: 8192 is
                         // 64 * 128 + 0, hence 00 40. With 16383 both halves are 7F, which would
                         // not show the order.
                         w.pitchbend(0, 8192);
                         w.pitchbend(15, 16383);
                     },
                     {0x00, 0xA4, 0x3C, 0x21, 0x00, 0xD5, 0x2C, 0x00, 0xE0, 0x00, 0x40, 0x00,
                      0xEF, 0x7F, 0x7F}},
        EncodingCase{"PitchBendRange",
                     [](TestWriter& w) {
                         w.time(5);
                         // One call gives three controller events: 101 and 100 with value 0 select
                         // the parameter, then 6 sets it to 12 semitones. The order matters, and
                         // the pending time of 5 goes to the first event only.
                         w.pitchbendrange(0, 12);
                     },
                     {0x05, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}},
        EncodingCase{"SystemMessages",
                     [](TestWriter& w) {
                         // The position is split into two 7-bit bytes like a pitch bend. The
                         // select below carries one data byte, and the remaining messages consist
                         // of their status alone.
                         w.songposition(16383);
                         w.songselect(3);
                         w.tunerequest();
                         w.clock();
                         w.songstart();
                         w.songcontinue();
                         w.songstop();
                         w.activesense();
                     },
                     {0x00, 0xF2, 0x7F, 0x7F, 0x00, 0xF3, 0x03, 0x00, 0xF6, 0x00, 0xF8, 0x00,
                      0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE}},
        EncodingCase{"SysexWithOrWithoutItsF0",
                     [](TestWriter& w) {
                         w.sysex(6, GMBODY);
                         // Here the data begins with its own F0. Both calls must give the same
                         // bytes, as the status may not appear twice.
                         w.sysex(7, GMRESET);
                     },
                     {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xF0, 0x05, 0x7E,
                      0x7F, 0x09, 0x01, 0xF7}},
        EncodingCase{"SysexWithoutItsCountGetsOne",
                     [](TestWriter& w) {
                         // Read as a count, 81 00 would be 128, but three bytes follow it. So the
                         // five bytes are taken as plain data and a count of 5 is put in front;
                         // the raw call with F0 does the same.
                         w.sysex(5, UNCOUNTED);
                         w.event(0xF0, 5, UNCOUNTED);
                         w.sysex(3, UNCOUNTEDF0);
                     },
                     {0x00, 0xF0, 0x05, 0x81, 0x00, 0x01, 0x02, 0xF7, 0x00, 0xF0, 0x05, 0x81,
                      0x00, 0x01, 0x02, 0xF7, 0x00, 0xF0, 0x03, 0xF0, 0x41, 0xF7}},
        EncodingCase{"DividedSysexAsItStands",
                     [](TestWriter& w) {
                         // The packet does not end with F7, but its count of 3 fits the bytes
                         // behind it, so it is written as it stands with nothing added.
                         w.sysex(4, FIRSTPACKET);
                         w.time(10);
                         w.event(0xF7, 3, NEXTPACKET);
                     },
                     {0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x34, 0xF7}},
        EncodingCase{"FixedMetaEvents",
                     [](TestWriter& w) {
                         // The denominator is stored as its power of two: 8 is 2 to the 3rd, hence
                         // 03.
                         w.timesig(6, 8, 24, 8);
                         // Flats are negative and stored as a signed byte, so -2 becomes 0xFE.
                         w.keysig(-2, 0);
                         w.seqnumber(0x1234);
                         w.channelprefix(3);
                         w.port(1);
                         w.smpteoffset(1, 2, 3, 4, 5);
                         w.tempo(0xFF07A120);  // only the low 24 bits count
                     },
                     {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x59, 0x02,
                      0xFE, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x12, 0x34, 0x00, 0xFF, 0x20, 0x01,
                      0x03, 0x00, 0xFF, 0x21, 0x01, 0x01, 0x00, 0xFF, 0x54, 0x05, 0x01, 0x02,
                      0x03, 0x04, 0x05, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        EncodingCase{"TextAndMeta",
                     [](TestWriter& w) {
                         w.text(1, -1, ABC);
                         w.text(3, 2, ABC);
                         // A null pointer is accepted here since no data is asked for: the length
                         // byte 00 still has to be written.
                         w.meta(0x7F, 0, nullptr);
                     },
                     {0x00, 0xFF, 0x01, 0x03, 0x61, 0x62, 0x63, 0x00, 0xFF, 0x03, 0x02, 0x61,
                      0x62, 0x00, 0xFF, 0x7F, 0x00}}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST(WriterEncodingRules, NamedControllers) {
    using Named = void (MidiWrite::*)(int16_t, int16_t);
    // Ties each named operation to its controller number. The member pointer type demands that
    // they share one signature, channel first and then value.
    const struct {
        Named op;
        uint8_t number;
    } named[] = {
        {&MidiWrite::bankmsb, 0},        {&MidiWrite::modulation, 1},
        {&MidiWrite::breath, 2},         {&MidiWrite::foot, 4},
        {&MidiWrite::portamentotime, 5}, {&MidiWrite::dataentry, 6},
        {&MidiWrite::volume, 7},         {&MidiWrite::balance, 10},
        {&MidiWrite::expression, 11},    {&MidiWrite::banklsb, 32},
        {&MidiWrite::sustain, 64},       {&MidiWrite::reverb, 91},
        {&MidiWrite::chorus, 93},        {&MidiWrite::dataincrement, 96},
        {&MidiWrite::datadecrement, 97}, {&MidiWrite::rpnlsb, 100},
        {&MidiWrite::rpnmsb, 101},
    };
    for (const auto& c : named) {
        // Channel 2 and value 99 differ, so swapped arguments would show in the bytes.
        const Output out = writewith([&](TestWriter& w) { (w.*c.op)(2, 99); });
        EXPECT_EQ(out.bytes, (Bytes{0x00, 0xB2, c.number, 99})) << "controller " << int{c.number};
    }
}

// The byte after F0 counts what follows, F7 included. In the two messages with count 0x0A, the
// byte before F7 brings the sum of the four before it to a multiple of 128: 0x40 + 0x00 + 0x7F +
// 0x00 + 0x41 = 0x100. A changed data byte there needs a new sum.
TEST(WriterEncodingRules, ResetMessages) {
    const struct {
        std::function<void(TestWriter&)> reset;
        Bytes bytes;
    } resets[] = {
        {[](TestWriter& w) { w.gmreset(); }, {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {[](TestWriter& w) { w.gsreset(); },
         {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {[](TestWriter& w) { w.gsexit(); },
         {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}},
        {[](TestWriter& w) { w.xgreset(); },
         {0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
    };
    for (const auto& r : resets) EXPECT_EQ(writewith(r.reset).bytes, r.bytes);
}

TEST(WriterEncodingRules, RunningStatusSwitchedOff) {
    // This switch is shared, not a member of one writer: it must be set before the writer runs and
    // put back afterwards, or later tests in the same process would miss their running status.
    runningstatus = false;
    const Output out = writewith([](TestWriter& w) {
        w.noteon(0, 60, 100);
        w.noteon(0, 62, 100);
    });
    runningstatus = true;
    EXPECT_EQ(out.bytes, (Bytes{0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3E, 0x64}));
}

// 0xFFFFFF is the longest pause taken without comment, and one tick more gives the warning. A
// warning is no error: the time is written unchanged and close still succeeds.
TEST(WriterEncodingRules, LargePauseIsWarnedAboutAndKept) {
    const Output quiet = writewith([](TestWriter& w) {
        w.time(0xFFFFFF);
        w.clock();
    });
    EXPECT_TRUE(quiet.warnings.empty());
    EXPECT_EQ(quiet.bytes, (Bytes{0x87, 0xFF, 0xFF, 0x7F, 0xF8}));

    const Output loud = writewith([](TestWriter& w) {
        w.time(0x1000000);
        w.clock();
    });
    EXPECT_EQ(loud.warnings, std::vector<std::string>{"generating unrealistic large pause"});
    EXPECT_EQ(loud.bytes, (Bytes{0x88, 0x80, 0x80, 0x00, 0xF8}));
    EXPECT_TRUE(loud.closedok);
}

TEST(WriterEncodingRules, DeltaBeyondTheFileFormatIsReportedAndClamped) {
    // The second value would wrap the 32-bit sum to 0x0FFFFFFE, which looks valid, so the limit
    // cannot be tested on the plain sum.
    for (uint32_t second : {0x1u, 0xFFFFFFFFu}) {  // a sum of 2^28, and one that would wrap
        const Output out = writewith([&](TestWriter& w) {
            w.time(0x0FFFFFFF);
            w.time(second);
            w.noteon(0, 60, 100);
            w.clock();
        });
        // The clamped time FF FF FF 7F goes to the note and is used up there, so the clock behind
        // it has a delta time of 0. The event is kept, but the error makes close fail.
        EXPECT_EQ(out.bytes, (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64, 0x00, 0xF8}));
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_NE(out.errors[0].find("delta time"), std::string::npos);
        EXPECT_FALSE(out.closedok);
    }
}

TEST(WriterEncodingRules, LongBodiesAreWrittenWhole) {
    Bytes body(3000);
    // Values repeat after 127 bytes, which does not divide 1024, so a window written twice or left
    // out would show. They stay below 0x80, so no F7 stands inside the body.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i % 127);
    const int32_t n = static_cast<int32_t>(body.size());
    const Bytes head3000{0x97, 0x38};  // varlen of 3000
    Bytes dump = head3000;   // sysex data holds its count
    dump.insert(dump.end(), body.begin(), body.end());
    // Each body is longer than the 1024-byte window, which writedata would refuse in one piece, so
    // the events have to split it.
    const Output out = writewith([&](TestWriter& w) {
        w.meta(0x7F, n, body.data());
        w.text(5, n, body.data());
        w.sysex(n + 2, dump.data());
        w.event(0xF7, n, body.data());
    });
    Bytes expected;
    // Builds the expected bytes of one event. The length is left out for F7, whose body is written
    // as given; for F0 it comes from the data, for the meta events from the writer.
    auto add = [&](Bytes head, bool withlength) {
        expected.insert(expected.end(), head.begin(), head.end());
        if (withlength) expected.insert(expected.end(), head3000.begin(), head3000.end());
        expected.insert(expected.end(), body.begin(), body.end());
    };
    add({0x00, 0xFF, 0x7F}, true);
    add({0x00, 0xFF, 0x05}, true);
    add({0x00, 0xF0}, true);
    add({0x00, 0xF7}, false);
    EXPECT_EQ(out.bytes, expected);
    EXPECT_TRUE(out.errors.empty());
}

// A body that stands in an input, as a copy hands over a large event, is
// read from there in pieces and written as bytes in memory would be.
TEST(WriterEncodingRules, BodiesInAnInputAreWrittenInPieces) {
    // The size leaves room for 3000 bytes from position 10 and 3002 from position 100, while a
    // body starting at 4000 finds only 1000 bytes.
    Bytes input(5000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 127);
    input[100] = 0x97;   // a sysex count of 3000 at 100
    input[101] = 0x38;
    MidiInput source(input.data(), static_cast<int32_t>(input.size()), 0);
    const Output inmemory = writewith([&](TestWriter& w) {
        w.meta(0x7F, 3000, input.data() + 10);
        w.text(1, 3000, input.data() + 10);
        w.sysex(3002, input.data() + 100);
        w.event(0xF7, 3000, input.data() + 10);
    });
    // The same four events, but each body is named by its input and starting position instead of a
    // pointer. The outputs must be equal byte for byte.
    const Output ininput = writewith([&](TestWriter& w) {
        w.meta(0x7F, 3000, MidiBody(source, 10));
        w.text(1, 3000, MidiBody(source, 10));
        w.sysex(3002, MidiBody(source, 100));
        w.event(0xF7, 3000, MidiBody(source, 10));
    });
    EXPECT_EQ(ininput.bytes, inmemory.bytes);
    // Guards against two outputs that are equal only because the bodies are lacking in both.
    EXPECT_GT(ininput.bytes.size(), 12000u);
    EXPECT_TRUE(ininput.errors.empty());

    // An input that ends early: the count stands, zeros fill the rest.
    const Output cut =
        writewith([&](TestWriter& w) { w.meta(0x7F, 3000, MidiBody(source, 4000)); });
    // The five bytes in front are the time 00, FF, the type 7F and the length 97 38. The length is
    // written before the body, so a short input must still be filled up to 3000 bytes, or what
    // follows would be misread.
    ASSERT_EQ(cut.bytes.size(), 3000u + 5);
    EXPECT_EQ(Bytes(cut.bytes.begin() + 5, cut.bytes.begin() + 1005),
              Bytes(input.begin() + 4000, input.end()));
    EXPECT_EQ(cut.bytes.back(), 0);
    // The filling is reported once, not for each piece, and makes close fail although the file
    // keeps its structure.
    EXPECT_EQ(cut.errors.size(), 1u);
    EXPECT_FALSE(cut.closedok);
}

TEST(WriterEncodingRules, BodiesWithoutDataAreRefusedWhole) {
    const uint8_t some[] = {1, 2, 3};
    // Each call lacks usable data: a null pointer where bytes or a terminated text are needed, a
    // negative count, or sysex data too short to hold its count. They must be refused before any
    // byte of the event is written.
    const std::function<void(TestWriter&)> refused[] = {
        [](TestWriter& w) { w.meta(1, 5, nullptr); },
        [](TestWriter& w) { w.text(1, 5, nullptr); },
        [](TestWriter& w) { w.text(1, -1, nullptr); },
        [](TestWriter& w) { w.sysex(5, nullptr); },
        [](TestWriter& w) { w.event(0xF0, 5, nullptr); },
        [&](TestWriter& w) { w.meta(1, -1, some); },
        [&](TestWriter& w) { w.sysex(-3, some); },
        [&](TestWriter& w) { w.event(0x90, -2, some); },
        [&](TestWriter& w) { w.sysex(0, some); },      // F0 without its count
        [&](TestWriter& w) { w.sysex(1, GMRESET); },   // the same, after its F0
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        const Output out = writewith([&](TestWriter& w) {
            // This note sets the running status. The second one must still go without 0x90, which
            // shows that the refused event in between has not disturbed it.
            w.noteon(0, 60, 100);
            w.time(10);
            refused[i](w);
            w.noteon(0, 62, 100);  // the pending time reaches the next event
        });
        EXPECT_EQ(out.bytes, (Bytes{0x00, 0x90, 0x3C, 0x64, 0x0A, 0x3E, 0x64})) << "case " << i;
        EXPECT_EQ(out.errors.size(), 1u) << "case " << i;
        EXPECT_FALSE(out.closedok) << "case " << i;
    }
}

// A typed channel operation writes 7-bit data bytes only: a value beyond
// them is reported and the event is not written, its delta time kept for
// the next one.
TEST(WriterEncodingRules, TypedDataOutsideSevenBitsIsRefused) {
    // The step is one bad call, and the error is its full text, so the operation, the name of the
    // value and the allowed range are checked as well.
    struct Refusal {
        std::function<void(TestWriter&)> step;
        const char* error;
    };
    // Most values lie just outside a limit. Volume is reported as a control change, since it is
    // written as one, whereas pitchbendrange reports under its own name and is refused as a whole,
    // before the controllers that select the parameter are written.
    const Refusal refusals[] = {
        {[](TestWriter& w) { w.noteon(0, 130, 100); }, "note-on: note 130 outside 0..127; not written"},
        {[](TestWriter& w) { w.noteon(0, 60, 128); }, "note-on: velocity 128 outside 0..127; not written"},
        {[](TestWriter& w) { w.noteoff(0, -1, 0); }, "note-off: note -1 outside 0..127; not written"},
        {[](TestWriter& w) { w.noteoff(0, 60, 200); },
         "note-off: velocity 200 outside 0..127; not written"},
        {[](TestWriter& w) { w.polyaftertouch(0, 128, 1); },
         "polyphonic aftertouch: note 128 outside 0..127; not written"},
        {[](TestWriter& w) { w.polyaftertouch(0, 1, 300); },
         "polyphonic aftertouch: pressure 300 outside 0..127; not written"},
        {[](TestWriter& w) { w.control(0, 128, 0); },
         "control change: controller 128 outside 0..127; not written"},
        {[](TestWriter& w) { w.control(0, 7, 128); },
         "control change: value 128 outside 0..127; not written"},
        {[](TestWriter& w) { w.volume(0, 200); },
         "control change: value 200 outside 0..127; not written"},
        {[](TestWriter& w) { w.program(0, 200); },
         "program change: program 200 outside 0..127; not written"},
        {[](TestWriter& w) { w.aftertouch(0, -5); },
         "channel aftertouch: pressure -5 outside 0..127; not written"},
        {[](TestWriter& w) { w.pitchbend(0, 16384); },
         "pitch bend: value 16384 outside 0..16383; not written"},
        {[](TestWriter& w) { w.pitchbend(0, -1); }, "pitch bend: value -1 outside 0..16383; not written"},
        {[](TestWriter& w) { w.pitchbendrange(0, 128); },
         "pitch bend range: semitones 128 outside 0..127; not written"},
    };
    for (const Refusal& r : refusals) {
        const Output out = writewith([&](TestWriter& w) {
            w.noteon(0, 60, 100);
            w.time(10);
            r.step(w);
            w.noteon(0, 62, 100);   // the pending time reaches the next event
        });
        // The same seven bytes for each refusal: the first note, then the second with the waiting
        // time of 10 and no status byte.
        EXPECT_EQ(out.bytes, (Bytes{0x00, 0x90, 0x3C, 0x64, 0x0A, 0x3E, 0x64})) << r.error;
        EXPECT_EQ(out.errors, std::vector<std::string>{r.error});
        EXPECT_FALSE(out.closedok) << r.error;
    }
}

TEST(WriterEncodingRules, TimeSignatureDenominators) {
    // 1 << 14 is 16384, the largest power of two that an int16_t holds, so the loop covers each
    // valid denominator. The exponent itself is the byte expected.
    for (int16_t exponent = 0; exponent <= 14; ++exponent) {
        const Output out = writewith(
            [&](TestWriter& w) { w.timesig(3, static_cast<int16_t>(1 << exponent), 24, 8); });
        EXPECT_EQ(out.bytes, (Bytes{0x00, 0xFF, 0x58, 0x04, 0x03, static_cast<uint8_t>(exponent),
                                    0x18, 0x08}));
        EXPECT_TRUE(out.errors.empty());
    }
    // Zero, numbers that are no power of two, and negative ones. -32768 has a single bit set in 16
    // bits, so a test for one bit must also look at the sign.
    for (int16_t denom : {0, 3, 6, 100, -8, -32768, 32767}) {
        const Output out = writewith([&](TestWriter& w) {
            w.time(7);
            w.timesig(3, denom, 24, 8);
            w.clock();
        });
        // The refused signature leaves its time of 7 to the clock behind it.
        EXPECT_EQ(out.bytes, (Bytes{0x07, 0xF8})) << "denominator " << denom;
        EXPECT_EQ(out.errors.size(), 1u);
        EXPECT_FALSE(out.closedok);
    }
}

// Unlike data out of range, which is reported and skipped, a bad channel or status ends the
// program with status 3. The channel has four bits in the status byte, so 16 has no place there,
// and a code below 0x80 would be read as a data byte.
TEST(WriterEncodingDeath, CallerMistakesAreFatal) {
    TempFile file;
    EXPECT_EXIT(
        {
            TestWriter w(file.path());
            w.noteon(16, 60, 100);
        },
        ::testing::ExitedWithCode(3), "Assertion failed: channel >= 0 && channel < 16");
    EXPECT_EXIT(
        {
            TestWriter w(file.path());
            w.event(0x40, 0, nullptr);
        },
        ::testing::ExitedWithCode(3), "Assertion failed: code >= 0x80");
}

}  // namespace
