// The track channel scan.
#include <gtest/gtest.h>

#include "support/recorder.h"

using smf::Bytes;
using smf::cat;

namespace {

Bytes note(uint8_t channel, uint8_t key = 0x3C) { return {0x00, uint8_t(0x90 | channel), key, 0x40}; }

// n notes on the channel, 4 bytes each.
Bytes notes(uint8_t channel, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out = cat({out, note(channel)});
    return out;
}

// Small text events filling at least n bytes.
Bytes texts(size_t n) {
    Bytes out;
    while (out.size() < n) out = cat({out, smf::meta(0x01, smf::fill(20, 'a'))});
    return out;
}

}  // namespace

TEST(ChannelScan, FindsTheTracksChannel) {
    struct Case {
        const char* name;
        Bytes events;
        int16_t channel;
    };
    const Case cases[] = {
        {"program then notes", cat({{0x00, 0xC3, 0x05}, notes(3, 3)}), 3},
        {"only meta events", cat({smf::meta(0x03, {'x'}), smf::meta(0x51, {7, 0xA1, 0x20}), smf::EOT}),
         NOCHANNEL},
        {"empty", {}, NOCHANNEL},
        {"two channels", cat({note(0), note(9)}), MULTICHANNEL},
        {"running status", {0x00, 0x92, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x05}, 2},
        {"system messages between", cat({{0x00, 0xF2, 1, 2, 0x00, 0xF3, 1, 0x00, 0xF6, 0x00, 0xF8},
                                         {0x00, 0xF0, 0x01, 0xF7}, note(4)}),
         4},
        {"second channel beyond the first 1024 bytes", cat({notes(0, 256), note(9)}), 0},
        {"second channel just inside the first 1024 bytes", cat({notes(0, 255), note(9)}), MULTICHANNEL},
        {"first channel message far behind small meta events", cat({texts(5000), note(7), note(8)}), 7},
        {"behind a large meta event", cat({smf::meta(0x01, smf::fill(1500, 'b')), note(5)}), 5},
        {"behind a large sysex dump",
         cat({{0x00, 0xF0}, smf::varlen(3000), smf::fill(2999, 0x11), {0xF7}, note(6)}), 6},
        {"data byte without status", {0x00, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40}, NOCHANNEL},
        {"undefined status", cat({{0x00, 0xF4}, note(1)}), NOCHANNEL},
        {"sysex without F7", cat({{0x00, 0xF0, 0x05, 0x01, 0x02}, note(1)}), NOCHANNEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r(c.events);
        EXPECT_EQ(r.scanchannel(uint32_t(c.events.size())), c.channel);
        EXPECT_EQ(r.curpos_, 0);
        EXPECT_TRUE(r.calls.empty()) << ::testing::PrintToString(r.calls);
    }
}

TEST(ChannelScan, TrackstartReceivesTheChannel) {
    Recorder r(smf::file({cat({{0x00, 0xC3, 0x05}, notes(3, 2)}), texts(100), cat({note(1), note(2)})}));
    ASSERT_EQ(r.run(), 1);
    Lines starts;
    for (const std::string& line : r.calls)
        if (line.rfind("trackstart", 0) == 0) starts.push_back(line);
    EXPECT_EQ(starts, (Lines{"trackstart(1,11,3)", "trackstart(2,120,-1)", "trackstart(3,8,-2)"}));
    // After the scan the events are reported from the first one on.
    EXPECT_EQ(r.calls[3], "time(0)");
    EXPECT_EQ(r.calls[4], "program(3,5)");
}

TEST(ChannelScan, DoesNotDependOnTheWindow) {
    // The track's events begin exactly where the window ends.
    Bytes bytes = cat({smf::fill(1024, 0xAA), notes(4, 3)});
    Recorder r(bytes);
    r.seek(0);
    ASSERT_NE(r.consume(1024), nullptr);
    ASSERT_EQ(r.bufavail(), 0);
    EXPECT_EQ(r.scanchannel(12), 4);
    EXPECT_EQ(r.curpos_, 1024);
    EXPECT_EQ(r.readbyte(), 0x00);
    EXPECT_EQ(r.readbyte(), 0x94);
}

TEST(ChannelScan, StopsAtTheChunkEnd) {
    // The note behind the chunk does not belong to the track.
    Bytes bytes = cat({texts(2000), note(3)});
    Recorder r(bytes);
    EXPECT_EQ(r.scanchannel(uint32_t(bytes.size() - 4)), NOCHANNEL);
    EXPECT_EQ(r.curpos_, 0);

    // Nor does a message that begins inside the chunk and ends behind it.
    const Bytes behind = note(4);
    for (const Bytes& inside : {Bytes{0x00, 0xC3}, Bytes{0x00, 0x93, 0x3C}, Bytes{0x00, 0xF2, 0x01},
                                Bytes{0x00, 0xFF, 0x01, 0x05, 'a'}}) {
        SCOPED_TRACE(::testing::PrintToString(inside));
        Recorder cut(cat({inside, behind, behind}));
        EXPECT_EQ(cut.scanchannel(uint32_t(inside.size())), NOCHANNEL);
        EXPECT_EQ(cut.curpos_, 0);
    }
}

TEST(ChannelScan, ChunkLongerThanTheFile) {
    // A message cut short by the end of the data is none of the track's;
    // the scan leaves the cut to the track's own parse, which reports it.
    Bytes events = cat({texts(1500), {0x00, 0x90, 0x3C}});
    Recorder r(events);
    EXPECT_EQ(r.scanchannel(0xFFFFFFFF), NOCHANNEL);
    EXPECT_EQ(r.curpos_, 0);
    EXPECT_FALSE(r.eof_);
    EXPECT_TRUE(r.calls.empty());

    Recorder onlymeta(texts(1500));
    EXPECT_EQ(onlymeta.scanchannel(0xFFFFFFFF), NOCHANNEL);
    EXPECT_TRUE(onlymeta.calls.empty());
}

TEST(ChannelScan, HugeMetaLengthsDoNotMoveBackwards) {
    // A length near 2^28 steps beyond the file.
    Bytes events = cat({{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}, note(1)});
    Recorder r(events);
    EXPECT_EQ(r.scanchannel(0x7FFFFFFF), NOCHANNEL);
    EXPECT_EQ(r.curpos_, 0);
}
