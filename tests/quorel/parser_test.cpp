// The event parser: every kind of event, the routing flags, the reset
// messages, the pitch bend range sequence, and events larger than the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "support/recorder.h"

using smf::Bytes;
using smf::cat;
using smf::sysexdump;

namespace {

// What a run over one track leaves to compare. Warnings and errors stay among the calls, in the
// order they came.
struct Parsed {
    int result;
    Lines calls;   // the events' own operations: no frame, progress or time
};

// Wraps the events in a file of one track and runs the reader over it. The flags must be set
// before run, as they decide which operation an event reaches. The parenthesis in "time(" matters:
// without it the timesig calls would be dropped too.
Parsed parse(const Bytes& events, uint16_t flags = 0) {
    Recorder r(smf::file({events}));
    r.setflags(flags);
    int result = r.run();
    return {result, r.without({"header", "trackstart", "trackend", "percent", "finished", "time("})};
}

// One row of a table. The defaults fit an event read without flags in a run that succeeds, so a
// row that must fail spells out both: flags 0, then result 0.
struct Case {
    const char* name;
    Bytes events;   // delta times included
    Lines calls;
    uint16_t flags = 0;
    int result = 1;
};

// The trace puts the row's name into a failure message. Both checks are EXPECT, so a wrong result
// still shows the calls that led to it.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parse(c.events, c.flags);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(parsed.calls, c.calls);
}

// The closing zero of the literal is left out, and a text with a zero inside would end there.
Bytes bytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The bytes after the first skip ones, and without the last drop ones.
Bytes slice(const Bytes& b, size_t skip, size_t drop = 0) {
    // skip and drop together must not exceed the size, or the two iterators would cross.
    return Bytes(b.begin() + skip, b.end() - drop);
}

// The raw flags of all the channel message kinds. System messages have their own flag, RAWSYSTEM,
// and are not touched by these.
constexpr uint16_t RAWALL = MidiRead::RAWNOTE | MidiRead::RAWPOLYAFTERTOUCH |
                            MidiRead::RAWCONTROL | MidiRead::RAWPROGRAM |
                            MidiRead::RAWAFTERTOUCH | MidiRead::RAWPITCHBEND;

}  // namespace

TEST(Parser, ChannelMessages) {
    // A note-on with velocity 0 is reported as a note-off. Pitch bend takes its low seven bits
    // first: 00 40 is 0 + 64 * 128 = 8192, and 7F 7F is 127 + 127 * 128 = 16383. Raw events carry
    // the status byte as a number, 0x90 as 144, and their data without it. A data byte with no
    // status before it fails the run, whereas meta, sysex and clock events leave the running
    // status as it was.
    const Case cases[] = {
        {"notes", {0x00, 0x81, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x41, 0x00, 0x91, 0x3C, 0x00},
         {"noteoff(1,60,64)", "noteon(1,60,65)", "noteoff(1,60,0)"}},
        {"running status", {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00},
         {"noteon(0,60,64)", "noteoff(0,60,0)"}},
        {"running status survives meta and sysex",
         cat({{0x00, 0x90, 0x3C, 0x40}, smf::meta(0x01, bytes("a")), {0x00, 0xF0, 0x01, 0xF7},
              {0x00, 0xF8, 0x00, 0x3C, 0x00}}),
         {"noteon(0,60,64)", "text(1,1,text,\"a\")", "sysex(2,[01 F7])", "clock()",
          "noteoff(0,60,0)"}},
        {"no running status yet", {0x00, 0x3C, 0x40}, {"error(illegal midi command 3C)"}, 0, 0},
        {"others", {0x00, 0xA1, 0x3C, 0x20, 0x00, 0xC3, 0x05, 0x00, 0xD4, 0x10, 0x00, 0xE5, 0x00, 0x40,
                    0x00, 0xE5, 0x7F, 0x7F},
         {"polyaftertouch(1,60,32)", "program(3,5)", "aftertouch(4,16)", "pitchbend(5,8192)",
          "pitchbend(5,16383)"}},
        {"out-of-range values are passed on", {0x00, 0xB0, 0x07, 0x90, 0x00, 0xC3, 0x85},
         {"warning(invalid control value used)", "volume(0,144)", "warning(invalid program used)",
          "program(3,133)"}},
        {"the data byte boundary 0x80",
         {0x00, 0xB0, 0x07, 0x7F, 0x00, 0xB0, 0x07, 0x80, 0x00, 0xC3, 0x7F, 0x00, 0xC3, 0x80},
         {"volume(0,127)", "warning(invalid control value used)", "volume(0,128)", "program(3,127)",
          "warning(invalid program used)", "program(3,128)"}},
        {"raw", {0x00, 0x90, 0x3C, 0x40, 0x00, 0xA0, 1, 2, 0x00, 0xB0, 7, 100, 0x00, 0xC0, 5,
                 0x00, 0xD0, 9, 0x00, 0xE0, 0, 64},
         {"event(144,2,[3C 40])", "event(160,2,[01 02])", "event(176,2,[07 64])",
          "event(192,1,[05])", "event(208,1,[09])", "event(224,2,[00 40])"},
         RAWALL},
        {"raw wins over generic", {0x00, 0xB0, 0x00, 100, 0x00, 0xB0, 0x65, 0x00},
         {"event(176,2,[00 64])", "event(176,2,[65 00])"},
         MidiRead::RAWCONTROL | MidiRead::GENERICCONTROL},
        {"generic control", {0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00,
                             0x00, 0xB0, 0x06, 0x0C},
         {"control(0,7,100)", "control(0,101,0)", "control(0,100,0)", "control(0,6,12)"},
         MidiRead::GENERICCONTROL},
        // One cut, one report: the channel scan that meets it first is silent.
        {"data ends inside a message", {0x00, 0x90, 0x3C}, {"error(unexpected end of file)"}, 0, 0},
    };
    for (const Case& c : cases) check(c);
}

