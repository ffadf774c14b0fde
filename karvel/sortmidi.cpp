// The sort step: the new order, its notices, and the copy to the destination.
#include <cerrno>
#include <cstring>

#include "karvel.h"

namespace {

// The writer of the copy reports its first failure only: a full disk
// refuses every block after the first, and one line says it all. A failed
// write names the system's reason.
class CopyWrite : public MidiWrite {
public:
    using MidiWrite::MidiWrite;
    ~CopyWrite() override { close(); }

    void error(const char* message) override {
        const int cause = errno;
        if (reported_) return;
        reported_ = true;
        if (cause != 0 && std::strcmp(message, "write error (maybe disk full)") == 0)
            std::fprintf(stderr, "midi write error: write error (%s)\n", reason(cause).c_str());
        else
            MidiWrite::error(message);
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

void reportopenfailure(const Source& source) {
    std::fprintf(stderr, "could not open %s: %s\n", source.name(), reason(errno).c_str());
}

std::vector<int16_t> trackchannels(const TrackList& info) {
    return pertrack<int16_t>(info, NOCHANNEL, [](const TrackInfo& r) { return r.channel_; });
}

std::vector<uint8_t> setuptracks(const TrackList& info) {
    return pertrack<uint8_t>(info, 0, [](const TrackInfo& r) { return r.sysex_ > 0; });
}

bool writecopy(const TrackList& info, const Options& options, const Arrangement& arrangement,
               const Source& source, MidiWrite& write) {
    if (options.flatten) {
        write.header(arrangement.format, 0, info.getunitsperbeat());
        return flattenarrangement(info, arrangement, source, write);
    }
    errno = 0;
    PartCopy reader(source.path(), nullptr);
    if (reader.getf() == nullptr) {
        // The scan opened it; the copy's own open can still fail.
        reportopenfailure(source);
        return false;
    }
    write.header(arrangement.format, 0, info.getunitsperbeat());
    return copyarrangement(info, arrangement, reader, write);
}

int sortmidi(const TrackList& info, const Options& options, const Source& source,
             Destination& destination) {
    Arrangement arrangement;
    if (!arrangecopy(info, options, source, arrangement)) return 1;

    FILE* stream = destination.open();
    if (stream == nullptr) return 1;
    CopyWrite write(stream);
    const bool copied = writecopy(info, options, arrangement, source, write);
    // A copy that fails is never committed: the destination's end
    // discards it.
    const bool written = write.close() && copied;
    // A destination written through a descriptor gets the copy now: the
    // messages of the run come before it.
    std::fflush(stderr);
    if (!written || !destination.commit()) return 1;
    std::fprintf(stderr, "output written to %s\n", destination.name());
    return 0;
}
