// MidiFastRead: the plain events of the window reach a reader's own
// operations, or the tally it gives, as the general path reports them.
#include <gtest/gtest.h>

#include "quorel.h"
#include "support/smf.h"

using smf::Bytes;
using smf::operator+;

namespace {

// What a reader's operations on plain events keep.
struct Counts {
    uint64_t ticks = 0;
    uint32_t events = 0;
    uint32_t noteons = 0;
    uint32_t noteoffs = 0;
    uint32_t controls = 0;
    uint32_t volumes = 0;
    uint64_t sum = 0;   // of every key, controller number and value

    void time(uint32_t delta) {
        ticks += delta;
        ++events;
    }
    void noteon(int16_t, int16_t note, int16_t velocity) {
        ++noteons;
        sum += uint64_t(note) * 128 + uint64_t(velocity);
    }
    void noteoff(int16_t, int16_t note, int16_t) {
        ++noteoffs;
        sum += uint64_t(note);
    }
    void control(int16_t, int16_t controller, int16_t value) {
        ++controls;
        sum += uint64_t(controller) * 128 + uint64_t(value);
    }
    void volume(int16_t, int16_t value) {
        ++volumes;
        sum += uint64_t(value);
    }
    bool operator==(const Counts&) const = default;
};

// Keeps its counts with its own operations; with Tally, it gives them as
// its tally too.
template <bool Tally>
class Counter final : public MidiFastRead<Counter<Tally>> {
public:
    explicit Counter(const Bytes& bytes)
        : MidiFastRead<Counter<Tally>>(bytes.data(), int32_t(bytes.size()), 0) {
        this->flags_ |= MidiRead::NOTIME | MidiRead::NOPROGRESS;
    }
    void time(uint32_t delta) override { counts.time(delta); }
    void noteon(int16_t channel, int16_t note, int16_t velocity) override {
        counts.noteon(channel, note, velocity);
    }
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
        counts.noteoff(channel, note, velocity);
    }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        counts.control(channel, controller, value);
    }
    void volume(int16_t channel, int16_t value) override { counts.volume(channel, value); }
    Counts& plaintally()
        requires Tally
    {
        return counts;
    }

    Counts counts;
};

// Several windows of notes, releases, named and other controller changes,
// with running status, among events only the general path reads (programs,
// the controller that may begin a pitch bend range, texts); and what they
// should count.
struct Fixture {
    Bytes file;
    Counts expected;
};

Fixture mixedevents() {
    Fixture f;
    Bytes events;
    uint8_t status = 0;
    for (int i = 0; i < 4000; ++i) {
        const uint32_t delta = i % 11 == 0 ? 200 : uint32_t(i % 3);
        const uint8_t channel = uint8_t(i % 3), value = uint8_t(i * 7 % 128);
        Bytes message;
        switch (i % 8) {
        case 0: message = {uint8_t(0x90 | channel), value, uint8_t(i % 5 ? 64 : 0)}; break;
        case 1: message = {uint8_t(0x80 | channel), value, 0x40}; break;
        case 2: message = {uint8_t(0xB0 | channel), 7, value}; break;
        case 3: message = {uint8_t(0xB0 | channel), 64, value}; break;
        case 4: message = {uint8_t(0xB0 | channel), 101, 0}; break;
        case 5: message = {uint8_t(0xC0 | channel), value}; break;
        case 6: message = {0xFF, 0x01, 0x01, 'x'}; break;
        default: message = {uint8_t(0xB0 | channel), 20, value}; break;
        }
        switch (i % 8) {
        case 0:
            if (i % 5) {
                ++f.expected.noteons;
                f.expected.sum += uint64_t(value) * 128 + 64;
            } else {
                ++f.expected.noteoffs;
                f.expected.sum += value;
            }
            break;
        case 1:
            ++f.expected.noteoffs;
            f.expected.sum += value;
            break;
        case 2:
            ++f.expected.volumes;
            f.expected.sum += value;
            break;
        case 3:
        case 7:
            ++f.expected.controls;
            f.expected.sum += uint64_t(message[1]) * 128 + value;
            break;
        case 4:   // a controller change of its own and the sequence's
            ++f.expected.controls;
            f.expected.sum += 101 * 128;
            break;
        default: break;
        }
        // Running status where a channel status repeats; a meta event
        // cancels it.
        if (message[0] == status && message[0] < 0xF0) message.erase(message.begin());
        else status = message[0] < 0xF0 ? message[0] : 0;
        events = events + smf::varlen(delta) + message;
        f.expected.ticks += delta;
        ++f.expected.events;
    }
    f.file = smf::header(0, 1, 96) + smf::track(events + smf::EOT);
    ++f.expected.events;   // the end of track
    return f;
}

template <bool Tally>
Counts counted(const Bytes& file, bool fast) {
    fastpath = fast;
    Counter<Tally> reader(file);
    reader.run();
    fastpath = true;
    return reader.counts;
}

TEST(FastTally, OperationsAndTallyCountWhatTheGeneralPathCounts) {
    const Fixture f = mixedevents();
    const Counts general = counted<false>(f.file, false);
    // The fixture's own count, as the general path reports it: a possible
    // range sequence that is none is reported as its controller changes.
    EXPECT_EQ(general.events, f.expected.events);
    EXPECT_EQ(general.ticks, f.expected.ticks);
    EXPECT_EQ(general.noteons, f.expected.noteons);
    EXPECT_EQ(general.noteoffs, f.expected.noteoffs);
    EXPECT_EQ(general.volumes, f.expected.volumes);
    for (bool fast : {true, false}) {
        EXPECT_EQ(counted<false>(f.file, fast), general) << fast;
        EXPECT_EQ(counted<true>(f.file, fast), general) << fast;
    }
}

}  // namespace
