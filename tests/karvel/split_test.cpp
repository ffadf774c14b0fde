// -split through the built executable, alone and with -flatten, -remove
// and -keep, on byte fixtures; and the refusals of both new structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "inprocess.h"
#include "split.h"
#include "run.h"
#include "structures.h"
#include "support/recorder.h"

namespace {

using namespace smf;

// What -split makes of it: the other events in place of the track, then
// one named track per channel, each ending where the source track ends.
const Bytes OTHERS = track(name("Song") + tempo(500000) +
                           Bytes{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                                 0x18, 0xFF, 0x06, 0x03, 'm', 'i', 'd', 0x4D, 0xFF, 0x2F, 0x00});
const Bytes CHANNEL1 = track(name("Acoustic Grand Piano (ch 1)") +
                             Bytes{0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C,
                                   0x40, 0x35, 0xFF, 0x2F, 0x00});
const Bytes CHANNEL3 = track(name("Song (ch 3)") + Bytes{0x10, 0x92, 0x30, 0x40, 0x20, 0x82, 0x30,
                                                         0x40, 0x35, 0xFF, 0x2F, 0x00});
const Bytes CHANNEL10 = track(name("Drums (ch 10)") +
                              Bytes{0x00, 0xC9, 0x00, 0x10, 0x99, 0x24, 0x64, 0x25, 0x89, 0x24,
                                    0x40, 0x30, 0xFF, 0x2F, 0x00});

TEST(Split, AFormat0FileBecomesFormat1WithOneTrackPerChannel) {
    ScratchDir dir;
    writefile(dir / "in.mid", formatzero());
    expectcopies(dir, {
        {{"-split"}, header(1, 4, 96) + OTHERS + CHANNEL1 + CHANNEL3 + CHANNEL10},
        // The README's example: split and sorted by channel in one command.
        {{"-split", "-channel", "-moveempty"},
         header(1, 4, 96) + OTHERS + CHANNEL1 + CHANNEL3 + CHANNEL10},
        // Numbers count in the split result; parts wait for their place.
        {{"-split", "-order", "4", "2"},
         header(1, 4, 96) + OTHERS + CHANNEL10 + CHANNEL1 + CHANNEL3},
        {{"-split", "-remove", "3"}, header(1, 3, 96) + OTHERS + CHANNEL1 + CHANNEL10},
        {{"-split", "-keep", "4"}, header(1, 2, 96) + OTHERS + CHANNEL10},
    });
}

TEST(Split, TracksWithOneChannelOrNoneStayAsTheyAre) {
    ScratchDir dir;
    const Bytes conductor = track(tempo(500000) + EOT);
    const Bytes piano = track(name("Piano") + program(0, 0) + note(0, 60) + EOT);
    const Bytes keys = track(name("Keys") + note(3, 60) + note(4, 62) + EOT);
    writefile(dir / "in.mid", header(1, 3, 96) + conductor + piano + keys);
    const Bytes keysothers = track(name("Keys") + Bytes{0x81, 0x40, 0xFF, 0x2F, 0x00});
    const Bytes keys4 = track(name("Keys (ch 4)") + note(3, 60) + Bytes{0x60, 0xFF, 0x2F, 0x00});
    const Bytes keys5 = track(name("Keys (ch 5)") + Bytes{0x60, 0x94, 0x3E, 0x64, 0x60, 0x84, 0x3E,
                                                          0x40, 0x00, 0xFF, 0x2F, 0x00});
    expectcopies(dir, {
        {{"-split"}, header(1, 5, 96) + conductor + piano + keysothers + keys4 + keys5},
        // The first part of a divided track need not be its other events.
        {{"-split", "-order", "5", "4"},
         header(1, 5, 96) + conductor + keys5 + keys4 + piano + keysothers},
    });
    writefile(dir / "in.mid", header(1, 2, 96) + conductor + piano);
    expectcopies(dir, {{{"-split"}, header(1, 2, 96) + conductor + piano,
                        "No track of in.mid uses more than one channel: nothing to split.\n" +
                        SORTED + WRITTEN}});
}

TEST(Split, EveryChannelCountsWhereverAndHoweverItIsUsed) {
    ScratchDir dir;
    // The first 1024 bytes show channel 1 only; channel 6 is used by a
    // pitch bend alone, channel 7 by channel pressure alone. The listing
    // and the split both see all three.
    Bytes events = name("Late") + note(0, 60) + text(1, std::string(120, 'x'));
    for (int i = 0; i < 8; ++i) events = events + text(1, std::string(120, 'y'));
    events = events + Bytes{0x00, 0xE5, 0x00, 0x50, 0x00, 0xD6, 0x30} + EOT;
    writefile(dir / "in.mid", header(0, 1, 96) + track(events));
    const Result before = runkarvel(dir, {"-track", "in.mid"});
    EXPECT_EQ(before.out,
              "Track 1: MULTICHANNEL\n [1]: (default:Piano)\n [6]: (default:Piano)\n"
              " [7]: (default:Piano)\n");
    ASSERT_EQ(runkarvel(dir, {"-split", "in.mid", "out.mid"}).code, 0);
    const Result after = runkarvel(dir, {"-track", "out.mid"});
    EXPECT_EQ(after.out,
              "Track 1 [NOCHANNEL]: \"Late\" \n"
              "Track 2 [1]: \"Late (ch 1)\" (default:Piano)\n"
              "Track 3 [6]: \"Late (ch 6)\" (default:Piano)\n"
              "Track 4 [7]: \"Late (ch 7)\" (default:Piano)\n");
}

TEST(Split, APartThatWouldNeedTooLongAPauseFailsTheCopy) {
    ScratchDir dir;
    // Each channel plays at 0 and not again before the largest delta time
    // a file can hold (2^28 - 1) has passed, which only the text bridges.
    const Bytes events{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F,
                       0xFF, 0x01, 0x00, 0x10, 0x81, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    writefile(dir / "in.mid", header(0, 1, 96) + track(events));
    const Result r = runkarvel(dir, {"-split", "in.mid", "out.mid"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("midi write error: delta time 268435471 too large for a midi file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("temporary"), std::string::npos) << r.err;
    EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"});
    // Merged, no pause is longer than the source's own.
    EXPECT_EQ(runkarvel(dir, {"-flatten", "in.mid", "out.mid"}).code, 0);
}

// A part kept aside goes to the copy as the bytes its writer made, not
// read again: what the source's readers say of its events (a long pause, a
// data byte above 127) is said once by each of them, and what a writer says
// once by the writer of each track, as of a part written in place.
TEST(Split, APartKeptAsideIsNotReadAgain) {
    const std::string found = "warning: Unrealistic large pause found\n";
    const std::string written = "midi write warning: generating unrealistic large pause\n";
    const std::string invalid = "warning: invalid data byte used in a channel message\n";
    const Bytes pause{0x88, 0x80, 0x80, 0x00};   // 2^24 ticks
    const struct {
        const char* what;
        Bytes events;
        Bytes expected;
        std::string err;
    } cases[] = {
        {"a long pause",
         Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + pause +
             Bytes{0x91, 0x3C, 0x40, 0x10, 0x81, 0x3C, 0x40} + EOT,
         track(Bytes{0x88, 0x80, 0x80, 0x20, 0xFF, 0x2F, 0x00}) +
             track(name("Channel 1") + Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40,
                                             0x88, 0x80, 0x80, 0x10, 0xFF, 0x2F, 0x00}) +
             track(name("Channel 2") + Bytes{0x88, 0x80, 0x80, 0x10, 0x91, 0x3C, 0x40, 0x10,
                                             0x81, 0x3C, 0x40} + EOT),
         found + found + written + written + written},
        {"a data byte above 127",
         Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x82, 0x64, 0x10, 0x80, 0x3C, 0x40, 0x10,
               0x81, 0x3C, 0x40} + EOT,
         track(Bytes{0x20, 0xFF, 0x2F, 0x00}) +
             track(name("Channel 1") + Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40,
                                             0x10, 0xFF, 0x2F, 0x00}) +
             track(name("Channel 2") + Bytes{0x00, 0x91, 0x82, 0x64, 0x20, 0x81, 0x3C, 0x40} +
                   EOT),
         invalid + invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        writefile(dir / "in.mid", header(0, 1, 96) + track(c.events));
        expectcopies(dir, {{{"-split"}, header(1, 3, 96) + c.expected, c.err + WRITTEN}});
    }
}

TEST(Split, NewTracksAreNamedAfterTheirInstrument) {
    TrackInfo record;
    EXPECT_EQ(channeltrackname(&record, 2), "Channel 3");
    EXPECT_EQ(channeltrackname(nullptr, 2), "Channel 3");
    EXPECT_EQ(channeltrackname(&record, 9), "Drums (ch 10)");
    record.setname("Tune", -1);
    EXPECT_EQ(channeltrackname(&record, 2), "Tune (ch 3)");
    // The standard General MIDI names, not the listing's short ones.
    record.program_[2] = 33;
    EXPECT_EQ(channeltrackname(&record, 2), "Electric Bass (finger) (ch 3)");
    record.program_[5] = 48;
    EXPECT_EQ(channeltrackname(&record, 5), "String Ensemble 1 (ch 6)");
    record.program_[3] = 70;
    EXPECT_EQ(channeltrackname(&record, 3), "Bassoon (ch 4)");
    record.program_[4] = 126;
    EXPECT_EQ(channeltrackname(&record, 4), "Applause (ch 5)");
    record.program_[6] = 200;   // a data byte above 127, kept as it stood
    EXPECT_EQ(channeltrackname(&record, 6), "200 (ch 7)");
    record.program_[9] = 25;
    EXPECT_EQ(channeltrackname(&record, 9), "Drums (ch 10)");
}

TEST(Split, TheTrackLimitCountsTheSplitResult) {
    ScratchDir dir;
    for (int channels : {2, 3}) {
        // 147 tracks, the last using the given number of channels.
        Bytes source = header(1, 147, 96);
        for (int i = 0; i < 146; ++i) source = source + track(note(uint8_t(i % 16), 60) + EOT);
        Bytes last;
        for (int c = 0; c < channels; ++c) last = last + note(uint8_t(c), 60);
        writefile(dir / "in.mid", source + track(last + EOT));
        std::filesystem::remove(dir / "out.mid");
        const Result r = runkarvel(dir, {"-split", "in.mid", "out.mid"});
        if (channels == 2) {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, WRITTEN);
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "Too many tracks after splitting (150, at most 149). Cannot sort\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
    }
}

// Three tracks whose events meet at ticks 0 and 96; the second track ends
// last, at 112.
TEST(Split, LeaveTracksOutButNeverTheFirst) {
    ScratchDir dir;
    std::vector<Bytes> t;
    for (uint8_t c = 0; c < 5; ++c) {
        std::string n = "T";
        n += std::to_string(c + 1);
        t.push_back(track(name(n) + note(c, 60) + EOT));
    }
    writefile(dir / "in.mid", header(1, 5, 96) + t[0] + t[1] + t[2] + t[3] + t[4]);
    expectcopies(dir, {
        {{"-remove", "2", "4"}, header(1, 3, 96) + t[0] + t[2] + t[4]},
        {{"-remove", "1", "5"}, header(1, 4, 96) + t[0] + t[1] + t[2] + t[3],
         "track 1 cannot be removed!\n" + WRITTEN},
        {{"-keep", "4", "2"}, header(1, 3, 96) + t[0] + t[1] + t[3]},
        {{"-keep", "3", "4", "-remove", "3"}, header(1, 2, 96) + t[0] + t[3]},
        // Order numbers name the tracks as the source has them.
        {{"-keep", "3", "5", "-order", "5"}, header(1, 3, 96) + t[0] + t[4] + t[2]},
        {{"-keep", "5"}, header(1, 2, 96) + t[0] + t[4]},
    });
}

TEST(Split, Format2FilesAreNeitherSplitNorFlattened) {
    ScratchDir dir;
    writefile(dir / "in.mid", header(2, 2, 96) + track(note(0, 60) + note(1, 60) + EOT) +
                                  track(note(2, 60) + EOT));
    for (const char* option : {"-split", "-flatten"}) {
        const Result r = runkarvel(dir, {option, "in.mid", "out.mid"});
        EXPECT_EQ(r.code, 1) << option;
        EXPECT_EQ(r.err, std::string("cannot ") + (option + 1) +
                             " in.mid: its tracks are independent patterns (format 2)\n")
            << option;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid")) << option;
    }
    // Leaving patterns out is fine.
    expectcopies(dir, {{{"-remove", "2"}, header(2, 1, 96) + track(note(0, 60) + note(1, 60) + EOT)}});
}

TEST(Split, ADamagedSourceWritesNothing) {
    ScratchDir dir;
    // Track 3 uses two channels, then holds a status byte of no event.
    const Bytes damaged = track(note(0, 60) + note(1, 60) + Bytes{0x00, 0xF4} + EOT);
    writefile(dir / "in.mid", header(1, 3, 96) + track(EOT) + track(note(2, 60) + EOT) + damaged);
    const std::string error = "unexpected command byte F4";
    struct Case {
        std::initializer_list<std::string> args;
    };
    for (const Case& c : {Case{{"-split", "in.mid", "out.mid"}},
                          Case{{"-split", "-order", "4", "in.mid", "out.mid"}},
                          Case{{"-flatten", "in.mid", "out.mid"}},
                          Case{{"-split", "-keep", "5", "-flatten", "in.mid", "out.mid"}}}) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const Result r = runkarvel(dir, c.args);
        EXPECT_EQ(r.code, 1) << shown;
        EXPECT_EQ(r.out, "error: " + error + "\n// error: " + error + "\n") << shown;
        EXPECT_EQ(filenames(dir.path()), std::vector<std::string>{"in.mid"}) << shown;
    }
    // Without the damaged track the copy is made.
    expectcopies(dir, {{{"-remove", "3", "-flatten"},
                        header(0, 1, 96) + track(note(2, 60) + EOT),
                        "the damaged track of in.mid was left out of the copy\n" + WRITTEN}});
}

TEST(Split, AWriteThatFailsFailsTheRun) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    ScratchDir dir;
    writefile(dir / "in.mid", formatzero());
    for (const char* option : {"-split", "-flatten"}) {
        const Result r = runkarvel(dir, {option, "in.mid", "/dev/full"});
        EXPECT_EQ(r.code, 1) << option;
        EXPECT_EQ(r.err, "could not write /dev/full: no space left on device\n") << option;
    }
}

// Per channel, its messages with their absolute times, in file order of
// each track; "other" holds every other event.
std::map<std::string, Lines> eventsbychannel(const std::filesystem::path& path) {
    Recorder r(path.string().c_str());
    r.setflags(MidiRead::GENERICCONTROL | MidiRead::GENERICSYSEX);
    r.run();
    std::map<std::string, Lines> out;
    uint64_t tick = 0;
    for (const std::string& call : r.calls) {
        const std::string op = call.substr(0, call.find('('));
        if (op == "trackstart") tick = 0;
        if (op == "time") tick += std::stoull(call.substr(5));
        if (op == "header" || op == "trackstart" || op == "trackend" || op == "time" ||
            op == "endoftrack" || op == "finished" || op == "percent")
            continue;
        static const std::string CHANNELOPS[] = {"noteon", "noteoff", "program", "control",
                                                 "pitchbend", "polyaftertouch", "aftertouch"};
        const bool channelop = std::find(std::begin(CHANNELOPS), std::end(CHANNELOPS), op) !=
                               std::end(CHANNELOPS);
        const std::string key = channelop ? call.substr(op.size() + 1, call.find(',') - op.size() - 1)
                                          : "other";
        out[key].push_back(std::to_string(tick) + " " + call);
    }
    return out;
}

TEST(Split, SplitThenFlattenGivesBackEveryChannelInTime) {
    ScratchDir dir;
    // Four channels interleaved with running status, controllers, pitch
    // bends and pressure, events of several channels at one time.
    Bytes events = name("Mix") + tempo(500000);
    for (int i = 0; i < 200; ++i) {
        const uint8_t c = uint8_t((i * 5) % 4 == 3 ? 9 : (i * 5) % 4);
        events = events + Bytes{uint8_t(i % 3 == 0 ? 0 : 7), uint8_t(0x90 | c), uint8_t(40 + i % 40),
                                uint8_t(1 + i % 100)};
        if (i % 17 == 0) events = events + Bytes{0x00, uint8_t(0xB0 | c), 0x07, uint8_t(i % 128)};
        if (i % 23 == 0) events = events + Bytes{0x03, uint8_t(0xE0 | c), 0x00, uint8_t(i % 128)};
        if (i % 29 == 0) events = events + Bytes{0x00, uint8_t(0xD0 | c), 0x20};
        if (i % 31 == 0) events = events + text(6, std::to_string(i));
    }
    writefile(dir / "in.mid", header(0, 1, 120) + track(events + Bytes{0x40, 0xFF, 0x2F, 0x00}));
    ASSERT_EQ(runkarvel(dir, {"-split", "in.mid", "split.mid"}).code, 0);
    ASSERT_EQ(runkarvel(dir, {"-flatten", "split.mid", "flat.mid"}).code, 0);

    std::map<std::string, Lines> source = eventsbychannel(dir / "in.mid");
    std::map<std::string, Lines> split = eventsbychannel(dir / "split.mid");
    std::map<std::string, Lines> flat = eventsbychannel(dir / "flat.mid");
    ASSERT_EQ(source.size(), 5u);  // four channels and the other events
    for (const auto& [key, lines] : source) {
        if (key == "other") continue;
        EXPECT_EQ(split[key], lines) << "channel " << key;
        EXPECT_EQ(flat[key], lines) << "channel " << key;
    }
    // The other events come back with the new tracks' names beside them.
    Lines others = flat["other"];
    std::erase_if(others, [](const std::string& l) { return l.find("(ch ") != std::string::npos; });
    EXPECT_EQ(others, source["other"]);
}

// The reader's fast path writes runs of plain events to the writers of
// their channels' parts, each with the time since that writer's last
// event; the general path writes them one by one. Both write the same
// bytes, and the parts hold each channel's messages at their times: with
// running status and releases as note-ons of velocity 0 on each part's
// own, times that are longer in a part than in the source (also beyond
// two delta bytes), runs broken by other events, parts larger than the
// writer's buffer, and channels moved or dropped.
TEST(Split, BothPathsOfTheReaderWriteTheSameParts) {
    ScratchDir dir;
    Bytes events = name("Run") + tempo(500000);
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 6000; ++i) {
        // Channel 4 plays rarely: its part's times grow past 2^14.
        const uint8_t c = uint8_t(i % 400 == 0 ? 4 : next(3) == 0 ? 9 : next(3));
        const uint32_t kind = next(20);
        const uint32_t delta = kind == 0 ? 0x3FF0 + next(40) : next(4) == 0 ? 0 : next(300);
        const Bytes time = varlen(delta);
        const uint8_t key = uint8_t(30 + next(60));
        Bytes e;
        if (kind < 8) e = Bytes{uint8_t(0x90 | c), key, uint8_t(1 + next(127))};
        else if (kind < 12) e = Bytes{uint8_t(0x90 | c), key, 0x00};
        else if (kind < 15) e = Bytes{uint8_t(0x80 | c), key, uint8_t(next(128))};
        else if (kind < 18) e = Bytes{uint8_t(0xB0 | c), uint8_t(next(120)), uint8_t(next(128))};
        else if (kind < 19) e = Bytes{uint8_t(0xE0 | c), 0x00, uint8_t(next(128))};
        else {
            const Bytes t = text(1, std::to_string(i));
            e = Bytes(t.begin() + 1, t.end());   // without its delta time
        }
        events = events + time + e;
    }
    writefile(dir / "in.mid", header(0, 1, 96) + track(events + Bytes{0x10, 0xFF, 0x2F, 0x00}));
    const std::map<std::string, Lines> source = eventsbychannel(dir / "in.mid");
    Options plain;
    plain.split = true;
    Options moved = plain;
    moved.channels.assign(1, 5);
    moved.channels.drop(9);
    for (bool mapped : {false, true}) {
        const Options& options = mapped ? moved : plain;
        for (bool fast : {true, false})
            writecopyof((dir / "in.mid").string(),
                        (dir / (fast ? "fast.mid" : "general.mid")).string(), options, fast);
        EXPECT_EQ(readfile(dir / "fast.mid"), readfile(dir / "general.mid")) << mapped;
        if (mapped) continue;
        std::map<std::string, Lines> split = eventsbychannel(dir / "fast.mid");
        for (const auto& [key, lines] : source)
            if (key != "other") {
                EXPECT_EQ(split[key], lines) << "channel " << key;
            }
    }
}

}  // namespace
