// -assign and -drop: the channel map itself, the copies it makes on byte
// fixtures, and every later step seeing the channels of the copy.
#include <gtest/gtest.h>

#include "channelmap.h"
#include "inprocess.h"
#include "run.h"
#include "song.h"

namespace {

using namespace smf;

TEST(AssignDrop, DropsComeBeforeAssignmentsAndTheLastAssignmentCounts) {
    ChannelMap map;
    EXPECT_TRUE(map.identity());
    map.assign(2, 2);
    EXPECT_TRUE(map.identity());
    map.assign(0, 1);
    map.assign(1, 0);
    EXPECT_FALSE(map.identity());
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 0);
    map.assign(3, 5);
    map.assign(3, 9);
    EXPECT_EQ(map[3], 9);
    map.drop(9);
    map.assign(9, 4);
    EXPECT_EQ(map[9], ChannelMap::DROPPED);
    EXPECT_EQ(map[3], 9);   // a channel assigned onto a dropped one stays
    // Channels 0, 1, 3 and 9 used: 1, 0 and 9; 9 is left out.
    EXPECT_EQ(map.mask(0x020B), 0x0203);
    EXPECT_EQ(map.mask(0x0200), 0);
}

TEST(AssignDrop, TheScanOfATrackBecomesThatOfItsCopy) {
    ChannelMap map;
    map.assign(0, 9);
    map.assign(1, 9);
    map.drop(2);
    TrackInfo record;
    record.channel_ = MULTICHANNEL;
    record.used_[0] = record.used_[1] = record.used_[2] = 1;
    record.program_[1] = 33;
    record.program_[2] = 5;
    record.volume_[0] = 100;
    record.volume_[1] = 90;
    map.apply(record);
    // Two channels joined and one left out: one channel remains.
    EXPECT_EQ(record.channel_, 9);
    for (int16_t c = 0; c < 16; ++c) EXPECT_EQ(record.used_[c], c == 9 ? 1 : 0) << c;
    EXPECT_EQ(record.program_[9], 33);
    EXPECT_EQ(record.program_[2], -1);
    // Of two channels joined, the lower one's first value is shown.
    EXPECT_EQ(record.volume_[9], 100);
    EXPECT_EQ(record.volume_[0], -1);

    TrackInfo dropped;
    dropped.channel_ = 2;
    dropped.used_[2] = 1;
    map.apply(dropped);
    EXPECT_EQ(dropped.channel_, NOCHANNEL);
}

// Runs karvel with the options on in.mid and compares the copy byte for
// byte; a copy whose channels change is no "safe copy".
void expectcopy(const ScratchDir& dir, std::initializer_list<std::string> options,
                const Bytes& expected) {
    std::vector<std::string> args(options);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    std::filesystem::remove(dir / "out.mid");
    std::string command = "\"$KARVEL\"";
    for (const std::string& a : args) {
        command += ' ';
        command += shellquote(a);
    }
    const Result r = runscript(dir, command + " in.mid out.mid </dev/null");
    EXPECT_EQ(r.code, 0) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, WRITTEN) << shown;
    EXPECT_EQ(readfile(dir / "out.mid"), expected) << shown;
}

const Bytes CONDUCTORTRACK = track(tempo(500000) + EOT);

