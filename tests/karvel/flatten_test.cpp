// -flatten: the tracks merged into one, through the built executable on
// byte fixtures, and in the order of every merge of the project
// (support/merges.h) on the fast path and on the general one.
#include <gtest/gtest.h>

#include <string>

#include "inprocess.h"
#include "run.h"
#include "structures.h"
#include "support/files.h"
#include "support/merges.h"
#include "support/recorder.h"

namespace {

using namespace smf;
using merges::Merge;
using merges::MERGES;

const Bytes CONDUCTOR =
    track(tempo(500000) + Bytes{0x60, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80} + EOT);
const Bytes LEAD = track(Bytes{0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40,
                               0x10, 0xFF, 0x2F, 0x00});
const Bytes BASS = track(Bytes{0x00, 0xC1, 0x06, 0x30, 0x91, 0x28, 0x40, 0x30, 0x81, 0x28, 0x40} +
                         EOT);

TEST(Flatten, MergesAllTracksInTimeOrderAndTrackOrder) {
    ScratchDir dir;
    writefile(dir / "in.mid", header(1, 3, 96) + CONDUCTOR + LEAD + BASS);
    // The merged events, each with its delta time in the order written.
    const Bytes leadprogram{0x00, 0xC0, 0x05}, leadon{0x00, 0x90, 0x3C, 0x40},
        bassprogram{0x00, 0xC1, 0x06}, basson{0x30, 0x91, 0x28, 0x40},
        tempo400000{0x30, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}, leadoff{0x00, 0x80, 0x3C, 0x40},
        bassoff{0x00, 0x81, 0x28, 0x40};
    const Bytes endat112{0x10, 0xFF, 0x2F, 0x00};
    expectcopies(dir, {
        {{"-flatten"},
         header(0, 1, 96) + track(tempo(500000) + leadprogram + leadon + bassprogram + basson +
                                  tempo400000 + leadoff + bassoff + endat112)},
        // The order decides which track's events of one time come first.
        {{"-flatten", "-order", "3"},
         header(0, 1, 96) + track(tempo(500000) + bassprogram + leadprogram + leadon + basson +
                                  tempo400000 + bassoff + leadoff + endat112)},
        // Without the track that ends last, the end comes at 96.
        {{"-remove", "2", "-flatten"},
         header(0, 1, 96) + track(tempo(500000) + bassprogram + basson + tempo400000 + bassoff +
                                  EOT)},
    });
}

TEST(Flatten, KeepsTheRunningStatusOfEveryTrackApart) {
    ScratchDir dir;
    // Both tracks use running status across the other's events.
    const Bytes a = track(Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x10, 0x40, 0x40} + EOT);
    const Bytes b = track(Bytes{0x08, 0x91, 0x30, 0x40, 0x10, 0x32, 0x40} + EOT);
    writefile(dir / "in.mid", header(1, 2, 96) + a + b);
    expectcopies(dir, {{{"-flatten"},
                        header(0, 1, 96) + track(Bytes{0x00, 0x90, 0x3C, 0x40, 0x08, 0x91, 0x30,
                                                       0x40, 0x08, 0x90, 0x3E, 0x40, 0x08, 0x91,
                                                       0x32, 0x40, 0x08, 0x90, 0x40, 0x40, 0x00,
                                                       0xFF, 0x2F, 0x00})}});
}

TEST(Flatten, AFormat0FileStaysAsItIsAndOneWithoutTracksGetsAnEmptyOne) {
    ScratchDir dir;
    writefile(dir / "in.mid", formatzero());
    expectcopies(dir, {{{"-flatten"}, formatzero()}});
    writefile(dir / "in.mid", header(1, 0, 96));
    expectcopies(dir, {{{"-flatten"}, header(0, 1, 96) + track(EOT)}});
}


// The flattened copy of in.mid, made as the tool makes it, as its reader
// reports it: its events only.
Lines flattened(const ScratchDir& dir, bool fast) {
    Options options;
    options.flatten = true;
    smf::writecopyof((dir / "in.mid").string(), (dir / "out.mid").string(), options, fast);
    Recorder r((dir / "out.mid").c_str());
    EXPECT_EQ(r.run(), 1);
    return r.without({"header(", "trackstart(", "trackend(", "percent(", "finished("});
}

