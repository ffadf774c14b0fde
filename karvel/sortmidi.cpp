// The sort step: the new order, its notices, and the copy to the destination.

#include "arrangement.h"
#include "destination.h"
#include "flatten.h"
#include "options.h"
#include "order.h"
#include "route.h"
#include "sortmidi.h"
#include "source.h"
#include "split.h"
#include "tempfiles.h"

namespace {

// The writer of the copy reports its first failure only: a full disk
// refuses every block after the first, and one line says it all.
class CopyWrite : public MidiWrite {
public:
    using MidiWrite::MidiWrite;
    ~CopyWrite() override { close(); }

    void error(const char* message) override {
        if (reported_) return;
        reported_ = true;
        MidiWrite::error(writefailure(*this, message).c_str());
    }
    // A failed copy is discarded: what its unfinished end warns about
    // concerns no file.
    void warning(const char* message) override {
        if (!reported_) MidiWrite::warning(message);
    }

private:
    bool reported_ = false;
};

// One value per track of the scan, taken from its record; missing where
// no record exists.
template <typename T, typename Field>
std::vector<T> pertrack(const TrackList& info, T missing, Field field) {
    // A count read as negative stands for more tracks than can be sorted.
    const int32_t ntracks = static_cast<uint16_t>(info.getntracks());
    std::vector<T> values(static_cast<size_t>(ntracks), missing);
    for (int32_t n = 1; n <= ntracks && n <= INT16_MAX; ++n) {
        if (const TrackInfo* record = info.track(static_cast<int16_t>(n)))
            values[n - 1] = field(*record);
    }
    return values;
}

}  // namespace

std::string writefailure(const MidiWrite& write, const char* message) {
    // The reason is kept just before the failure is reported: the first
    // report of a writer whose stream failed is that failure.
    if (write.systemerror() == 0) return message;
    return "write error (" + reason(write.systemerror()) + ")";
}

std::vector<int16_t> trackchannels(const TrackList& info) {
    return pertrack<int16_t>(info, NOCHANNEL, [](const TrackInfo& r) { return r.channel_; });
}

std::vector<uint8_t> setuptracks(const TrackList& info) {
    return pertrack<uint8_t>(info, 0, [](const TrackInfo& r) { return r.sysex_ > 0; });
}

std::vector<uint16_t> channeluses(const TrackList& info) {
    return pertrack<uint16_t>(info, 0, [](const TrackInfo& r) {
        uint16_t uses = 0;
        for (int16_t c = 0; c < 16; ++c)
            if (r.used_[c]) uses = static_cast<uint16_t>(uses | 1u << c);
        return uses;
    });
}

void copychunks(const TrackList& info, MidiInput& source, MidiWrite& write, bool beforetracks) {
    // A chunk that was stepped over ends inside the source: its body's
    // position is no larger.
    for (const ChunkInfo& c : info.chunks())
        if (c.beforetracks == beforetracks)
            write.chunk(c.type, c.length, MidiBody(source, c.startpos + 8));
}

bool writecopy(const TrackList& info, const Options& options, const Arrangement& arrangement,
               const Source& source, MidiWrite& write) {
    PartCopy reader(source.name(), source.stream());
    write.header(arrangement.format, 0, info.getunitsperbeat());
    copychunks(info, reader, write, true);
    const bool copied = options.flatten ? flattenarrangement(info, arrangement, source, write)
                                        : copyarrangement(info, arrangement, reader, write);
    if (copied) copychunks(info, reader, write, false);
    return copied;
}

bool writecopyto(const TrackList& info, const Options& options, const Arrangement& arrangement,
                 const Source& source, FILE* stream) {
    CopyWrite write(stream);
    const bool copied = writecopy(info, options, arrangement, source, write);
    return write.close() && copied;
}

void reportleftout(const TrackList& info, const Options& options, const Source& source) {
    // A copy of every track it holds is complete: a scan error can only lie
    // in a track that -remove or -keep left out, which the user asked for.
    if (info.errorseen() && (!options.removed.empty() || !options.kept.empty()))
        std::fprintf(stderr, "the damaged track of %s was left out of the copy\n", source.name());
}

int sortmidi(const TrackList& info, const Options& options, const Source& source,
             Destination& destination) {
    Arrangement arrangement;
    if (!arrangecopy(info, options, source, arrangement)) return 1;

    FILE* stream = destination.open();
    if (stream == nullptr) return 1;
    // A copy that fails is never committed: the destination's end
    // discards it.
    const bool written = writecopyto(info, options, arrangement, source, stream);
    // A destination written through a descriptor gets the copy now: the
    // messages of the run come before it.
    std::fflush(stderr);
    const bool done = written && destination.commit();
    if (done) reportleftout(info, options, source);
    // A copy into a folder is counted by the batch's closing line instead.
    if (done && options.into == nullptr)
        std::fprintf(stderr, "output written to %s\n", destination.name());
    // A signal held since the copy went in place ends the run only after
    // its last line is out: the line tells what the destination holds.
    std::fflush(stderr);
    std::fflush(stdout);
    // A worker of -into tells the run its exit code first: the destination's
    // end releases the signal then.
    if (options.into == nullptr) destination.release();
    return done ? 0 : 1;
}