// A data byte above 127 in a channel message is passed on, with a warning
// once per track (the controller value and the program keep theirs, every
// time); under RAWINVALID such a message comes raw, as it stands. The
// general path and the window's fast path for notes and controllers must
// agree, so each case is read with the event first in a window and after a
// skipped run of texts that leaves it straddling a refill.
TEST(Parser, DataBytesAboveSevenBits) {
    // Nearly every message here has a byte above 127; the second, 3C 40 under running status, is
    // ordinary and must stay a typed noteon even under RAWINVALID. The high bit is not masked off:
    // the pitch bend 80 40 becomes 128 + 64 * 128 = 8320.
    const Bytes high = {0x00, 0x91, 0x82, 0x64, 0x00, 0x3C, 0x40, 0x00, 0xB1, 0x87, 0x05,
                        0x00, 0xB1, 0x07, 0x90, 0x00, 0xC1, 0x85, 0x00, 0xE1, 0x80, 0x40,
                        0x00, 0xA1, 0x3C, 0x81, 0x00, 0xD1, 0x90, 0x00, 0x81, 0x3C, 0x80};
    const char* once = "warning(invalid data byte used in a channel message)";
    // The general warning is expected just before the first bad message and not again. The
    // warnings for a control value and a program come on top of it, and under RAWINVALID they
    // still precede the raw event.
    const Case cases[] = {
        {"typed", high,
         {once, "noteon(1,130,100)", "noteon(1,60,64)", "control(1,135,5)",
          "warning(invalid control value used)", "volume(1,144)", "warning(invalid program used)",
          "program(1,133)", "pitchbend(1,8320)", "polyaftertouch(1,60,129)", "aftertouch(1,144)",
          "noteoff(1,60,128)"}},
        {"raw for a copy", high,
         {once, "event(145,2,[82 64])", "noteon(1,60,64)", "event(177,2,[87 05])",
          "warning(invalid control value used)", "event(177,2,[07 90])",
          "warning(invalid program used)", "event(193,1,[85])", "event(225,2,[80 40])",
          "event(161,2,[3C 81])", "event(209,1,[90])", "event(129,2,[3C 80])"},
         MidiRead::RAWINVALID},
    };
    for (const Case& c : cases) check(c);
    for (const Case& c : cases) {
        Case late = c;
        // The filler takes 1021 bytes: a delta time, FF, the type, two bytes of length and 1016 of
        // text. The case's first event therefore starts 1021 bytes into the track.
        const Bytes filler = smf::meta(0x01, Bytes(1016, 'x'));
        late.events = cat({filler, c.events});
        // The filler is reported as well, ahead of everything the case expects.
        late.calls.insert(late.calls.begin(), "text(1,1016,text,\"" + std::string(1016, 'x') + "\")");
        check(late);
    }
    // Once per track: a second track is warned about again.
    Recorder r(smf::file({high, high}));
    // With RAWINVALID the messages with a high byte all arrive as event and the one ordinary
    // message as noteon, so a short list of names below filters out everything but the warning
    // that is counted.
    r.setflags(MidiRead::RAWINVALID);
    ASSERT_EQ(r.run(), 1);
    const Lines warnings = r.without({"header", "trackstart", "trackend", "percent", "finished",
                                      "time(", "event(", "noteon(", "warning(invalid control",
                                      "warning(invalid program"});
    EXPECT_EQ(warnings, (Lines{once, once}));
}