// The copy of in.mid that options ask for, made on the fast path or the
// general one, with what it said on standard error.
struct Made {
    Bytes copy;
    std::string said;
};
Made madeby(const ScratchDir& dir, const Options& options, bool fast) {
    ::testing::internal::CaptureStderr();
    smf::writecopyof((dir / "in.mid").string(), (dir / "out.mid").string(), options, fast);
    const std::string said = ::testing::internal::GetCapturedStderr();
    return {readfile(dir / "out.mid"), said};
}

// Where an entry's events reach nothing (a dropped channel, another part's
// channels), the fast path steps over them, and the writer is given their
// time only with the next event that counts. The times given between the
// events written must still never join into a large pause (2^24 ticks, of
// which the writer warns) that the events between them did not hold: the
// copy and its warnings are those of the general path, which gives the
// writer the time of every event.
TEST(Flatten, EventsSteppedOverGiveTheWriterTheTimesTheyHeld) {
    // Notes on the dropped channel 2, count of them, 2^14 - 1 ticks apart in
    // running status, between note-ons and their releases on channels 1
    // and 3, which -split makes parts of.
    const auto between = [](int count, uint32_t release) {
        Bytes events = Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x92, 0x40, 0x40, 0x00, 0x91, 0x30, 0x40};
        for (int i = 0; i < count; ++i) events = events + varlen(0x3FFF) + Bytes{0x30, 0x40};
        return track(events + varlen(release) + Bytes{0x80, 0x3C, 0x40, 0x00, 0x82, 0x40, 0x40} +
                     EOT);
    };
    // A note-on on channel 1, then count notes on channel 2 in running
    // status, 64 ticks apart.
    const auto notes = [](int count) {
        Bytes events{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x30, 0x40};
        for (int i = 0; i < count; ++i) events = events + Bytes{0x40, 0x30, 0x40};
        return events;
    };
    const struct {
        const char* name;
        Bytes played;
    } cases[] = {
        // No time between two events reaches 2^24 ticks, though the last
        // steps and the release's delta time together do.
        {"a release a long delta time after the steps", between(1000, 16777000)},
        // Steps that pass 2^24 ticks, each far below it.
        {"steps longer than a large pause", between(2100, 10)},
        // A pause of its own: the writer warns of it on both paths.
        {"a large pause after the steps", between(10, 1u << 24)},
        // The chunk ends on the dropped channel's notes, without an end of
        // track, and after a delta time: the copy ends at the last.
        {"a chunk that ends on dropped notes", track(notes(50))},
        {"a chunk that ends on a delta time", track(notes(50) + Bytes{0x81, 0x00})},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writefile(dir / "in.mid", header(1, 3, 96) + CONDUCTOR + c.played + track(EOT));
        for (bool split : {false, true}) {
            Options options;
            options.flatten = true;
            options.split = split;
            options.channels.drop(1);
            const Made fast = madeby(dir, options, true), general = madeby(dir, options, false);
            EXPECT_EQ(fast.copy, general.copy) << c.name << (split ? ", split" : "");
            EXPECT_EQ(fast.said, general.said) << c.name << (split ? ", split" : "");
        }
    }
}

