// Fuzz target: MidiCopy of any input into a MidiWrite on a temporary file,
// through a channel map that moves one channel and skips another. The copy
// of a source that reads without error must pass the round-trip oracle
// (oracle.h): well-formed, and every track read back as its source track.
#include <numeric>
#include <string>
#include <vector>

#include "fuzzfiles.h"
#include "oracle.h"

namespace {

class QuietCopy : public MidiCopy {
public:
    using MidiCopy::MidiCopy;
    bool failed = false;
    void error(const char*) override { failed = true; }
    void warning(const char*) override {}
};

// The map the copy is given: 3 moves to 5, 9 is skipped.
constexpr int16_t MAP[16] = {0, 1, 2, 5, 4, 5, 6, 7, 8, -1, 10, 11, 12, 13, 14, 15};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    bool copied;
    std::string writeerror;
    {
        QuietWrite write(fuzzoutput());
        QuietCopy copy(source, nullptr);
        copy.setdest(&write);
        copy.mapchannel(3, 5);
        copy.skipchannel(9);
        copied = copy.run() == 1 && !copy.failed;
        write.close();
        writeerror = write.firsterror;
    }
    oracle::Log original(source, 0, MAP);
    if (!copied || !original.run() || !original.clean()) return 0;
    if (!oracle::comparable(source, true)) return 0;
    // Skipped events pass their delta time on: the sum may grow beyond what
    // a file can hold, which the writer reports.
    if (!writeerror.empty() && writeerror.rfind("delta time ", 0) != 0)
        oracle::fail("the writer refused part of a readable source: " + writeerror);
    if (!writeerror.empty()) return 0;
    const std::vector<oracle::Track> tracks = original.tracks();
    std::vector<int> order(tracks.size());
    std::iota(order.begin(), order.end(), 1);
    oracle::expectsame(tracks, order, fuzzoutput(), {strictsmf::Options::ONCE}, 0);
    return 0;
}
