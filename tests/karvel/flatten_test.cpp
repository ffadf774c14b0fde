// -flatten: the tracks merged into one, through the built executable on
// byte fixtures, and in the order of every merge of the project
// (support/merges.h) on the fast path and on the general one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
        // Tracks at other paces: those of a tick reach the next one of
        // theirs where others, later in the order, already wait.
        {"tracks at different paces", tracks(5, [&](int t) {
             return instep(300, t < 3 ? 1 : static_cast<uint32_t>(t - 1), t, none) + EOT;
         })},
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

// -split -flatten reads a divided track once: each tick's events are
// found once, then written part by part in the parts' order, as the
// entry of each part would read them (which the general path does). The
// copy and its messages must be those of the general path: with events of
// every kind within a tick, ticks of more events than one reading keeps,
// a body larger than the reader's window, times of 0 written long, pauses
// before a tick, tracks that end inside one, damage (whose warnings each
// part's reading tells again), and the parts moved, left out or reordered.
TEST(Flatten, ADividedTrackReadOnceWritesWhatEachOfItsPartsWould) {
    // A tick of each of four channels' note-on and release, with extra(i)
    // among them, and delta before the next.
    const auto ticks = [](int count, uint32_t delta, auto extra) {
        Bytes events = name("Mix") + tempo(500000);
        for (int i = 0; i < count; ++i) {
            for (uint8_t c : {0, 1, 2, 9}) {
                const uint8_t key = static_cast<uint8_t>(0x30 + c + i % 7);
                events = events + Bytes{0x00, static_cast<uint8_t>(0x90 | c), key, 0x40, 0x00, key,
                                        0x00};
            }
            events = events + extra(i) + varlen(i % 3 == 0 ? delta : 0) +
                     Bytes{0x91, 0x20, static_cast<uint8_t>(i % 2 ? 0 : 0x30)};
            events = events + varlen(delta);
            events.push_back(0xB9);
            events = events + Bytes{0x07, 0x64};
        }
        return events;
    };
    const auto none = [](int) { return Bytes{}; };
    const auto song = [](const Bytes& events) { return header(0, 1, 96) + track(events + EOT); };
    // A tick of 301 events, its first in the running status of the tick
    // before, others in that of their channel's note-on.
    Bytes crowd{0x05, 0x30, 0x40};
    for (int i = 0; i < 300; ++i) {
        crowd.push_back(0x00);
        if (i % 4 == 0) crowd.push_back(static_cast<uint8_t>(0x90 | (i / 4) % 3));
        crowd = crowd + Bytes{static_cast<uint8_t>(i % 128), 0x40};
    }
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"notes of every part at each tick", song(ticks(400, 5, none))},
        {"events of every kind within a tick", song(ticks(200, 130, [](int i) {
             switch (i % 6) {
             case 0: return Bytes{0x00, 0xE1, 0x00, 0x40, 0x00, 0xC2, 0x05, 0x00, 0xD9, 0x20};
             case 1: return Bytes{0x00, 0xFF, 0x01, 0x02, 'h', 'i'};
             case 2: return Bytes{0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xA0, 0x30, 0x10};
             case 3: return Bytes{0x00, 0xFF, 0x20, 0x01, 0x02, 0x00, 0xFF, 0x20, 0x01, 0x14};
             case 4: return Bytes{0x00, 0xB1, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C};
             default: return Bytes{0x00, 0xF7, 0x02, 0x43, 0x10};
             }
         }))},
        {"ticks of more events than one reading keeps",
         song(ticks(20, 9, [&](int i) { return i % 5 == 2 ? crowd : Bytes{}; }))},
        {"a body larger than the window within a tick", song(ticks(40, 9, [](int i) {
             return i % 10 == 3 ? Bytes{0x00} + sysexdump(3000) : Bytes{};
         }))},
        {"times of 0 written long", song(ticks(100, 3, [](int i) {
             switch (i % 4) {
             case 0: return Bytes{0x80, 0x00, 0x92, 0x10, 0x10};
             case 1: return Bytes{0x80, 0x80, 0x80, 0x00, 0x92, 0x11, 0x10};
             case 2: return Bytes{0x80, 0x80, 0x80, 0x80, 0x92, 0x12, 0x10};
             default: return Bytes{0x81, 0x00, 0x92, 0x13, 0x10};
             }
         }))},
        {"pauses before a tick", song(ticks(60, 2, [](int i) {
             if (i == 10) return varlen(0x3FFF) + Bytes{0x92, 0x14, 0x10};
             if (i == 20) return varlen(0x4000) + Bytes{0x92, 0x15, 0x10};
             if (i == 30) return varlen(1u << 21) + Bytes{0x92, 0x16, 0x10};
             return Bytes{};
         }))},
        {"a pause that warns", song(ticks(30, 2, [](int i) {
             return i == 10 ? varlen(1u << 24) + Bytes{0x92, 0x16, 0x10} : Bytes{};
         }))},
        {"a data byte above 127", song(ticks(30, 2, [](int i) {
             return i == 10 ? Bytes{0x00, 0x92, 0x3C, 0xC8} : Bytes{};
         }))},
        {"a track that ends inside a tick",
         header(1, 2, 96) + track(ticks(30, 2, none) + Bytes{0x00, 0x92, 0x10, 0x10, 0x00, 0x11}) +
             track(Bytes{0x00, 0x93, 0x40, 0x40, 0x05, 0x40, 0x00} + EOT)},
        {"a track that ends on an event", header(0, 1, 96) + track(ticks(30, 2, none))},
        // The last event of a tick, of the first channel's part, leaves
        // the running status of the next tick; a later part's is read
        // again after it.
        {"running status from one tick to the next", song([] {
             Bytes events;
             for (int i = 0; i < 50; ++i)
                 events = events + Bytes{0x00, 0xE9, 0x00, 0x40, 0x00, 0x90, 0x30, 0x40, 0x05,
                                         0x30, 0x00};
             return events;
         }())},
        {"events after the end of track",
         header(0, 1, 96) + track(ticks(30, 2, none) + Bytes{0x00, 0xFF, 0x2F, 0x00, 0x00, 0x92,
                                                             0x10, 0x10})},
        // The turn of a divided track after a part of another that is
        // read apart (it warns): the first reading goes to no writer.
        {"after the parts of a track that warns", [&] {
             Bytes warns;
             for (int i = 0; i < 200; ++i)
                 warns = warns + Bytes{0x01, 0x90, 0x30, 0x40, 0x00, 0x91, 0x31,
                                       static_cast<uint8_t>(i == 50 ? 0xC8 : 0x40)};
             return header(1, 2, 96) + track(warns + EOT) + track(ticks(60, 1, [](int i) {
                        return i % 2 ? Bytes{0x00, 0xE1, 0x00, 0x40} : Bytes{0x00, 0xB1, 0x07, 0x10};
                    }) + EOT);
         }()},
        {"two divided tracks about a whole one",
         header(1, 3, 96) + track(ticks(100, 4, none) + EOT) +
             track(Bytes{0x00, 0x93, 0x40, 0x40, 0x05, 0x40, 0x00} + EOT) +
             track(ticks(80, 3, none) + EOT)},
    };
    const auto options = [](int variant) {
        Options o;
        o.split = o.flatten = true;
        if (variant == 1) {
            o.channels.assign(0, 5);
            o.channels.assign(9, 0);
        }
        if (variant == 2) o.channels.drop(1);
        if (variant == 3) o.removed = {3};
        if (variant == 4) o.wanted = {1, 4, 3, 2};
        if (variant == 5) o.channel = true;
        return o;
    };
    const char* const variants[] = {"", ", channels moved", ", a channel dropped",
                                    ", a part left out", ", parts reordered", ", by channel"};
    for (const auto& c : cases) {
        ScratchDir dir;
        writefile(dir / "in.mid", c.file);
        for (int variant = 0; variant < 6; ++variant) {
            const Made fast = madeby(dir, options(variant), true);
            const Made general = madeby(dir, options(variant), false);
            EXPECT_EQ(fast.copy, general.copy) << c.name << variants[variant];
            EXPECT_EQ(fast.said, general.said) << c.name << variants[variant];
        }
    }
}

