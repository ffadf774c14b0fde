// The fixtures and the check of the new track structures' tests: a song
// to divide and merge, and copies compared byte for byte.
#ifndef TESTS_KARVEL_STRUCTURES_H
#define TESTS_KARVEL_STRUCTURES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "run.h"

namespace smf {

// A format 0 song on channels 1, 3 and 10 (0, 2 and 9 in the file), with
// a name, a tempo, a reset, a marker between the notes and a pause at the
// end, so that every part carries delta times of events it does not hold.
inline Bytes formatzero() {
    const Bytes events =
        name("Song") + tempo(500000) +
        Bytes{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,   // GM system on
              0x00, 0xC0, 0x00, 0x00, 0xC9, 0x00,                // programs 0 and 9
              0x00, 0x90, 0x3C, 0x40,                            // 0: ch 0 on
              0x10, 0x92, 0x30, 0x40,                            // 16: ch 2 on
              0x00, 0x99, 0x24, 0x64,                            // 16: drum on
              0x08, 0xFF, 0x06, 0x03, 'm', 'i', 'd',             // 24: marker
              0x18, 0x80, 0x3C, 0x40,                            // 48: ch 0 off
              0x00, 0x82, 0x30, 0x40,                            // 48: ch 2 off
              0x05, 0x89, 0x24, 0x40,                            // 53: drum off
              0x30, 0xFF, 0x2F, 0x00};                           // 101: end
    return header(0, 1, 96) + track(events);
}

struct Run {
    std::initializer_list<std::string> options;
    Bytes expected;
    std::string err = WRITTEN;
};

// Runs each case on in.mid and compares the copy byte for byte.
inline void expectcopies(const ScratchDir& dir, std::initializer_list<Run> runs) {
    for (const Run& run : runs) {
        std::string options;
        for (const std::string& a : run.options) {
            options += a;
            options += ' ';
        }
        std::filesystem::remove(dir / "out.mid");
        const Result r = runscript(dir, "\"$KARVEL\" " + options + "in.mid out.mid </dev/null");
        EXPECT_EQ(r.code, 0) << options;
        EXPECT_EQ(r.err, run.err) << options;
        EXPECT_EQ(readfile(dir / "out.mid"), run.expected) << options;
    }
}

}  // namespace smf

#endif