// Where tracks move in step, the fast path takes most turns of the merge
// where the track's window stands, without switching the reader to it,
// as long as its events are plain ones whose delta times follow whole in
// the chunk; every other event, and the rest of its turn, goes the general
// way. The copy and its messages are those of the general path, which
// reads every event the general way.
TEST(Flatten, TracksInStepTakeTheirTurnsAsTheGeneralPathDoes) {
    // count ticks of a track: a note-on and, at the next tick, its release,
    // apart by delta, on channel, the first status written and the rest in
    // running status; extra(i) stands after the events of tick i.
    const auto instep = [](int count, uint32_t delta, int channel, auto extra) {
        Bytes events;
        for (int i = 0; i < count; ++i) {
            const uint8_t note = static_cast<uint8_t>(0x30 + channel * 4 + i % 4);
            events = events + varlen(i == 0 ? 0 : delta);
            if (i == 0) events.push_back(static_cast<uint8_t>(0x90 | channel));
            events = events + Bytes{note, static_cast<uint8_t>(i % 2 ? 0 : 0x40)} + extra(i);
        }
        return events;
    };
    const auto none = [](int) { return Bytes{}; };
    const auto tracks = [&](int n, auto make) {
        Bytes file = header(1, static_cast<uint16_t>(n + 1), 96) + CONDUCTOR;
        for (int t = 0; t < n; ++t) file = file + track(make(t));
        return file;
    };
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        // Many turns of one event; each window refills several times.
        {"one event a tick", tracks(4, [&](int t) { return instep(700, 1, t, none) + EOT; })},
        {"two-byte delta times",
         tracks(3, [&](int t) { return instep(300, 200, t, none) + EOT; })},
        // More events of one tick, some the general path's: the rest of
        // the turn is its own, and the running status goes on from there.
        {"chords, texts and other kinds within a tick", tracks(3, [&](int t) {
             return instep(200, 5, t, [t](int i) {
                        const uint8_t c = static_cast<uint8_t>(t);
                        switch (i % 5) {
                        case 0: return Bytes{0x00, 0x44, 0x40, 0x00, 0x45, 0x40};
                        case 1: return Bytes{0x00, 0xFF, 0x01, 0x01, 0x41};
                        case 2: return Bytes{0x00, static_cast<uint8_t>(0xE0 | c), 0x00, 0x40};
                        case 3: return Bytes{0x00, static_cast<uint8_t>(0xC0 | c), 0x05,
                                             0x00, static_cast<uint8_t>(0x90 | c), 0x50, 0x40};
                        default:
                            return Bytes{0x00, static_cast<uint8_t>(0xB0 | c), 0x07, 0x64,
                                         0x00, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C,
                                         0x00, static_cast<uint8_t>(0x90 | c), 0x51, 0x40};
                        }
                    }) +
                    EOT;
         })},
        // A data byte above 127 and pauses of three bytes and of 2^24
        // ticks, which warn, among notes in step.
        {"warnings among the notes", tracks(3, [&](int t) {
             return instep(100, 3, t, [](int i) {
                        if (i == 40) return Bytes{0x00, 0x3C, 0xC8};
                        if (i == 60) return varlen(20000) + Bytes{0x3D, 0x40};
                        if (i == 80) return varlen(1u << 24) + Bytes{0x3E, 0x40};
                        return Bytes{};
                    }) +
                    EOT;
         })},
        // Pauses of every track at once: the merge's time between two ticks
        // of 2^14 - 1 ticks, 2^14 and 2^24, before the first of a tick's
        // events.
        {"pauses of all tracks at once", tracks(3, [&](int t) {
             return instep(100, 1, t, [](int i) {
                        if (i == 30) return varlen(0x3FFF) + Bytes{0x3D, 0x40};
                        if (i == 50) return varlen(0x4000) + Bytes{0x3D, 0x40};
                        if (i == 70) return varlen(1u << 24) + Bytes{0x3E, 0x40};
                        return Bytes{};
                    }) +
                    EOT;
         })},
        // Chunks that end after an event, with no end of track, and inside
        // a delta time.
        {"chunks that end on an event and inside a delta time",
         tracks(3, [&](int t) {
             Bytes events = instep(50, 2, t, none);
             if (t == 1) events = events + Bytes{0x81};
             if (t == 2) events = events + EOT;
             return events;
         })},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writefile(dir / "in.mid", c.file);
        for (int map = 0; map < 2; ++map) {
            Options options;
            options.flatten = true;
            // Channels that move: each plain event on its new channel.
            if (map == 1)
                for (int16_t channel = 0; channel < 3; ++channel)
                    options.channels.assign(channel, static_cast<int16_t>(channel + 4));
            const Made fast = madeby(dir, options, true), general = madeby(dir, options, false);
            EXPECT_EQ(fast.copy, general.copy) << c.name << (map ? ", channels moved" : "");
            EXPECT_EQ(fast.said, general.said) << c.name << (map ? ", channels moved" : "");
        }
    }
}

class Flatten : public ::testing::TestWithParam<Merge> {};

TEST_P(Flatten, MergesAsEveryMergeDoes) {
    ScratchDir dir;
    smf::writefile(dir / "in.mid", GetParam().file);
    for (bool fast : {true, false})
        EXPECT_EQ(merges::bytick(flattened(dir, fast)), merges::bytick(GetParam().expected))
            << (fast ? "fast path" : "general path");
}

INSTANTIATE_TEST_SUITE_P(Cases, Flatten, ::testing::ValuesIn(MERGES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
