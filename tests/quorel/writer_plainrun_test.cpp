// A run of plain events (beginplain, putplain, endplain) writes the bytes
// that time and noteon, noteoff or control write for the same events, as a
// reader reports them: a note-on of velocity 0 is a note-off.
#include <vector>

#include "quorel/writer_support.h"

namespace {

struct Plain {
    uint32_t delta;
    int16_t status;
    int16_t first;
    int16_t second;
};

// The events one by one through the writer's operations.
void general(TestWriter& w, const Plain& e) {
    w.time(e.delta);
    const int16_t kind = e.status & 0xF0, channel = e.status & 0x0F;
    if (kind == 0xB0) w.control(channel, e.first, e.second);
    else if (kind == 0x90 && e.second != 0) w.noteon(channel, e.first, e.second);
    else w.noteoff(channel, e.first, e.second);
}

// The events in runs; one the run has no room for goes the general way,
// and a new run begins after it, as a reader's fast path does.
void inruns(TestWriter& w, const std::vector<Plain>& events) {
    MidiWrite::PlainRun run = w.beginplain();
    for (const Plain& e : events) {
        if (w.putplain(run, e.delta, e.status, e.first, e.second)) continue;
        w.endplain(run);
        general(w, e);
        run = w.beginplain();
    }
    w.endplain(run);
}

// Notes of every kind on a few channels, controller changes among them,
// delta times of one and two bytes, some 0.
std::vector<Plain> mixed(int count) {
    std::vector<Plain> events;
    for (int i = 0; i < count; ++i) {
        const int16_t channel = int16_t(i / 6 % 3);   // runs of one status
        const int16_t kinds[] = {0x90, 0x80, 0xB0, 0x90};
        const int16_t second = int16_t(i % 4 == 3 || i % 7 == 0 ? 0 : i % 128);
        events.push_back({uint32_t(i % 5 == 0 ? 0 : i * 97 % 0x4000),
                          int16_t(kinds[i % 4] + channel), int16_t(i % 128), second});
    }
    return events;
}

struct RunCase {
    const char* name;
    uint32_t pendingbefore;   // a delta time pending when the run begins
    bool runningstatus;
    int count;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class WriterPlainRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WriterPlainRun, WritesWhatTheOperationsWrite) {
    const RunCase& c = GetParam();
    const std::vector<Plain> events = mixed(c.count);
    runningstatus = c.runningstatus;
    auto steps = [&](bool runs) {
        return [&, runs](TestWriter& w) {
            w.header(0, 1, 96);
            w.trackstart();
            w.program(0, 5);   // a status the run does not repeat
            w.time(c.pendingbefore);
            if (runs) inruns(w, events);
            else for (const Plain& e : events) general(w, e);
            w.trackend();
        };
    };
    const Output expected = writewith(steps(false));
    const Output written = writewith(steps(true));
    runningstatus = true;
    EXPECT_EQ(written.bytes, expected.bytes);
    EXPECT_EQ(written.errors, expected.errors);
    EXPECT_EQ(written.warnings, expected.warnings);
    EXPECT_TRUE(written.closedok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterPlainRun,
    ::testing::Values(RunCase{"few", 0, true, 12},
                      RunCase{"many_buffers", 0, true, 3000},
                      RunCase{"no_running_status", 0, false, 3000},
                      RunCase{"pending_time", 200000, true, 40},
                      // Too near the largest delta time for a run: the
                      // general path writes the first event.
                      RunCase{"pending_near_the_limit", 0x0FFFFFF0, true, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a stream there is no room for a run: every event goes the
// general way, which reports the missing stream.
TEST(WriterPlainRun, NoRunWithoutAStream) {
    TestWriter w(static_cast<const char*>(nullptr));
    MidiWrite::PlainRun run = w.beginplain();
    EXPECT_FALSE(w.putplain(run, 0, 0x90, 60, 64));
    w.endplain(run);
}

}  // namespace
