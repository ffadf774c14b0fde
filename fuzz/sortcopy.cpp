// Fuzz target: the tool's sort step as functions, on any input. The scan
// fills a TrackList; the order is computed once as a plain copy and once
// with -moveempty, -channel and a reversed -order list; each order is copied
// into a writer on a temporary file. A read error ends only the copy:
// copytracks reports it. The subclass keeps the warnings quiet.
#include <vector>

#include "fuzzfiles.h"
#include "karvel.h"

namespace {

class TolerantCopy : public SortCopy {
public:
    using SortCopy::SortCopy;
    void warning(const char*) override {}
};

void copy(const char* source, const TrackList& info, const TrackOrder& order) {
    if (order.toomany) return;
    QuietWrite write(fuzzoutput());
    TolerantCopy reader(source, nullptr, write);
    copytracks(info, order, reader, write);
    write.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // scan messages
    (void)quiet;
    TrackList info(source);
    if (!info.getf() || !info.headerread()) return 0;
    std::vector<int16_t> channels = trackchannels(info);
    copy(source, info, computeorder(channels, {}, false, false));
    std::vector<int16_t> wanted;
    for (int16_t n = info.getntracks(); n >= 1 && wanted.size() < MAXTRACKS; --n) {
        wanted.push_back(n);
    }
    copy(source, info, computeorder(channels, wanted, true, true, setuptracks(info)));
    return 0;
}
