// Time keeping and the tick and time conversions.
#include <gtest/gtest.h>

#include "support/recorder.h"

using smf::Bytes;

namespace {

// A reader whose header has been read, with the given division.
struct Timed : Recorder {
    explicit Timed(uint16_t division) : Recorder(smf::header(0, 0, division)) {
        EXPECT_EQ(readheader(), 1);
    }
};

// The original one-tick-at-a-time definition.
void advancebyloop(const Recorder& r, uint32_t n, uint32_t& ms, uint32_t& rest) {
    ms = r.mstime_;
    rest = r.msrest_;
    if (n == 0 || r.timediv_ == 0) return;
    uint32_t q = r.msperbeat_ / r.timediv_, rem = r.msperbeat_ % r.timediv_;
    for (uint32_t i = 0; i < n; ++i) {
        ms += q;
        rest += rem;
        while (rest >= r.timediv_) {
            ++ms;
            rest -= r.timediv_;
        }
    }
}

}  // namespace

TEST(Time, AdvanceTime) {
    struct Case {
        uint16_t division;
        uint32_t ticks;
        uint32_t ms, rest;
    };
    const Case cases[] = {
        {96, 1, 5, 20000}, {96, 96, 500, 0}, {96, 0, 0, 0}, {480, 1, 1, 20000}, {480, 480, 500, 0},
        // 2^28 - 1 ticks at once, the largest delta time: 1398101328.125 ms.
        {96, (1u << 28) - 1, 1398101328, 12000},
    };
    for (const Case& c : cases) {
        Timed r(c.division);
        uint32_t ms = 1, rest = 1;
        r.advancetime(c.ticks, ms, rest);
        EXPECT_EQ(ms, c.ms) << c.division << " " << c.ticks;
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(Time, AdvanceTimeMatchesTheTickLoop) {
    struct Start {
        uint16_t division;
        uint32_t msperbeat, mstime, msrest;
    };
    const Start starts[] = {
        {96, 500000, 0, 0},     {96, 500000, 0xFFFFFFF0, 95999},  // ms wraps
        {7, 1234567, 10, 6999}, {1, 0xFFFFFFFF, 3, 999}, {960, 1, 0, 959999}, {96, 0, 5, 5},
    };
    for (const Start& s : starts) {
        Timed r(s.division);
        r.msperbeat_ = s.msperbeat;
        r.mstime_ = s.mstime;
        r.msrest_ = s.msrest;
        for (uint32_t n : {1u, 2u, 95u, 96u, 1000u, 54321u}) {
            uint32_t ms, rest, loopms, looprest;
            r.advancetime(n, ms, rest);
            advancebyloop(r, n, loopms, looprest);
            EXPECT_EQ(ms, loopms) << s.division << " " << s.msperbeat << " " << n;
            EXPECT_EQ(rest, looprest);
        }
    }
}

// Frame-based divisions read as negative, so the divisor (a thousand
// times the division, as 32 bits) comes near 2^32, where the tick loop's
// 32-bit remainder would overflow: the times are worked out in full here.
TEST(Time, AdvanceTimeWithDivisorsNear32Bits) {
    struct Case {
        uint16_t division;
        uint32_t msperbeat, msrest;   // from a time of 100 ms
        uint32_t ticks;
        uint32_t ms, rest;
    };
    // Divisors: 0xFFFF gives 4294966296, 0x8000 4262199296, 0xE728 4288607296.
    const Case cases[] = {
        {0xFFFF, 500000, 4294966000u, 1, 101, 499704},
        {0xFFFF, 500000, 4294966000u, 3, 101, 1499704},
        {0xFFFF, 500000, 4294966000u, 8589, 101, 4294499704u},
        {0xFFFF, 500000, 4294966000u, 8590, 102, 33408},
        {0xFFFF, 500000, 4294966000u, (1u << 28) - 1, 31351, 30749704},
        {0x8000, 0xFFFFFFFF, 7, 1, 101, 32768006},
        {0x8000, 0xFFFFFFFF, 7, 3, 103, 98304004},
        {0x8000, 0xFFFFFFFF, 7, 8589, 8755, 139189882},
        {0x8000, 0xFFFFFFFF, 7, 8590, 8756, 171957881},
        {0x8000, 0xFFFFFFFF, 7, (1u << 28) - 1, 270499300, 234881032},
        {0xE728, 40000, 2, 1, 100, 40002},
        {0xE728, 40000, 2, 3, 100, 120002},
        {0xE728, 40000, 2, 8589, 100, 343560002},
        {0xE728, 40000, 2, 8590, 100, 343600002},
        {0xE728, 40000, 2, (1u << 28) - 1, 2603, 3034138114u},
    };
    for (const Case& c : cases) {
        Timed r(c.division);
        r.msperbeat_ = c.msperbeat;
        r.mstime_ = 100;
        r.msrest_ = c.msrest;
        uint32_t ms, rest;
        r.advancetime(c.ticks, ms, rest);
        EXPECT_EQ(ms, c.ms) << c.division << " " << c.ticks;
        EXPECT_EQ(rest, c.rest) << c.division << " " << c.ticks;
    }
}

TEST(Time, StandsStillWithoutHeader) {
    Recorder r(Bytes{});
    uint32_t ms = 9, rest = 9;
    r.advancetime(100, ms, rest);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(rest, 0u);
}

TEST(Time, ReadTrackKeepsTheTime) {
    // 96 ticks at 500000, then a tempo of 250000 and 96 more ticks.
    Recorder r(smf::file({{0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x60, 0xF8}}));
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.tickpos_, 192u);
    EXPECT_EQ(r.mstime_, 750u);
    EXPECT_EQ(r.msrest_, 0u);
    EXPECT_EQ(r.msperbeat_, 250000u);
}

TEST(Time, TickAtTime) {
    Timed r(96);
    r.tickpos_ = 96;
    r.mstime_ = 500;
    struct Case {
        uint32_t ms, rest, tick;
    };
    const Case cases[] = {
        {1000, 0, 192}, {0, 0, 0}, {500, 0, 96}, {505, 20000, 97}, {490, 0, 95}, {495, 0, 96},
        {499, 95999, 96},
    };
    for (const Case& c : cases) EXPECT_EQ(r.tickattime(c.ms, c.rest), c.tick) << c.ms << " " << c.rest;

    Timed fine(960);
    EXPECT_EQ(fine.tickattime(10000, 0), 19200u);
    fine.msperbeat_ = 0;
    EXPECT_EQ(fine.tickattime(10000, 0), 0u);   // no tempo: the position stays
}

TEST(Time, TicksToTimeAndBack) {
    enum Way { TOTIME, TOTICKS };
    struct Case {
        uint16_t division;
        Way way;
        uint32_t a, b;   // tickstotime(a, b) or timetoticks(a, b)
        uint32_t result;
    };
    const Case cases[] = {
        {96, TOTIME, 96, 500000, 499968},     {96, TOTIME, 500000, 96, 499968},
        {96, TOTICKS, 500000, 500000, 96},    {96, TOTICKS, 499968, 500000, 93},
        {96, TOTICKS, 1000, 500000, 0},       {480, TOTIME, 480, 500000, 499680},
        {25, TOTICKS, 40000, 500000, 2},      {25, TOTICKS, 0, 500000, 0},
    };
    for (const Case& c : cases) {
        Timed r(c.division);
        EXPECT_EQ(c.way == TOTIME ? r.tickstotime(c.a, c.b) : r.timetoticks(c.a, c.b), c.result)
            << (c.way == TOTIME ? "tickstotime(" : "timetoticks(") << c.a << "," << c.b
            << ") at division " << c.division;
    }
}

// A division or a tempo of 0 comes from the file: the conversions then
// give 0, as no time or tick count can be told, and the reader warns once.
TEST(Time, DivisionZeroIsWarnedOnceAndConvertsToZero) {
    Recorder r(smf::file({{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x60, 0xF8}}, 0));
    ASSERT_EQ(r.run(), 1);
    EXPECT_EQ(r.without({"header", "trackstart", "time", "percent", "tempo", "clock",
                         "trackend", "finished"}),
              (Lines{"warning(midi header has division 0: times cannot be told)"}));
    EXPECT_EQ(r.tickstotime(96, 500000), 0u);
    EXPECT_EQ(r.timetoticks(500000, 500000), 0u);
    EXPECT_EQ(r.timetoticks(500000, r.msperbeat_), 0u);   // the file's tempo of 0

    Recorder unread(Bytes{});
    EXPECT_EQ(unread.tickstotime(1, 2), 0u);
    EXPECT_EQ(unread.timetoticks(1, 2), 0u);
    Timed t(96);
    EXPECT_EQ(t.timetoticks(1, 0), 0u);
    EXPECT_EQ(t.without({"header"}), Lines{});
}
