// The sorted copy: each source track, in the new order, replayed through a
// second reader whose operations hand every event to the writer.
#include <cstdlib>

#include "karvel.h"

SortCopy::SortCopy(const char* filename, FILE* f, MidiWrite& write, Destination* destination)
    : MidiRead(filename, f, 0), write_(write), destination_(destination) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | STREAMLARGE;
}

QUOREL_FORWARDING_DEFINITIONS(SortCopy)

void SortCopy::error(const char* message) {
    std::printf("// error: %s\n", message);
    if (destination_ != nullptr) destination_->discard();
    std::exit(1);
}

std::vector<int16_t> trackchannels(const TrackList& info) {
    // A count read as negative stands for more tracks than can be sorted.
    const int32_t ntracks = static_cast<uint16_t>(info.getntracks());
    std::vector<int16_t> channels(static_cast<size_t>(ntracks), NOCHANNEL);
    for (int32_t n = 1; n <= ntracks && n <= INT16_MAX; ++n) {
        if (const TrackInfo* record = info.track(static_cast<int16_t>(n)))
            channels[n - 1] = record->channel_;
    }
    return channels;
}

bool copytracks(const TrackList& info, const TrackOrder& order, SortCopy& reader,
                MidiWrite& write) {
    write.header(info.getformat(), 0, info.getunitsperbeat());
    for (int i = 0; i < order.ntracks; ++i) {
        const TrackInfo* record = info.track(order.order[i]);
        if (record == nullptr) {
            // The scan ended before this track: there is nothing to seek to.
            char message[48];
            std::snprintf(message, sizeof message, "track %d could not be read", order.order[i]);
            reader.error(message);
            return false;
        }
        reader.seek(record->startpos_);
        if (!reader.readtrack(static_cast<int16_t>(i + 1))) return false;
    }
    return true;
}

int sortmidi(const TrackList& info, const Options& options) {
    const std::vector<int16_t> channels = trackchannels(info);
    const TrackOrder order =
        computeorder(channels, std::span(options.wanted.data(), options.nwanted),
                     options.moveempty, options.channel);
    if (order.toomany) {
        std::fprintf(stderr, "Too many tracks. Cannot sort\n");
        return 1;
    }
    if (order.track1notice) std::fprintf(stderr, "track 1 cannot be moved!\n");
    if (order.unchanged)
        std::fprintf(stderr, "Tracks of %s are already sorted. Building a safe copy.\n",
                     options.srcfile);

    Destination destination(options.dstfile);
    FILE* stream = destination.open();
    if (stream == nullptr) return 1;
    MidiWrite write(stream);
    SortCopy reader(options.srcfile, nullptr, write, &destination);
    const bool copied = copytracks(info, order, reader, write);
    // The writer reports its own failures ("midi write error: ...").
    const bool written = write.close() && copied;
    if (!written || !destination.commit()) return 1;
    std::fprintf(stderr, "output written to %s\n", options.dstfile);
    return 0;
}
