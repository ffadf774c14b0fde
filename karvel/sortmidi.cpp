// The sort step: the new order, its notices, and the copy to the destination.
#include "karvel.h"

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
    SortCopy reader(options.srcfile, nullptr, write);
    const bool copied = copytracks(info, order, reader, write);
    // The writer reports its own failures ("midi write error: ..."). A copy
    // that fails is never committed: the destination's end discards it.
    const bool written = write.close() && copied;
    if (!written || !destination.commit()) return 1;
    std::fprintf(stderr, "output written to %s\n", options.dstfile);
    return 0;
}