TEST(AssignDrop, ChannelMessagesMoveOrGoWithTheirTimesKept) {
    ScratchDir dir;
    // Ticks 0, 0, 24, 48, 96, 96, 144, 192: a bass on channel 4, drums on 10
    // and a note on 1.
    const Bytes source{0x00, 0xC3, 0x21, 0x00, 0x93, 0x28, 0x64, 0x18, 0xE3, 0x00, 0x50,
                       0x18, 0x99, 0x24, 0x64, 0x30, 0x83, 0x28, 0x40, 0x00, 0x90, 0x3C,
                       0x64, 0x30, 0x89, 0x24, 0x40, 0x30, 0x80, 0x3C, 0x40};
    writefile(dir / "in.mid", header(1, 2, 96) + CONDUCTORTRACK + track(source + EOT));
    auto copy = [](const Bytes& events) { return header(1, 2, 96) + CONDUCTORTRACK + track(events); };
    const Bytes bassondrums{0x00, 0xC9, 0x21, 0x00, 0x99, 0x28, 0x64, 0x18, 0xE9, 0x00, 0x50,
                            0x18, 0x99, 0x24, 0x64, 0x30, 0x89, 0x28, 0x40, 0x00, 0x90, 0x3C,
                            0x64, 0x30, 0x89, 0x24, 0x40, 0x30, 0x80, 0x3C, 0x40};
    expectcopy(dir, {"-assign", "4=10"}, copy(bassondrums + EOT));
    // The prefixes of the option and several options of one kind.
    expectcopy(dir, {"-as", "4=10", "-ass", "3=5"}, copy(bassondrums + EOT));
    // Both ways at once: a swap.
    expectcopy(dir, {"-assign", "1=4", "4=1"},
               copy(Bytes{0x00, 0xC0, 0x21, 0x00, 0x90, 0x28, 0x64, 0x18, 0xE0, 0x00, 0x50,
                          0x18, 0x99, 0x24, 0x64, 0x30, 0x80, 0x28, 0x40, 0x00, 0x93, 0x3C,
                          0x64, 0x30, 0x89, 0x24, 0x40, 0x30, 0x83, 0x3C, 0x40} + EOT));
    // Of a channel named twice the last pair counts.
    expectcopy(dir, {"-assign", "4=1", "-assign", "4=2"},
               copy(Bytes{0x00, 0xC1, 0x21, 0x00, 0x91, 0x28, 0x64, 0x18, 0xE1, 0x00, 0x50,
                          0x18, 0x99, 0x24, 0x64, 0x30, 0x81, 0x28, 0x40, 0x00, 0x90, 0x3C,
                          0x64, 0x30, 0x89, 0x24, 0x40, 0x30, 0x80, 0x3C, 0x40} + EOT));
    // The time of what is left out goes to the next event kept.
    const Bytes nobass{0x30, 0x99, 0x24, 0x64, 0x30, 0x90, 0x3C, 0x64,
                       0x30, 0x89, 0x24, 0x40, 0x30, 0x80, 0x3C, 0x40};
    expectcopy(dir, {"-drop", "4"}, copy(nobass + EOT));
    expectcopy(dir, {"-dr", "4", "4"}, copy(nobass + EOT));
    // Dropped before assigned, whatever the order of the options.
    expectcopy(dir, {"-drop", "4", "-assign", "4=1"}, copy(nobass + EOT));
    const Bytes bassreplacesdrums{0x00, 0xC9, 0x21, 0x00, 0x99, 0x28, 0x64, 0x18, 0xE9,
                                  0x00, 0x50, 0x48, 0x89, 0x28, 0x40, 0x00, 0x90, 0x3C,
                                  0x64, 0x60, 0x80, 0x3C, 0x40};
    expectcopy(dir, {"-drop", "10", "-assign", "4=10"}, copy(bassreplacesdrums + EOT));
    expectcopy(dir, {"-assign", "4=10", "-drop", "10"}, copy(bassreplacesdrums + EOT));
    // Every channel event gone: the track stays, its end where it was.
    expectcopy(dir, {"-drop", "1", "4", "10"}, copy(Bytes{0x81, 0x40, 0xFF, 0x2F, 0x00}));
    // A channel's other channel: nothing else moves.
    expectcopy(dir, {"-drop", "16"}, copy(source + EOT));
}

