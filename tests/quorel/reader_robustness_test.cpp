// Damaged files: whatever the bytes, the reader ends, reports through error
// and warning, and never moves backwards within a track.
#include <gtest/gtest.h>

#include "support/recorder.h"

using smf::Bytes;
using smf::cat;

namespace {

// Checks that events of a track are reported at rising positions, and
// notes whether an error was reported and the run finished.
class Forward : public Recorder {
public:
    using Recorder::Recorder;
    int32_t lastpos = -1;
    bool backwards = false;
    bool errors = false;
    bool finishedrun = false;
    void trackstart(int16_t, uint32_t, int16_t) override { lastpos = -1; }
    void time(uint32_t) override {
        if (curpos_ <= lastpos) backwards = true;
        lastpos = curpos_;
    }
    void error(const char*) override { errors = true; }
    void warning(const char*) override {}
    void percent(int16_t) override {}
    void finished() override { finishedrun = true; }
};

// The routing flags the damaged files are read with: none, the generic
// deliveries, every raw one, and the chunks without their events.
constexpr uint16_t GENERIC = MidiRead::GENERICCONTROL | MidiRead::GENERICMETA |
                             MidiRead::GENERICSYSEX;
constexpr uint16_t RAW = MidiRead::RAWNOTE | MidiRead::RAWPOLYAFTERTOUCH | MidiRead::RAWCONTROL |
                         MidiRead::RAWPROGRAM | MidiRead::RAWAFTERTOUCH |
                         MidiRead::RAWPITCHBEND | MidiRead::RAWSYSTEM;
constexpr uint16_t FLAGSETS[] = {0, GENERIC, RAW | MidiRead::GENERICSYSEX, MidiRead::SKIPEVENTS};

Bytes sample() {
    Bytes big = smf::fill(1500, 'q');
    Bytes track1 = cat({smf::meta(0x03, {'A', 'b'}), smf::meta(0x51, {7, 0xA1, 0x20}),
                        smf::meta(0x58, {4, 2, 24, 8}), smf::meta(0x59, {0xFE, 0}),
                        {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                        {0x00, 0xF0}, smf::varlen(1200), smf::fill(1199, 0x10), {0xF7},
                        {0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x02},
                        smf::EOT});
    Bytes track2 = cat({{0x00, 0xC1, 0x05, 0x00, 0x91, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xE1, 0, 64},
                        {0x00, 0xA1, 1, 2, 0x00, 0xD1, 3, 0x00, 0xF2, 1, 2, 0x00, 0xF3, 4, 0x00, 0xF8},
                        smf::meta(0x7F, big), smf::meta(0x54, {1, 2, 3, 4, 5}), smf::EOT});
    return smf::file({track1, track2});
}

struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    uint32_t below(uint32_t n) { return (next() >> 8) % n; }
};

void readall(const Bytes& bytes, uint16_t flags, bool image) {
    std::unique_ptr<Forward> r = image ? std::make_unique<Forward>(Recorder::IMAGE, bytes)
                                       : std::make_unique<Forward>(bytes);
    r->setflags(flags);
    const int result = r->run();
    // A run that ends early says why; one that reads every track finishes.
    EXPECT_EQ(result, r->finishedrun ? 1 : 0);
    if (result == 0) {
        EXPECT_TRUE(r->errors);
    }
    EXPECT_FALSE(r->backwards);
}

}  // namespace

TEST(ReaderRobustness, DamagedFiles) {
    const Bytes base = sample();
    Lcg rng{12345};
    for (int round = 0; round < 600; ++round) {
        Bytes bytes = base;
        int changes = 1 + int(rng.below(8));
        for (int i = 0; i < changes; ++i) {
            uint32_t at = rng.below(uint32_t(bytes.size()));
            switch (rng.below(4)) {
            case 0: bytes[at] = uint8_t(rng.next() >> 24); break;
            case 1: bytes[at] = 0xFF; break;
            case 2: bytes[at] ^= 0x80; break;
            default: bytes.resize(at); break;   // cut off
            }
            if (bytes.empty()) break;
        }
        SCOPED_TRACE(round);
        readall(bytes, FLAGSETS[round % 4], round % 2 == 1);
    }
}

TEST(ReaderRobustness, ExtremeLengths) {
    const Bytes cases[] = {
        // Chunk lengths beyond the file and beyond any position.
        cat({smf::header(1, 2, 96), {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0xF8}}),
        cat({smf::header(1, 2, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8}}),
        // Meta and sysex counts of 2^28 - 1.
        smf::file({{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}}),
        smf::file({{0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7}}),
        // A track count of 32767 in a file that holds one.
        cat({smf::header(1, 0x7FFF, 96), smf::track({})}),
        // Variable-length quantities that never end.
        smf::file({smf::fill(40, 0xFF)}),
    };
    for (const Bytes& bytes : cases) {
        for (uint16_t flags : {uint16_t(0), uint16_t(GENERIC | RAW | MidiRead::SKIPEVENTS)}) {
            readall(bytes, flags, false);
            readall(bytes, flags, true);
        }
    }
}