// A track that changed since the scan, its last tick now cut short by its
// chunk's end, and one of its events damaged: the one reading of the tick
// meets the damage and the cut after some of its events, and each part
// then reads the tick up to the cut, as each part's own entry does, with
// the same warnings. Nothing read before the cut is lost.
TEST(Flatten, ADividedTrackCutSinceTheScanLosesNoEventBeforeTheCut) {
    const Bytes last{0x00, 0x90, 0x30, 0x40, 0x00, 0x91, 0x31, 0x40, 0x00, 0x92, 0x32, 0x40};
    Bytes events = name("Mix");
    for (int i = 0; i < 40; ++i)
        events = events + Bytes{0x00, 0x91, 0x20, 0x40, 0x00, 0x90, 0x21, 0x40, 0x03, 0x80, 0x21, 0x00};
    const Bytes second = track(Bytes{0x00, 0x93, 0x40, 0x40, 0x05, 0x40, 0x00} + EOT);
    const Bytes clean = header(1, 2, 96) + track(events + last + EOT) + second;
    // The same bytes, the first chunk 5 bytes shorter: it ends inside the
    // last note-on, whose velocity is cut off.
    Bytes cut = clean;
    const size_t length = 14 + 4;
    cut[length + 3] = static_cast<uint8_t>(cut[length + 3] - 5);
    // The second note-on of the last tick: a data byte above 127.
    cut[clean.size() - second.size() - 4 - 5] = 0xC0;
    ScratchDir dir;
    writefile(dir / "clean.mid", clean);
    writefile(dir / "in.mid", cut);
    Options options;
    options.split = options.flatten = true;
    Made made[2];
    // The fast path again, whatever fails below.
    struct FastAgain {
        ~FastAgain() { fastpath = true; }
    } fastagain;
    for (bool fast : {true, false}) {
        fastpath = fast;
        const std::string in = (dir / "in.mid").string();
        Source source(in.c_str());
        ASSERT_TRUE(source.open());
        TrackList info((dir / "clean.mid").string().c_str(), COPYSCAN);
        Arrangement arrangement;
        ASSERT_TRUE(arrangecopy(info, options, source, arrangement));
        ::testing::internal::CaptureStderr();
        {
            MidiWrite write((dir / "out.mid").string().c_str());
            writecopy(info, options, arrangement, source, write);
            write.close();
        }
        made[fast] = {readfile(dir / "out.mid"), ::testing::internal::GetCapturedStderr()};
    }
    EXPECT_EQ(made[true].copy, made[false].copy);
    EXPECT_EQ(made[true].said, made[false].said);
    // Both note-ons before the cut are in the copy.
    Recorder copy((dir / "out.mid").string().c_str());
    copy.run();
    for (const char* call : {"noteon(0,48,64)", "noteon(1,49,192)"})
        EXPECT_NE(std::find(copy.calls.begin(), copy.calls.end(), call), copy.calls.end()) << call;
}

