// File and track framing: the header, chunk lengths filled in afterwards,
// one end-of-track event per track and the final track count.
#include <functional>
#include <ostream>
#include <string>

#include "quorel/writer_support.h"
#include "support/smf.h"

namespace {

using smf::EOT;
using smf::operator+;

// Steps handed to a fresh writer, and the whole file they must give.
struct Framing {
    const char* name;
    std::function<void(TestWriter&)> steps;
    Bytes expected;
};

void PrintTo(const Framing& f, std::ostream* os) { *os << f.name; }

const Framing FRAMINGS[] = {
    {"MinimalFile",
     [](TestWriter& w) {
         w.header(1, 0, 96);
         w.trackstart();
         w.trackend();
     },
     // Spelled out once, byte by byte, without the builders.
     {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00,
      0x60, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00}},
    {"PendingTimeGoesToTheEndOfTrack",
     [](TestWriter& w) {
         w.header(0, 0, 480);
         w.time(99);  // before the track: dropped
         w.trackstart();
         w.time(480);
         w.trackend();
     },
     smf::file({{0x83, 0x60, 0xFF, 0x2F, 0x00}}, 480, 0)},
    {"TrackStartClosesTheOpenTrackAndResetsStatus",
     [](TestWriter& w) {
         w.header(1, 0, 96);
         w.trackstart();
         w.noteon(0, 60, 100);
         w.time(5);
         w.trackstart();
         w.noteon(0, 60, 0);
         w.trackend();
     },
     smf::file({{0x00, 0x90, 0x3C, 0x64, 0x05, 0xFF, 0x2F, 0x00},
                Bytes{0x00, 0x90, 0x3C, 0x00} + EOT})},
    {"EndOfTrackOnlyOnce",
     [](TestWriter& w) {
         w.header(1, 0, 96);
         w.trackstart();
         w.endoftrack();
         w.endoftrack();
         w.clock();  // stands behind the end-of-track event, inside the chunk
         w.trackend();
         w.trackend();
     },
     smf::file({EOT + Bytes{0x00, 0xF8}})},
    {"NothingOutsideATrack",
     [](TestWriter& w) {
         w.header(1, 7, 96);
         w.endoftrack();
         w.trackend();
     },
     smf::header(1, 7, 96)},
    {"AWholeTrackAsBytesEndsTheOpenTrackAndCounts",
     [](TestWriter& w) {
         w.header(1, 0, 96);
         w.trackstart();
         w.noteon(0, 60, 100);
         w.track(static_cast<uint32_t>(EOT.size()), EOT.data());
         // The running status of a track begun afterwards is its own.
         w.trackstart();
         w.noteon(0, 60, 0);
     },
     smf::file({Bytes{0x00, 0x90, 0x3C, 0x64} + EOT, EOT, Bytes{0x00, 0x90, 0x3C, 0x00} + EOT})},
    {"HeaderRewrittenLater",
     [](TestWriter& w) {
         w.header(1, 0, 96);
         w.trackstart();
         w.trackend();
         w.header(0, 0, 192);
         EXPECT_EQ(w.getunitsperbeat(), 192);
     },
     smf::file({EOT}, 192, 0)},
};

class WriterFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(WriterFraming, Writes) {
    const Output out = writewith(GetParam().steps);
    EXPECT_EQ(out.bytes, GetParam().expected);
    EXPECT_TRUE(out.closedok);
    EXPECT_TRUE(out.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, WriterFraming, ::testing::ValuesIn(FRAMINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// However an end of track is handed to the writer, it takes the one path
// that writes it once per track.
TEST(WriterFramingEnds, EveryEndOfTrackTakesTheEndOfTrackPath) {
    const uint8_t raw[] = {0x2F, 0x00};
    const std::function<void(TestWriter&)> ends[] = {
        [](TestWriter& w) { w.endoftrack(); },
        [](TestWriter& w) { w.meta(0x2F, 0, nullptr); },
        [&](TestWriter& w) { w.event(0xFF, 2, raw); },
    };
    for (const auto& first : ends) {
        for (const auto& second : ends) {
            const Output out = writewith([&](TestWriter& w) {
                w.header(1, 0, 96);
                w.trackstart();
                w.time(3);
                first(w);
                second(w);
                w.time(4);
                w.trackend();
            });
            EXPECT_EQ(out.bytes, smf::file({{0x03, 0xFF, 0x2F, 0x00}}));
            EXPECT_TRUE(out.errors.empty());
        }
    }
}

TEST(WriterFramingEnds, DestructionClosesAnOpenTrack) {
    TempFile file;
    {
        MidiWrite w(file.path());
        w.header(1, 0, 96);
        w.trackstart();
        w.trackend();
        w.trackstart();
        w.program(1, 5);
        EXPECT_EQ(w.getntracks(), 2);
    }
    EXPECT_EQ(readfile(file.path()), smf::file({EOT, Bytes{0x00, 0xC1, 0x05} + EOT}));
}

// The length field has left the buffer by the track's end: it is patched
// in the file.
TEST(WriterFramingEnds, TrackOfSeveralKilobytes) {
    Bytes body;
    const Output out = writewith([&](TestWriter& w) {
        w.header(1, 0, 96);
        w.trackstart();
        for (int i = 0; i < 1500; ++i) {
            const int16_t note = static_cast<int16_t>(i % 128);
            w.time(10);
            w.noteon(0, note, 100);
            body = body + (i == 0 ? Bytes{0x0A, 0x90, static_cast<uint8_t>(note), 0x64}
                                  : Bytes{0x0A, static_cast<uint8_t>(note), 0x64});
        }
        w.trackend();
    });
    body = body + EOT;
    EXPECT_GT(body.size(), 4000u);
    EXPECT_TRUE(out.closedok);
    EXPECT_EQ(out.bytes, smf::file({body}));
}

// A reader takes the header's track count as a signed 16-bit number: the
// writer counts up to 32767 tracks, and a track beyond them fails the file.
TEST(WriterFramingEnds, TrackCountTheHeaderCannotHold) {
    for (const int tracks : {32767, 32768, 70000}) {
        const Output out = writewith([&](TestWriter& w) {
            w.header(1, 0, 96);
            // A track given whole as bytes counts as one begun and ended.
            for (int i = 0; i < tracks; ++i) {
                if (i % 2 == 0) {
                    w.trackstart();
                    w.trackend();
                } else {
                    w.track(static_cast<uint32_t>(EOT.size()), EOT.data());
                }
            }
        });
        ASSERT_GE(out.bytes.size(), 14u);
        // The count stays the largest one readers take.
        EXPECT_EQ(out.bytes[10], 0x7F) << tracks;
        EXPECT_EQ(out.bytes[11], 0xFF) << tracks;
        EXPECT_EQ(out.bytes.size(), 14u + 12u * static_cast<size_t>(tracks)) << tracks;
        if (tracks == 32767) {
            EXPECT_TRUE(out.closedok);
            EXPECT_TRUE(out.errors.empty());
        } else {
            EXPECT_FALSE(out.closedok) << tracks;
            EXPECT_EQ(out.errors, std::vector<std::string>{
                                      "more than 32767 tracks: the midi header cannot count them"})
                << tracks;
        }
    }
}

}  // namespace
