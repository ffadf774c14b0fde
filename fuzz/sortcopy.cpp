// Fuzz target: the tool's sort step as functions, on any input. The scan
// fills a TrackList; the order is computed once as a plain copy and once
// with -moveempty, -channel and a reversed -order list; each order is copied
// into a writer on a temporary file. A read error ends only the copy:
// copytracks reports it. The subclass keeps the warnings quiet. The copy of
// a source that reads without error must pass the round-trip oracle
// (oracle.h).
#include <string>
#include <vector>

#include "fuzzfiles.h"
#include "karvel.h"
#include "oracle.h"

namespace {

class TolerantCopy : public SortCopy {
public:
    using SortCopy::SortCopy;
    void warning(const char*) override {}
};

// The source's tracks as the copy reads them (its meta events generically),
// or none when the source does not read without error.
using Tracks = std::vector<oracle::Track>;

void copy(const char* source, const TrackList& info, const TrackOrder& order,
          const Tracks* original) {
    if (order.toomany) return;
    bool copied;
    std::string writeerror;
    {
        QuietWrite write(fuzzoutput());
        TolerantCopy reader(source, nullptr, write);
        copied = copytracks(info, order, reader, write);
        write.close();
        writeerror = write.firsterror;
    }
    if (!original) return;
    if (!copied) oracle::fail("a readable source was not copied");
    if (!writeerror.empty())
        oracle::fail("the writer refused part of a readable source: " + writeerror);
    const std::vector<int> tracks(order.order.begin(), order.order.begin() + order.ntracks);
    oracle::expectsame(*original, tracks, fuzzoutput(), {strictsmf::Options::LAST},
                       MidiRead::GENERICMETA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // scan messages
    (void)quiet;
    TrackList info(source);
    if (!info.getf() || !info.headerread()) return 0;
    oracle::Log log(source, MidiRead::GENERICMETA);
    const bool readable = log.run() && log.clean() && oracle::comparable(source, false);
    const Tracks tracks = readable ? log.tracks() : Tracks{};
    const Tracks* original = readable ? &tracks : nullptr;
    std::vector<int16_t> channels = trackchannels(info);
    copy(source, info, computeorder(channels, {}, false, false), original);
    std::vector<int16_t> wanted;
    for (int16_t n = info.getntracks(); n >= 1 && wanted.size() < MAXTRACKS; --n) {
        wanted.push_back(n);
    }
    copy(source, info, computeorder(channels, wanted, true, true, setuptracks(info)), original);
    return 0;
}
