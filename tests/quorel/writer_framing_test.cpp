// File and track framing: the header, chunk lengths filled in afterwards,
// one end-of-track event per track and the final track count.
#include <functional>
#include <initializer_list>

#include "quorel/writer_support.h"

namespace {

const Bytes EOT{0x00, 0xFF, 0x2F, 0x00};

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

Bytes be(uint32_t v, int n) {
    Bytes b;
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// A whole Standard MIDI File with the given track bodies.
Bytes smf(uint16_t format, uint16_t ntracks, uint16_t division,
          std::initializer_list<Bytes> tracks) {
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    append(file, be(format, 2));
    append(file, be(ntracks, 2));
    append(file, be(division, 2));
    for (const Bytes& body : tracks) {
        append(file, {'M', 'T', 'r', 'k'});
        append(file, be(static_cast<uint32_t>(body.size()), 4));
        append(file, body);
    }
    return file;
}

TEST(WriterFraming, MinimalFile) {
    const Output out = writewith([](TestWriter& w) {
        w.header(1, 0, 96);
        w.trackstart();
        w.trackend();
    });
    const Bytes expected{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00,
                         0x60, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(out.bytes, expected);
    EXPECT_TRUE(out.closedok);
}

TEST(WriterFraming, PendingTimeGoesToTheEndOfTrack) {
    const Output out = writewith([](TestWriter& w) {
        w.header(0, 0, 480);
        w.time(99);  // before the track: dropped
        w.trackstart();
        w.time(480);
        w.trackend();
    });
    EXPECT_EQ(out.bytes, smf(0, 1, 480, {{0x83, 0x60, 0xFF, 0x2F, 0x00}}));
}

TEST(WriterFraming, TrackStartClosesTheOpenTrackAndResetsStatus) {
    const Output out = writewith([](TestWriter& w) {
        w.header(1, 0, 96);
        w.trackstart();
        w.noteon(0, 60, 100);
        w.time(5);
        w.trackstart();
        w.noteon(0, 60, 0);
        w.trackend();
    });
    Bytes first{0x00, 0x90, 0x3C, 0x64, 0x05, 0xFF, 0x2F, 0x00};
    Bytes second{0x00, 0x90, 0x3C, 0x00};
    append(second, EOT);
    EXPECT_EQ(out.bytes, smf(1, 2, 96, {first, second}));
}

TEST(WriterFraming, EndOfTrackOnlyOnce) {
    const Output out = writewith([](TestWriter& w) {
        w.header(1, 0, 96);
        w.trackstart();
        w.endoftrack();
        w.endoftrack();
        w.clock();  // stands behind the end-of-track event, inside the chunk
        w.trackend();
        w.trackend();
    });
    Bytes body = EOT;
    append(body, {0x00, 0xF8});
    EXPECT_EQ(out.bytes, smf(1, 1, 96, {body}));
}

// However an end of track is handed to the writer, it takes the one path
// that writes it once per track.
TEST(WriterFraming, EveryEndOfTrackTakesTheEndOfTrackPath) {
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
            EXPECT_EQ(out.bytes, smf(1, 1, 96, {{0x03, 0xFF, 0x2F, 0x00}}));
            EXPECT_TRUE(out.errors.empty());
        }
    }
}

TEST(WriterFraming, NothingOutsideATrack) {
    const Output out = writewith([](TestWriter& w) {
        w.header(1, 7, 96);
        w.endoftrack();
        w.trackend();
    });
    EXPECT_EQ(out.bytes, smf(1, 7, 96, {}));
}

TEST(WriterFraming, HeaderRewrittenLater) {
    const Output out = writewith([](TestWriter& w) {
        w.header(1, 0, 96);
        w.trackstart();
        w.trackend();
        w.header(0, 0, 192);
        EXPECT_EQ(w.curpos(), 14);
        EXPECT_EQ(w.getunitsperbeat(), 192);
    });
    EXPECT_EQ(out.bytes, smf(0, 1, 192, {EOT}));
}

TEST(WriterFraming, DestructionClosesAnOpenTrack) {
    TempFile file("open");
    {
        MidiWrite w(file.path());
        w.header(1, 0, 96);
        w.trackstart();
        w.trackend();
        w.trackstart();
        w.program(1, 5);
        EXPECT_EQ(w.getntracks(), 2);
    }
    Bytes second{0x00, 0xC1, 0x05};
    append(second, EOT);
    EXPECT_EQ(readbytes(file.path()), smf(1, 2, 96, {EOT, second}));
}

TEST(WriterFraming, TrackOfSeveralKilobytes) {
    TempFile file("long");
    Bytes body;
    {
        TestWriter w(file.path());
        w.header(1, 0, 96);
        w.trackstart();
        for (int i = 0; i < 1500; ++i) {
            const int16_t note = static_cast<int16_t>(i % 128);
            w.time(10);
            w.noteon(0, note, 100);
            append(body, i == 0 ? Bytes{0x0A, 0x90, static_cast<uint8_t>(note), 0x64}
                                : Bytes{0x0A, static_cast<uint8_t>(note), 0x64});
        }
        append(body, EOT);
        w.trackend();
        // The length field had left the buffer: a new window starts at it.
        EXPECT_EQ(w.curpos(), 22);
        EXPECT_EQ(w.bufpos(), 4);
        EXPECT_EQ(w.buflen(), 4);
        EXPECT_TRUE(w.close());
    }
    EXPECT_GT(body.size(), 4000u);
    EXPECT_EQ(readbytes(file.path()), smf(1, 1, 96, {body}));
}

}  // namespace
