// Fuzz target: MidiMultiRead with a recorder. Every report is folded into a
// fingerprint; with two or more tracks a second run must report the same
// sequence again.
#include <cstdio>
#include <cstdlib>

#include "fuzzfiles.h"
#include "quorel.h"

namespace {

class Recorder : public MidiMultiRead {
public:
    Recorder(const char* name) : MidiMultiRead(name, nullptr, 0) {}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recorder reader(fuzzinput(data, size));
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
    return 0;
}
