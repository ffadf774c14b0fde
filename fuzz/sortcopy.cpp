// Fuzz target: the tool's sort step as functions, on any input. The scan
// fills a TrackList; the copy is arranged once as a plain copy and once
// with -moveempty, -channel and a reversed -order list, and each is written
// by the function the tool writes its copy with (writecopy) into a writer
// on a temporary file. A read error ends only the copy: writecopy reports
// it. The copy of a source that reads without error must pass the
// round-trip oracle (oracle.h), on the fast path and on the general one.
#include <string>
#include <vector>

#include "fuzzfiles.h"
#include "arrangement.h"
#include "options.h"
#include "sortmidi.h"
#include "source.h"
#include "oracle.h"

namespace {

// The source's tracks as the copy reads them (its meta events generically),
// or none when the source does not read without error.
using Tracks = std::vector<oracle::Track>;

void copy(const char* name, const TrackList& info, const Options& options,
          const Tracks* original) {
    Source source(name);
    Arrangement arrangement;
    if (!source.open() || !arrangecopy(info, options, source, arrangement)) return;
    bool copied;
    std::string writeerror;
    {
        QuietWrite write(fuzzoutput());
        copied = writecopy(info, options, arrangement, source, write);
        write.close();
        writeerror = write.firsterror;
    }
    if (!original) return;
    if (!copied) oracle::fail("a readable source was not copied");
    if (!writeerror.empty())
        oracle::fail("the writer refused part of a readable source: " + writeerror);
    std::vector<int> tracks;
    for (const TrackPart& part : arrangement.tracks) tracks.push_back(part.source);
    // The copy keeps the source's chunks of other types.
    strictsmf::Options strict{strictsmf::Options::LAST};
    strict.otherchunks = true;
    oracle::expectsame(*original, tracks, fuzzoutput(), strict, MidiRead::GENERICMETA);
}

// Both options of the target, on both paths.
void copyeach(const char* name, const TrackList& info, const Tracks* original) {
    Options plain, sorted;
    plain.srcfile = sorted.srcfile = name;
    sorted.moveempty = sorted.channel = true;
    for (int16_t n = info.getntracks(); n >= 1 && sorted.wanted.size() < MAXTRACKS; --n)
        sorted.wanted.push_back(n);
    for (bool fast : {true, false}) {
        fastpath = fast;
        copy(name, info, plain, original);
        copy(name, info, sorted, original);
    }
    fastpath = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* source = fuzzinput(data, size);
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // scan messages
    (void)quiet;
    TrackList info(source, COPYSCAN);
    if (!info.getf() || !info.headerread()) return 0;
    oracle::Log log(source, MidiRead::GENERICMETA);
    const bool readable = log.run() && log.clean() && oracle::comparable(source, false);
    const Tracks tracks = readable ? log.tracks() : Tracks{};
    const Tracks* original = readable ? &tracks : nullptr;
    copyeach(source, info, original);
    return 0;
}
