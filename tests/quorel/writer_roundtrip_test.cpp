// Files built with the writer, read back and forwarded event by event to a
// second writer: both files hold the same events per track, byte for byte.
#include <algorithm>
#include <string>

#include "forwarding.h"
#include "support/recorder.h"
#include "quorel/writer_support.h"

namespace {

// Forwards every reader operation to the writer operation of the same name,
// as the library's copies do.
class Forwarder : public MidiRead {
public:
    // The flags are set in the body, once the base is built and before run() is called. The writer
    // is held by reference and must outlive this object.
    Forwarder(const char* filename, MidiWrite& dest, uint16_t flags)
        : MidiRead(filename, nullptr, 0), dest_(dest) {
        flags_ = flags;
    }

    QUOREL_FORWARDING_DECLARATIONS
    void error(const char* message) override { errors.emplace_back(message); }

    std::vector<std::string> errors;

private:
    // All four helpers give the same writer and leave their reference arguments alone, so channels
    // and meta data go through unchanged.
    MidiWrite* target() { return &dest_; }
    MidiWrite* target(int16_t&) { return &dest_; }
    MidiWrite* prefixtarget(int16_t&) { return &dest_; }
    MidiWrite* metatarget(int16_t, int32_t, const uint8_t*&) { return &dest_; }

    MidiWrite& dest_;
};

QUOREL_FORWARDING_DEFINITIONS(Forwarder)

const uint8_t* text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Sysex data in the file form: its count, the body and the closing F7.
Bytes sysexdata(size_t bodysize) {
    Bytes body(bodysize);
    // Values stay within 0 to 0x6F, so no body byte has the high bit set and the F7 at the end is
    // the only one.
    for (size_t i = 0; i < bodysize; ++i) body[i] = static_cast<uint8_t>(i % 0x70);
    // Added before the count is taken, so the count includes it: a body of 2000 gives 2001, which
    // takes two bytes, 2003 in all.
    body.push_back(0xF7);
    return smf::cat({smf::varlen(static_cast<uint32_t>(body.size())), body});
}

void writesource(const char* path) {
    TestWriter w(path);
    w.header(1, 0, 384);

    w.trackstart();
    w.text(3, -1, text("Conductor"));
    w.text(2, -1, text("(c) nobody"));
    w.seqnumber(7);
    w.tempo(600000);
    w.timesig(7, 8, 24, 8);
    w.keysig(3, 1);
    w.smpteoffset(1, 2, 3, 4, 5);
    const std::string lyric(1500, 'l');
    w.time(96);
    w.text(5, static_cast<int32_t>(lyric.size()), text(lyric.c_str()));
    // Holds zero bytes, so its length has to be passed as a number.
    const uint8_t specific[] = {0x00, 0x00, 0x41, 0x01};
    w.meta(0x7F, 4, specific);
    // No event follows before the track ends, so this delay must survive on the end-of-track
    // event.
    w.time(480);
    w.trackend();

    w.trackstart();
    w.channelprefix(1);
    w.port(2);
    w.gmreset();
    w.gsreset();
    w.gsexit();
    w.xgreset();
    const Bytes small = sysexdata(10);
    const Bytes large = sysexdata(2000);
    w.sysex(static_cast<int32_t>(small.size()), small.data());
    w.sysex(static_cast<int32_t>(large.size()), large.data());
    w.program(1, 48);
    w.bankmsb(1, 1);
    w.banklsb(1, 2);
    w.volume(1, 100);
    w.balance(1, 64);
    w.expression(1, 120);
    w.modulation(1, 3);
    w.breath(1, 4);
    w.foot(1, 5);
    w.portamentotime(1, 6);
    w.sustain(1, 127);
    w.reverb(1, 40);
    w.chorus(1, 20);
    w.pitchbendrange(1, 12);
    w.rpnmsb(1, 5);
    w.rpnlsb(1, 6);
    w.dataentry(1, 7);
    w.dataincrement(1, 0);
    w.datadecrement(1, 0);
    w.control(1, 120, 0);
    // The largest delta time that four variable-length bytes can hold, 268435455.
    w.time(0x0FFFFFFF);
    w.noteon(1, 60, 100);
    w.time(10);
    w.noteon(1, 64, 90);
    w.time(10);
    w.noteoff(1, 60, 0);
    // Unlike the release before it, this one carries a velocity that a note-on of velocity 0 could
    // not keep.
    w.noteoff(1, 64, 70);
    w.polyaftertouch(1, 64, 30);
    w.aftertouch(1, 50);
    w.pitchbend(1, 0);
    w.pitchbend(1, 16383);
    w.trackend();

    w.trackstart();
    w.songposition(1000);
    w.songselect(4);
    w.tunerequest();
    w.clock();
    w.songstart();
    w.songcontinue();
    w.songstop();
    w.activesense();
    for (int i = 0; i < 2000; ++i) {  // several kilobytes, across many windows
        w.time(static_cast<uint32_t>(i % 3));
        // The channel changes with each note, so running status never applies here, and the
        // velocity runs from 1 to 127, never 0, which would read as a note-off.
        w.noteon(static_cast<int16_t>(i % 16), static_cast<int16_t>(i % 128), 1 + i % 127);
    }
    w.trackend();

    // Closed by hand, because the destructor would drop the result.
    ASSERT_TRUE(w.close());
    ASSERT_TRUE(w.errors.empty());
}

class WriterRoundTrip : public ::testing::TestWithParam<uint16_t> {};

TEST_P(WriterRoundTrip, SameEventsPerTrack) {
    TempFile source;
    TempFile copy;
    writesource(source.path());
    {
        // Declared before the reader that refers to it, so it is destroyed after it.
        TestWriter dest(copy.path());
        Forwarder forward(source.path(), dest, GetParam());
        EXPECT_EQ(forward.run(), 1);
        EXPECT_TRUE(forward.errors.empty());
        EXPECT_TRUE(dest.close());
        EXPECT_TRUE(dest.errors.empty());
    }
    Recorder original(source.path());
    Recorder copied(copy.path());
    original.run();
    copied.run();
    // Two empty lists would compare equal too; the third track alone gives 2000 notes, so this
    // floor shows that the events were read.
    EXPECT_GT(original.calls.size(), 2100u);
    // The recorders take no flags, so the original is read the same way in both cases and one
    // check is enough.
    if (GetParam() == 0) {
        // The reader saw the events by name, long bodies whole.
        for (const char* call : {"gmreset()", "xgreset()", "pitchbendrange(1,12)",
                                 "sysex(2003,<2003 bytes>)", "time(268435455)",
                                 "keysig(3,1)", "timesig(7,8,24,8)", "endoftrack()"}) {
            EXPECT_NE(std::find(original.calls.begin(), original.calls.end(), call),
                      original.calls.end())
                << call;
        }
    }
    EXPECT_EQ(copied.calls, original.calls);
    // Stricter than the calls: running status and length encoding must match as well.
    EXPECT_EQ(readfile(copy.path()), readfile(source.path()));
}

// Every operation by name, and everything through control, meta and sysex.
INSTANTIATE_TEST_SUITE_P(Routing, WriterRoundTrip,
                         ::testing::Values(uint16_t{0},
                                           uint16_t{MidiRead::GENERICCONTROL |
                                                    MidiRead::GENERICMETA |
                                                    MidiRead::GENERICSYSEX}),
                         [](const auto& info) {
                             return std::string(info.param == 0 ? "ByName" : "Generic");
                         });

}  // namespace