TEST(Parser, ControllerDispatch) {
    // Controllers with an operation of their own. A number not listed must arrive through control
    // with its number, including the upper ones such as 123.
    const std::map<int, const char*> named{
        {0, "bankmsb"},        {1, "modulation"},      {2, "breath"},        {4, "foot"},
        {5, "portamentotime"}, {6, "dataentry"},       {7, "volume"},        {10, "balance"},
        {11, "expression"},    {32, "banklsb"},        {64, "sustain"},      {91, "reverb"},
        {93, "chorus"},        {96, "dataincrement"},  {97, "datadecrement"}, {100, "rpnlsb"},
        {101, "rpnmsb"},
    };
    Bytes events;
    Lines expected;
    // Controller numbers from 128 on are data bytes above 127.
    const std::string warning = "warning(invalid data byte used in a channel message)";
    // Controllers rise from 0 to 255, each with value 5, so 101, 100 and 6 never follow one
    // another with the values that would form a pitch bend range sequence.
    for (int controller = 0; controller < 256; ++controller) {
        events = cat({events, {0x00, 0xB3, uint8_t(controller), 0x05}});
        auto it = named.find(controller);
        // 128 is the first controller number above 127 in this track. The warning stands before
        // that controller's own call, and 129 to 255 add no further one.
        if (controller == 128) expected.push_back(warning);
        expected.push_back(it != named.end()
                               ? std::string(it->second) + "(3,5)"
                               : "control(3," + std::to_string(controller) + ",5)");
    }
    EXPECT_EQ(parse(events).calls, expected);
}

TEST(Parser, PitchBendRange) {
    // Controllers 101 and 100 set to 0, then 6 set to 12, on channel 2: three messages that are
    // reported as one call with a range of 12.
    const Bytes sequence{0x00, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C};
    // The three messages are joined only in their full form: a status byte each, zero delta times
    // between them, one channel and the value 0 for the first two. Any row that departs from this
    // gets its controllers one by one, so nothing is lost when the match fails, not even when the
    // data ends after the second message.
    const Case cases[] = {
        {"the sequence", sequence, {"pitchbendrange(2,12)"}},
        {"with running status", {0x00, 0xB2, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C},
         {"rpnmsb(2,0)", "rpnlsb(2,0)", "dataentry(2,12)"}},
        {"value 1", {0x00, 0xB2, 0x65, 0x01, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C},
         {"rpnmsb(2,1)", "rpnlsb(2,0)", "dataentry(2,12)"}},
        {"a delta time between", {0x00, 0xB2, 0x65, 0x00, 0x01, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C},
         {"rpnmsb(2,0)", "rpnlsb(2,0)", "dataentry(2,12)"}},
        {"another channel", {0x00, 0xB2, 0x65, 0x00, 0x00, 0xB3, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C},
         {"rpnmsb(2,0)", "rpnlsb(3,0)", "dataentry(2,12)"}},
        {"cut short by the end of the data", {0x00, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00},
         {"rpnmsb(2,0)", "rpnlsb(2,0)"}},
    };
    for (const Case& c : cases) check(c);

    // By default the sequence is reported through the operations it stands
    // for, with the two zero delta times.
    Recorder r(smf::file({sequence}));
    // With passon set, the recorded operations also go on to the reader's own ones. That makes the
    // chain visible: pitchbendrange leads to rpnmsb, rpnlsb and dataentry, and each of these to
    // control.
    r.passon = true;
    ASSERT_EQ(r.run(), 1);
    // The times are kept here, unlike in parse. The first time(0) belongs to the event itself, the
    // other two stand for the delta times inside the sequence.
    EXPECT_EQ(r.without({"header", "trackstart", "trackend", "percent", "finished"}),
              (Lines{"time(0)", "pitchbendrange(2,12)", "rpnmsb(2,0)", "control(2,101,0)",
                     "time(0)", "rpnlsb(2,0)", "control(2,100,0)", "time(0)", "dataentry(2,12)",
                     "control(2,6,12)"}));
}

