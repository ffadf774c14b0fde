// Fuzz target: MidiMultiRead with a recorder. Every report is folded into a
// fingerprint; with two or more tracks a second run must report the same
// sequence again. The merge oracle: where the plain reader reads every
// track without error (and without warnings but of large pauses), the
// merged events are those of all tracks by tick, those of one tick in
// track order, each track's in file order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "fuzzfiles.h"
#include "quorel.h"
#include "support/recorder.h"

namespace {

class Fingerprint : public MidiMultiRead {
public:
    Fingerprint(const char* name) : MidiMultiRead(name, nullptr, 0) {}

    uint64_t fingerprint = 1469598103934665603ull;
    uint64_t reports = 0;

    void note(int op, int64_t a = 0, int64_t b = 0, int64_t c = 0) {
        // Header, error and warning reports may see the track and time left
        // from before; only events carry theirs.
        bool located = op != 5 && op < 58;
        int64_t track = located ? track_ : 0, ms = located ? mstime_ : 0;
        for (int64_t v : {int64_t(op), a, b, c, track, ms}) {
            fingerprint = (fingerprint ^ uint64_t(v)) * 1099511628211ull;
        }
        ++reports;
    }
    void reset() {
        fingerprint = 1469598103934665603ull;
        reports = 0;
    }
    // Data may be none with a length (an event cut short or too large).
    void bytes(int op, int32_t length, const uint8_t* data) {
        uint64_t sum = 0;
        for (int32_t i = 0; data && i < length; ++i) sum = sum * 31 + data[i];
        note(op, length, int64_t(sum & 0x7FFFFFFFFFFFFFFF));
    }

    void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override {
        note(5, format, ntracks, unitsperbeat);
    }
    void time(uint32_t delta) override { note(8, delta); }
    void meta(int16_t type, int32_t length, const uint8_t* data) override {
        note(10, type);
        bytes(10, length, data);
    }
    void text(int16_t type, int32_t length, const char*, const uint8_t* data) override {
        note(11, type);
        bytes(11, length, data);
    }
    void endoftrack() override { note(12); }
    void tempo(uint32_t msperbeat) override { note(18, msperbeat); }
    void timesig(int16_t n, int16_t d, int16_t c, int16_t t) override { note(17, n, d, c * 1000 + t); }
    void program(int16_t channel, int16_t program) override { note(20, channel, program); }
    void control(int16_t channel, int16_t controller, int16_t value) override {
        note(21, channel, controller, value);
    }
    void noteon(int16_t channel, int16_t n, int16_t velocity) override { note(40, channel, n, velocity); }
    void noteoff(int16_t channel, int16_t n, int16_t velocity) override { note(41, channel, n, velocity); }
    void pitchbend(int16_t channel, int16_t value) override { note(42, channel, value); }
    void sysex(int32_t length, const uint8_t* data) override { bytes(53, length, data); }
    void error(const char*) override { note(59); }
    void warning(const char*) override { note(60); }
    void finished() override { note(58); }
};

bool quiet(const std::string& line) {
    return line.rfind("warning(Unrealistic large pause found)", 0) == 0 ||
           line.rfind("percent(", 0) == 0 || line == "finished()";
}

// Whether a line is a report of the file's framing rather than an event of
// a track: a chunk of another type belongs to no track.
bool framing(const std::string& line) {
    for (const char* prefix : {"header(", "trackstart(", "trackend(", "chunk("})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

void fail(const char* what) {
    std::fprintf(stderr, "merge oracle: %s\n", what);
    std::abort();
}

void checkmerge(const char* name) {
    ::Recorder plain(name);
    if (plain.run() != 1) return;
    // The tracks' events by tick, as the plain reader reads them.
    std::vector<std::tuple<uint64_t, size_t, size_t, std::string>> events;
    size_t track = 0, order = 0;
    uint64_t tick = 0;
    for (const std::string& line : plain.calls) {
        if (line.rfind("error(", 0) == 0 || (line.rfind("warning(", 0) == 0 && !quiet(line)))
            return;
        if (line.rfind("trackstart(", 0) == 0) {
            ++track;
            tick = 0;
        } else if (line.rfind("time(", 0) == 0) {
            tick += std::stoull(line.substr(5));
            // The side-by-side reader counts ticks in 32 bits.
            if (tick > UINT32_MAX) return;
        } else if (!framing(line) && !quiet(line)) {
            events.emplace_back(tick, track, order++, line);
        }
    }
    if (track < 2 || track > 255) return;
    std::sort(events.begin(), events.end());
    RecorderOf<MidiMultiRead> multi(name);
    if (multi.run() != 1) fail("a file the plain reader reads was not merged");
    std::vector<std::tuple<uint64_t, std::string>> merged, expected;
    for (const auto& [when, t, k, line] : events) expected.emplace_back(when, line);
    tick = 0;
    for (const std::string& line : multi.calls) {
        if (line.rfind("time(", 0) == 0) tick += std::stoull(line.substr(5));
        else if (!framing(line) && !quiet(line)) merged.emplace_back(tick, line);
    }
    if (merged != expected) fail("the merged events are not those of the tracks by tick");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = fuzzinput(data, size);
    Fingerprint reader(name);
    bool several = reader.getntracks() >= 2;
    reader.reset();
    int first = reader.run();
    uint64_t fingerprint = reader.fingerprint, reports = reader.reports;
    reader.reset();
    int second = reader.run();
    if (several && (first != second || fingerprint != reader.fingerprint || reports != reader.reports)) {
        std::fprintf(stderr, "second run differs: result %d/%d, %llu/%llu reports\n", first, second,
                     (unsigned long long)reports, (unsigned long long)reader.reports);
        std::abort();
    }
    reader.freetracks();
    reader.run();  // without tables: must fail quietly
    checkmerge(name);
    return 0;
}