TEST(AssignDrop, AChannelPrefixFollowsItsChannel) {
    ScratchDir dir;
    auto events = [](uint8_t prefix, uint8_t channel) {
        return Bytes{0x00, 0xFF, 0x20, 0x01, prefix, 0x00, 0xFF, 0x04, 0x03, 'B', 'a', 's',
                     0x00, uint8_t(0x90 | channel), 0x28, 0x64, 0x60, uint8_t(0x80 | channel),
                     0x28, 0x40} + EOT;
    };
    writefile(dir / "in.mid", header(1, 2, 96) + CONDUCTORTRACK + track(events(3, 3)));
    expectcopy(dir, {"-assign", "4=10"}, header(1, 2, 96) + CONDUCTORTRACK + track(events(9, 9)));
    expectcopy(dir, {"-drop", "4"},
               header(1, 2, 96) + CONDUCTORTRACK +
                   track(Bytes{0x00, 0xFF, 0x04, 0x03, 'B', 'a', 's', 0x60, 0xFF, 0x2F, 0x00}));
    // A prefix that names no channel stays as it is.
    writefile(dir / "in.mid", header(1, 2, 96) + CONDUCTORTRACK + track(events(0x10, 3)));
    expectcopy(dir, {"-assign", "4=10"},
               header(1, 2, 96) + CONDUCTORTRACK + track(events(0x10, 9)));
}

TEST(AssignDrop, AMapThatMovesNothingMakesThePlainCopy) {
    ScratchDir dir;
    writefile(dir / "in.mid", channelsong(samechannels()));
    const Result plain = runkarvel(dir, {"in.mid", "plain.mid"});
    ASSERT_EQ(plain.code, 0);
    for (const char* options : {"-assign 3=3", "-assign 7=7 1=1", "-assign 2=5 2=2"}) {
        const Result r = runscript(dir, std::string("\"$KARVEL\" ") + options + " in.mid out.mid");
        EXPECT_EQ(r.code, 0) << options;
        EXPECT_EQ(r.err, SORTED + WRITTEN) << options;
        EXPECT_EQ(readfile(dir / "out.mid"), readfile(dir / "plain.mid")) << options;
    }
}


// Every later step sees the result of the map: the copy with the map is the
// copy, without it, of the song built on the new channels. The same holds
// with delta times of three bytes, which the reader takes one event at a
// time.
TEST(AssignDrop, EveryLaterStepSeesTheChannelsOfTheCopy) {
    ScratchDir dir;
    for (uint32_t scale : {1u, 200u}) {
        writefile(dir / "in.mid", channelsong(samechannels(), scale));
        for (const MapCase& map : MAPS) {
            writefile(dir / "mapped.mid", channelsong(map.to, scale));
            for (const std::vector<std::string>& steps : STEPS) {
                const std::string shown = words(map.options) + words(steps);
                const Result r = runscript(dir, "\"$KARVEL\" " + shown + "in.mid out.mid");
                const std::string stepwords = words(steps);
                const Result e =
                    runscript(dir, "\"$KARVEL\" " + stepwords + "mapped.mid expected.mid");
                EXPECT_EQ(r.code, 0) << shown << r.err;
                EXPECT_EQ(e.code, 0) << shown << e.err;
                EXPECT_EQ(r.out, "") << shown;
                // The same notices; a copy whose channels change is no safe copy.
                std::string notices = e.err;
                for (const std::string& text : {sortednotice("mapped.mid")}) {
                    const size_t at = notices.find(text);
                    if (at != std::string::npos) notices.erase(at, text.size());
                }
                for (size_t at; (at = notices.find("mapped.mid")) != std::string::npos;)
                    notices.replace(at, 10, "in.mid");
                for (size_t at; (at = notices.find("expected.mid")) != std::string::npos;)
                    notices.replace(at, 12, "out.mid");
                EXPECT_EQ(r.err, notices) << shown;
                EXPECT_EQ(readfile(dir / "out.mid"), readfile(dir / "expected.mid"))
                    << shown << " scale " << scale;
            }
        }
    }
}