TEST(Parser, SystemMessages) {
    // The song position also has its low seven bits first: 10 20 is 16 + 32 * 128 = 4112.
    const Bytes all{0x00, 0xF2, 0x10, 0x20, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8,
                    0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE};
    // Under RAWSYSTEM the data length follows the status: two bytes for F2, one for F3 and none
    // for the rest. F1 and F4 fail the run, and so does an F7 with no packet behind it.
    const Case cases[] = {
        {"reported", all,
         {"songposition(4112)", "songselect(5)", "tunerequest()", "clock()", "songstart()",
          "songcontinue()", "songstop()", "activesense()"}},
        {"raw", all,
         {"event(242,2,[10 20])", "event(243,1,[05])", "event(246,0,none)", "event(248,0,none)",
          "event(250,0,none)", "event(251,0,none)", "event(252,0,none)", "event(254,0,none)"},
         MidiRead::RAWSYSTEM},
        {"F4", {0x00, 0xF4}, {"error(unexpected command byte F4)"}, 0, 0},
        {"F7", {0x00, 0xF7}, {"error(unexpected command byte F7)"}, 0, 0},
        {"F1", {0x00, 0xF1, 0x00}, {"error(unexpected command byte F1)"}, 0, 0},
        {"cut short", {0x00, 0xF2, 0x10}, {"error(unexpected end of file)"}, 0, 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(Parser, SystemExclusive) {
    // The message arrays already start with F0, so only a delta time of zero is put in front. The
    // size must be taken with sizeof where the array is named, since in here it is just a pointer.
    auto withdelta = [](const uint8_t* message, size_t size) {
        return cat({{0x00}, Bytes(message, message + size)});
    };
    const Bytes resets = cat({withdelta(GMRESET, sizeof GMRESET), withdelta(GSRESET, sizeof GSRESET),
                              withdelta(GSEXIT, sizeof GSEXIT), withdelta(XGRESET, sizeof XGRESET)});
    // The count 81 00 means 128: 127 bytes of filling and the closing F7. The reported length is
    // 130, as the two count bytes belong to the data.
    Bytes twobyte = cat({{0x00, 0xF0, 0x81, 0x00}, smf::fill(127, 0x22), {0xF7}});
    // The first packet counts three bytes, 43 12 00, and does not end in F7. It is accepted
    // because an F7 packet follows later in the track; the row "no F7" has the same shape without
    // one and fails.
    const Bytes divided{0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x34, 0xF7};
    // As a merge of tracks writes it: another track's text between the packets.
    const Bytes interleaved{0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x00, 0xFF, 0x01, 0x01,
                            0x41, 0x0A, 0xF7, 0x02, 0x34, 0xF7};
    // The data of a sysex starts behind F0 and includes the count, so GMRESET has length 6. Known
    // resets get their own operations unless GENERICSYSEX is set, and raw delivery needs both
    // flags: RAWSYSTEM alone still gives gmreset. In the rows without a count, 7E is no usable
    // count, as no F7 stands 126 bytes on, and the message ends at the first F7. An F7 packet goes
    // to event whatever the flags.
    const Case cases[] = {
        {"resets", resets, {"gmreset()", "gsreset()", "gsexit()", "xgreset()"}},
        {"resets under RAWSYSTEM alone", resets, {"gmreset()", "gsreset()", "gsexit()", "xgreset()"},
         MidiRead::RAWSYSTEM},
        {"generic", withdelta(GMRESET, sizeof GMRESET), {"sysex(6,[05 7E 7F 09 01 F7])"},
         MidiRead::GENERICSYSEX},
        {"generic and raw", withdelta(GMRESET, sizeof GMRESET), {"event(240,6,[05 7E 7F 09 01 F7])"},
         MidiRead::GENERICSYSEX | MidiRead::RAWSYSTEM},
        {"without count", {0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {"sysex(5,[7E 7F 09 01 F7])"}},
        {"without count, generic", {0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         {"sysex(5,[7E 7F 09 01 F7])"}, MidiRead::GENERICSYSEX},
        {"two-byte count", twobyte, {"sysex(130,<130 bytes>)"}},
        {"no F7", {0x00, 0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0x00},
         {"error(end of sysex not found or sysex too large)"}, 0, 0},
        // A divided message: an F0 packet without F7, then an F7 packet.
        {"divided", divided, {"sysex(4,[03 43 12 00])", "event(247,3,[02 34 F7])"}},
        {"divided, raw", divided, {"event(240,4,[03 43 12 00])", "event(247,3,[02 34 F7])"},
         MidiRead::GENERICSYSEX | MidiRead::RAWSYSTEM},
        {"divided, an event between the packets", interleaved,
         {"sysex(4,[03 43 12 00])", "text(1,1,text,\"A\")", "event(247,3,[02 34 F7])"}},
        {"packet on its own", {0x00, 0xF7, 0x02, 0xF3, 0x01}, {"event(247,3,[02 F3 01])"}},
        {"packet longer than the chunk", {0x00, 0xF7, 0x05, 0x01},
         {"error(unexpected command byte F7)"}, 0, 0},
    };
    for (const Case& c : cases) check(c);
}

// A meta event gets its typed operation only if its length and values fit; otherwise it falls back
// to meta with its bytes untouched, and the run goes on. An empty event passes no data, shown as
// none. RAWSYSTEM takes precedence over GENERICMETA, and its data starts with the type and the
// length: 03 02 41 42 for the text "AB".
TEST(Parser, MetaEvents) {
    // The denominator is a power of two: 3 gives 8 and 14 gives 16384, but 15 would give 32768,
    // which a signed 16-bit value cannot hold. The key is a signed byte from -7 to 7, so F9 is -7
    // while F8 is refused, and the mode must be 0 or 1. The empty tempo event takes the three
    // bytes behind it, 00 F8 00, as 63488; the reader then goes back, so both clocks are still
    // reported.
    const Case cases[] = {
        {"sequence number", cat({smf::meta(0x00, {0x12, 0x34}), smf::meta(0x00, {})}),
         {"seqnumber(4660)", "meta(0,0,none)"}},
        {"texts", cat({smf::meta(0x01, {}), smf::meta(0x03, bytes("Piano")), smf::meta(0x07, bytes("c")),
                       smf::meta(0x08, bytes("x")), smf::meta(0x0F, bytes("y"))}),
         {"text(1,0,text,none)", "text(3,5,trackname,\"Piano\")", "text(7,1,cuepoint,\"c\")",
          "text(8,1,none,\"x\")", "text(15,1,none,\"y\")"}},
        {"text names", cat({smf::meta(2, bytes("a")), smf::meta(4, bytes("a")), smf::meta(5, bytes("a")),
                            smf::meta(6, bytes("a"))}),
         {"text(2,1,copyright,\"a\")", "text(4,1,instrument,\"a\")", "text(5,1,lyric,\"a\")",
          "text(6,1,marker,\"a\")"}},
        {"prefix and port", cat({smf::meta(0x20, {5}), smf::meta(0x21, {2}), smf::meta(0x20, {5, 6})}),
         {"channelprefix(5)", "port(2)", "meta(32,2,[05 06])"}},
        {"end of track, then more", cat({smf::EOT, {0x00, 0xC0, 0x01}}),
         {"endoftrack()", "warning(events after the end of track left out)"}},
        {"tempo", smf::meta(0x51, {0x07, 0xA1, 0x20}), {"tempo(500000)"}},
        {"tempo with a short length reads on, then steps back",
         cat({smf::meta(0x51, {}), {0x00, 0xF8, 0x00, 0xF8}}), {"tempo(63488)", "clock()", "clock()"}},
        {"smpte", cat({smf::meta(0x54, {1, 2, 3, 4, 5}), smf::meta(0x54, {1, 2})}),
         {"smpteoffset(1,2,3,4,5)", "meta(84,2,[01 02])"}},
        {"time signatures", cat({smf::meta(0x58, {6, 3, 24, 8}), smf::meta(0x58, {6, 3, 24}),
                                 smf::meta(0x58, {4, 14, 24, 8})}),
         {"timesig(6,8,24,8)", "meta(88,3,[06 03 18])", "timesig(4,16384,24,8)"}},
        {"denominator without a 16-bit value",
         cat({smf::meta(0x58, {4, 15, 24, 8}), smf::meta(0x58, {4, 0xFF, 24, 8})}),
         {"meta(88,4,[04 0F 18 08])", "meta(88,4,[04 FF 18 08])"}},
        {"key signatures", cat({smf::meta(0x59, {0xF9, 1}), smf::meta(0x59, {7, 0}),
                                smf::meta(0x59, {8, 0}), smf::meta(0x59, {0, 2}),
                                smf::meta(0x59, {0}), smf::meta(0x59, {0xF8, 0}),
                                smf::meta(0x59, {0, 0xFF})}),
         {"keysig(-7,1)", "keysig(7,0)", "meta(89,2,[08 00])", "meta(89,2,[00 02])",
          "meta(89,1,[00])", "meta(89,2,[F8 00])", "meta(89,2,[00 FF])"}},
        {"other types", cat({smf::meta(0x7F, {1, 2, 3, 4, 5}), smf::meta(0x4B, {})}),
         {"meta(127,5,[01 02 03 04 05])", "meta(75,0,none)"}},
        {"generic", cat({smf::meta(0x51, {0x07, 0xA1, 0x20}), smf::meta(0x03, bytes("ab")),
                         smf::EOT}),
         {"meta(81,3,[07 A1 20])", "meta(3,2,[61 62])", "meta(47,0,none)"}, MidiRead::GENERICMETA},
        {"raw", cat({smf::meta(0x03, bytes("AB")), smf::EOT}),
         {"event(255,4,[03 02 41 42])", "event(255,2,[2F 00])"}, MidiRead::RAWSYSTEM},
        {"raw wins over generic", smf::meta(0x03, bytes("AB")), {"event(255,4,[03 02 41 42])"},
         MidiRead::RAWSYSTEM | MidiRead::GENERICMETA},
    };
    for (const Case& c : cases) check(c);
}

TEST(Parser, GenericTempoIsNotStored) {
    Recorder r(smf::file({smf::meta(0x51, {0x0F, 0x42, 0x40})}));
    // Under GENERICMETA the tempo goes to meta as bytes and never reaches the step that stores it.
    // 0F 42 40 is 1000000, yet msperbeat_ keeps the starting value of 500000; the second reader,
    // without the flag, takes the new one.
    r.setflags(MidiRead::GENERICMETA);
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.msperbeat_, 500000u);
    Recorder plain(smf::file({smf::meta(0x51, {0x0F, 0x42, 0x40})}));
    ASSERT_EQ(plain.run(), 1);
    EXPECT_EQ(plain.msperbeat_, 1000000u);
}

TEST(Parser, LargeEventsAreDeliveredWhole) {
    Bytes text(3000);
    // The letters run on through the whole text, so a piece that is lost, doubled or out of place
    // when the body is put together changes the bytes compared below.
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + i % 26);
    Bytes dump = sysexdump(20000);   // a count of three bytes
    // The line is the expected call; left empty, it is not compared and the data alone decides.
    // The data is needed in any case, because the recorded line of a large event shows just the
    // number of its bytes.
    struct Large {
        const char* name;
        Bytes events;
        uint16_t flags;
        std::string line;
        Bytes data;
    };
    // The expected data follows the kind of event: the bare body for text and generic meta, type
    // and length in front for raw meta (1 + 2 + 3000 = 3003), and everything behind F0 for sysex
    // (3 + 20000 = 20003).
    const Large cases[] = {
        {"text", smf::meta(0x05, text), 0, "", text},
        {"generic meta", smf::meta(0x7F, text), MidiRead::GENERICMETA, "meta(127,3000,<3000 bytes>)",
         text},
        {"raw meta", smf::meta(0x7F, text), MidiRead::RAWSYSTEM, "event(255,3003,<3003 bytes>)",
         cat({{0x7F}, smf::varlen(3000), text})},
        {"sysex with two-byte count", cat({{0x00}, sysexdump(3000)}), 0, "sysex(3002,<3002 bytes>)",
         slice(sysexdump(3000), 1)},
        {"sysex with three-byte count", cat({{0x00}, dump}), 0, "sysex(20003,<20003 bytes>)",
         slice(dump, 1)},
        {"raw sysex", cat({{0x00}, sysexdump(1500)}), MidiRead::GENERICSYSEX | MidiRead::RAWSYSTEM,
         "event(240,1502,<1502 bytes>)", slice(sysexdump(1500), 1)},
    };
    for (const Large& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock behind the large event is there to show that the reader stands at the right
        // byte afterwards; a position off by one would read something else.
        Recorder r(smf::file({cat({c.events, {0x00, 0xF8}})}));
        r.setflags(c.flags);
        ASSERT_EQ(r.run(), 1);
        Lines calls = r.without({"header", "trackstart", "trackend", "percent", "finished", "time(",
                                 "clock", "event(248"});
        // The clock is filtered out under both its names, so one call must remain. ASSERT stops
        // here otherwise, as the next step takes calls[0].
        ASSERT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);
        if (!c.line.empty()) {
            EXPECT_EQ(calls[0], c.line);
        }
        EXPECT_EQ(r.lastdata, c.data);
        // The event after it is read too.
        EXPECT_TRUE(std::find(r.calls.begin(), r.calls.end(), "clock()") != r.calls.end() ||
                    std::find(r.calls.begin(), r.calls.end(), "event(248,0,none)") != r.calls.end());
    }
}

// Beyond the largest body held whole, an event comes without its data,
// after the warning, and reading goes on behind it.
TEST(Parser, LargeEventsBeyondTheLimit) {
    // One byte more than the limit, the smallest body that is no longer held whole.
    const int32_t n = MidiRead::MAXWHOLE + 1;
    const Bytes text = smf::fill(size_t(n), 't');
    Bytes dump = sysexdump(uint32_t(n));
    const char* const IGNORED = "warning(midi event larger than internal bufsize ignored)";
    // The length passed on is still the true one, though the data is none, so an operation must
    // not rely on the length to tell whether it has bytes. The run counts as successful. For sysex
    // the length is the dump without its F0.
    const Case cases[] = {
        {"text", cat({smf::meta(0x01, text), {0x00, 0xF8}}),
         {IGNORED, "text(1," + std::to_string(n) + ",text,none)", "clock()"}},
        {"sysex", cat({{0x00}, dump, {0x00, 0xF8}}),
         {IGNORED, "sysex(" + std::to_string(dump.size() - 1) + ",none)", "clock()"}},
    };
    for (const Case& c : cases) check(c);
}

// Under STREAMLARGE no body beyond the window is read: the operation gets
// none, and bodyof tells where the body stands.
class BodyReader : public Recorder {
public:
    using Recorder::Recorder;
    // One entry for each call of the four operations below, in the order they came, small events
    // included.
    std::vector<Bytes> bodies;
    // Fetches the body through bodyof while the operation is still running, when the reader's
    // current event is the one meant. data is handed on as it came, also when there is none, so
    // one path serves bodies held in memory and bodies left in the input.
    void keepbody(int32_t length, const uint8_t* data) {
        const MidiBody body = bodyof(data);
        Bytes bytes(size_t(length > 0 ? length : 0));
        for (int32_t done = 0; done < length; done += BUFSIZE) {
            // The last piece is cut to what remains, so no byte behind the body is asked for, and
            // read must return exactly the number requested.
            const int16_t piece = int16_t(std::min<int32_t>(BUFSIZE, length - done));
            EXPECT_EQ(body.read(done, bytes.data() + done, piece), piece);
        }
        bodies.push_back(bytes);
    }
    // The call is recorded first, with data as the reader passed it; the body is read afterwards.
    // The other three overrides keep this order.
    void meta(int16_t type, int32_t length, const uint8_t* data) override {
        Recorder::meta(type, length, data);
        keepbody(length, data);
    }
    void text(int16_t type, int32_t length, const char* name, const uint8_t* data) override {
        Recorder::text(type, length, name, data);
        keepbody(length, data);
    }
    void sysex(int32_t length, const uint8_t* data) override {
        Recorder::sysex(length, data);
        keepbody(length, data);
    }
    // Needed even without a raw flag, since F7 packets are delivered here.
    void event(int16_t status, int32_t length, const uint8_t* data) override {
        Recorder::event(status, length, data);
        keepbody(length, data);
    }
};

TEST(Parser, LargeBodiesStayInTheInput) {
    const Bytes text = smf::fill(3000, 'q');
    const Bytes dump = sysexdump(2000);
    // The packet's count, 1500, takes two bytes, which belong to its data: hence the length 1502
    // in the call.
    const Bytes packet = cat({{0x00, 0xF7}, smf::varlen(1500), smf::fill(1500, 0x33)});
    // Small enough to be delivered with its data under STREAMLARGE, which shows that bodyof works
    // for both kinds in one run.
    const Bytes small = {0x00, 0xF0, 0x02, 0x41, 0xF7};
    BodyReader r(smf::file({cat({smf::meta(0x05, text), {0x00}, dump, packet, small})}));
    r.setflags(MidiRead::STREAMLARGE);
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.without({"header", "trackstart", "trackend", "percent", "finished", "time("}),
              (Lines{"text(5,3000,lyric,none)", "sysex(2002,none)", "event(247,1502,none)",
                     "sysex(3,[02 41 F7])"}));
    // Checked with ASSERT because the entries are then taken by index.
    ASSERT_EQ(r.bodies.size(), 4u);
    EXPECT_EQ(r.bodies[0], text);
    // Each slice removes what the data leaves out: F0 alone here, the delta time and the status
    // byte for the packet and the small message.
    EXPECT_EQ(r.bodies[1], slice(dump, 1));
    EXPECT_EQ(r.bodies[2], slice(packet, 2));
    EXPECT_EQ(r.bodies[3], slice(small, 2));
}

TEST(Parser, LargeEventsThatDoNotFit) {
    Bytes dump = sysexdump(2000);
    // The first row below puts an F7 right behind the counted end, and it does not rescue the
    // message. In the second the dump loses its last byte, so its count reaches one byte past the
    // chunk.
    dump.back() = 0x00;   // the count points at a byte other than F7
    const Case cases[] = {
        {"sysex count not at F7", cat({{0x00}, dump, {0xF7}}),
         {"error(end of sysex not found or sysex too large)"}, 0, 0},
        {"sysex F7 beyond the chunk", cat({{0x00}, slice(sysexdump(2000), 0, 1)}),
         {"error(end of sysex not found or sysex too large)"}, 0, 0},
    };
    for (const Case& c : cases) check(c);

    // A meta event longer than the rest of the file: reported without data,
    // and the track ends there.
    Bytes events = cat({{0x00, 0xFF, 0x7F}, smf::varlen(100000), smf::fill(50)});
    // The event claims 100000 bytes and 50 are there, with nothing behind the track to make up for
    // them.
    Recorder r(cat({smf::header(0, 1, 96), smf::track(events)}));
    EXPECT_EQ(r.run(), 1);
    // The error comes before the meta call, which still gets the length the event claimed. The run
    // nevertheless returns 1.
    EXPECT_EQ(r.without({"header", "trackstart", "trackend", "percent", "finished", "time("}),
              (Lines{"error(unexpected end of file)", "meta(127,100000,none)"}));
    EXPECT_EQ(r.lastdata, Bytes{});
}

TEST(Parser, ReadEventReturnsTheEventsByteCount) {
    Bytes text = smf::fill(40000, 'z');
    struct Count {
        Bytes event;
        int32_t count;
    };
    // The count runs from the status byte to the last data byte, without a delta time in front.
    // The pitch bend range sequence is one event of 3 + 1 + 3 + 1 + 3 = 11 bytes, its inner delta
    // times included. The text has FF, the type, three bytes of length and 40000 of body.
    const Count counts[] = {
        {{0x90, 0x3C, 0x40}, 3},
        {{0xC0, 0x01}, 2},
        {{0xF8}, 1},
        {{0xF0, 0x01, 0xF7}, 3},
        {{0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x02}, 11},
        {{0xFF, 0x2F, 0x00}, 3},
        {cat({{0xFF, 0x01}, smf::varlen(40000), text}), 40000 + 3 + 2},
    };
    for (const Count& c : counts) {
        // The reader gets the bare event, with no header or track around it, and readevent is
        // called directly with the number of bytes it may use.
        Recorder r(c.event);
        EXPECT_EQ(r.readevent(int32_t(c.event.size())), c.count);
        EXPECT_EQ(r.curpos_, c.count);
        EXPECT_EQ(r.eventpos_, 0);
    }
    // Running status: the event starts at its first data byte.
    Recorder r(Bytes{0x90, 0x3C, 0x40, 0x3E, 0x40});
    // The first call must succeed, for it leaves the running status that the second depends on.
    // That one reads 3E 40 alone, so it returns 2 and its event starts at byte 3.
    ASSERT_EQ(r.readevent(5), 3);
    EXPECT_EQ(r.readevent(5), 2);
    EXPECT_EQ(r.eventpos_, 3);
}

TEST(Parser, SysexLength) {
    // The limit is the number of bytes left in the chunk, and the expected length counts from the
    // byte behind F0 up to and including F7, with 0 for no end found.
    struct Length {
        Bytes after;   // the bytes after F0
        uint32_t limit;
        int32_t length;
    };
    // In the first row the count 2 leads to the F7, so the length is 1 + 2 = 3. The third and
    // fourth rows hold the same bytes: with room for 100 the count 5 reaches the last F7 and gives
    // 6, with room for 5 that end is out of reach and the first F7 gives 3.
    const Length lengths[] = {
        {{0x02, 0x7F, 0xF7}, 100, 3},
        {{0x03, 0xF7, 0x00, 0x00}, 100, 2},    // no count points at an F7: the first F7
        {{0x05, 0x01, 0xF7, 0x02, 0x03, 0xF7}, 100, 6},
        {{0x05, 0x01, 0xF7, 0x02, 0x03, 0xF7}, 5, 3},
        {{0x01, 0x02}, 100, 0},
    };
    for (const Length& l : lengths) {
        Recorder r(l.after);
        EXPECT_EQ(r.sysexlength(l.limit), l.length) << ::testing::PrintToString(l.after);
        // The search only looks ahead: the position must be unchanged, as the caller has yet to
        // read the message.
        EXPECT_EQ(r.curpos_, 0);
    }
    // With limit 0 nothing is left of the chunk: the bytes behind it, even
    // those the window holds, are another's.
    Recorder window(Bytes{0x7E, 0xF7});
    // peek brings both bytes into the window, so the F7 is there to be found if the limit were
    // ignored.
    window.peek(2);
    EXPECT_EQ(window.sysexlength(0), 0);
}

TEST(Parser, SysexEqual) {
    // The message as an operation receives it, starting with the count; the constant it is
    // compared with may start with F0 or behind it.
    const uint8_t gm[] = {0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(sysexequal(GMRESET, gm, 6));
    EXPECT_TRUE(sysexequal(GMRESET + 1, gm, 6));   // without its F0
    // The fifth byte is F7 where the constant has 01. The longer message further down agrees in
    // all six bytes and still differs, so a matching beginning is not enough.
    const uint8_t shorter[] = {0x05, 0x7E, 0x7F, 0x09, 0xF7};
    EXPECT_FALSE(sysexequal(GMRESET, shorter, 5));
    EXPECT_FALSE(sysexequal(GSRESET, gm, 6));
    const uint8_t longer[] = {0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00};
    EXPECT_FALSE(sysexequal(GMRESET, longer, 7));
}