// A merge of tracks in step writes most of its events in the writer's
// buffer without asking the reader at each turn; a write that fails where
// the buffer goes to the file must still end the merge at once, with the
// messages of the general path.
TEST(Flatten, AFailedWriteEndsTheMergeOnBothPaths) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ScratchDir dir;
    Bytes file = header(1, 9, 96) + CONDUCTOR;
    for (uint8_t t = 0; t < 8; ++t) {
        Bytes events;
        for (int i = 0; i < 3000; ++i)
            events = events + Bytes{0x01, static_cast<uint8_t>(0x90 | t),
                                    static_cast<uint8_t>(0x30 + i % 40), 0x40};
        file = file + track(events + EOT);
    }
    writefile(dir / "in.mid", file);
    std::string said[2];
    for (bool fast : {true, false}) {
        Options options;
        options.flatten = true;
        ::testing::internal::CaptureStderr();
        MidiWrite write("/dev/full");
        EXPECT_FALSE(copythrough((dir / "in.mid").string(), write, options, fast))
            << (fast ? "fast path" : "general path");
        said[fast] = ::testing::internal::GetCapturedStderr();
    }
    // The failed window, then the end of the track, its length and the
    // close: not one for each window after it.
    const auto told = std::count(said[true].begin(), said[true].end(), '\n');
    EXPECT_GT(told, 0);
    EXPECT_LE(told, 5) << said[true];
    EXPECT_EQ(said[true], said[false]);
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