// The same, made in process on the reader's fast path and on its general
// one: the map is the router's on both.
TEST(AssignDrop, BothPathsOfTheReaderPutTheMessagesOnTheChannelsOfTheCopy) {
    ScratchDir dir;
    const std::string in = (dir / "in.mid").string(), out = (dir / "out.mid").string();
    const std::string mapped = (dir / "mapped.mid").string();
    const std::string expected = (dir / "expected.mid").string();
    for (uint32_t scale : {1u, 200u}) {
        writefile(in, channelsong(samechannels(), scale));
        for (const MapCase& map : MAPS) {
            writefile(mapped, channelsong(map.to, scale));
            for (int step = 0; step < 3; ++step) {
                Options plain;
                plain.split = step == 1;
                plain.flatten = step == 2;
                Options options = plain;
                for (int16_t c = 0; c < 16; ++c) {
                    if (map.to[c] < 0) options.channels.drop(c);
                    else options.channels.assign(c, static_cast<int16_t>(map.to[c]));
                }
                for (bool fast : {true, false}) {
                    writecopyof(in, out, options, fast);
                    writecopyof(mapped, expected, plain, fast);
                    EXPECT_EQ(readfile(out), readfile(expected))
                        << words(map.options) << "step " << step << (fast ? " fast" : " general")
                        << " scale " << scale;
                }
            }
        }
    }
}

TEST(AssignDrop, SplitTracksAreNamedAfterTheirNewChannels) {
    ScratchDir dir;
    writefile(dir / "in.mid", channelsong(samechannels()));
    // The README's example: the keys' channel 5 becomes the drums.
    ASSERT_EQ(runkarvel(dir, {"-assign", "5=10", "-split", "-channel", "in.mid", "out.mid"}).code, 0);
    EXPECT_EQ(runkarvel(dir, {"-track", "out.mid"}).out,
              "Track 1 [NOCHANNEL]: \"Song\" \n"
              "Track 2 [1]: \"Acoustic Grand Piano (ch 1)\" (Piano)\n"
              "Track 3 [2]: \"Pad 1 (new age) (ch 2)\" (Fantasia)\n"
              "Track 4 [4]: \"Bass\" (DeepBass)\n"
              "Track 5 [10]: \"Drums\" (Drums)\n"
              "Track 6 [NOCHANNEL]: \"Keys\" \n"
              "Track 7 [10]: \"Drums (ch 10)\" (Drums)\n"
              "Track 8 [NOCHANNEL]: \"\" \n");
    // Swapped, each program goes with its channel; the parts come in the
    // order of their new channels.
    ASSERT_EQ(runkarvel(dir, {"-assign", "1=2", "2=1", "-split", "-keep", "5", "6",
                              "in.mid", "out.mid"}).code, 0);
    EXPECT_EQ(runkarvel(dir, {"-track", "out.mid"}).out,
              "Track 1 [NOCHANNEL]: \"Song\" \n"
              "Track 2 [1]: \"Pad 1 (new age) (ch 1)\" (Fantasia)\n"
              "Track 3 [2]: \"Acoustic Grand Piano (ch 2)\" (Piano)\n");
}

TEST(AssignDrop, ATrackLeftWithoutChannelEventsIsEmptyForMoveempty) {
    ScratchDir dir;
    writefile(dir / "in.mid", channelsong(samechannels()));
    ASSERT_EQ(runkarvel(dir, {"-drop", "4", "-moveempty", "in.mid", "out.mid"}).code, 0);
    EXPECT_EQ(runkarvel(dir, {"-track", "out.mid"}).out,
              "Track 1 [NOCHANNEL]: \"Song\" \n"
              "Track 2 [10]: \"Drums\" (Drums)\n"
              "Track 3: MULTICHANNEL\n"
              " [1]: (Piano)\n"
              " [2]: (Fantasia)\n"
              " [5]: (default:Piano)\n"
              "Track 4 [NOCHANNEL]: \"Bass\" \n"
              "Track 5 [NOCHANNEL]: \"\" \n");
    // Left in place without -moveempty.
    ASSERT_EQ(runkarvel(dir, {"-drop", "4", "in.mid", "out.mid"}).code, 0);
    EXPECT_EQ(runkarvel(dir, {"-track", "out.mid"}).out,
              "Track 1 [NOCHANNEL]: \"Song\" \n"
              "Track 2 [NOCHANNEL]: \"Bass\" \n"
              "Track 3 [10]: \"Drums\" (Drums)\n"
              "Track 4: MULTICHANNEL\n"
              " [1]: (Piano)\n"
              " [2]: (Fantasia)\n"
              " [5]: (default:Piano)\n"
              "Track 5 [NOCHANNEL]: \"\" \n");
}

}  // namespace
