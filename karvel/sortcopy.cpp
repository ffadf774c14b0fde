// The sorted copy: each source track, in the new order, replayed through a
// second reader whose operations hand every event to the writer.
#include "karvel.h"

SortCopy::SortCopy(const char* filename, FILE* f, MidiWrite& write)
    : MidiRead(filename, f, 0), write_(write) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | STREAMLARGE | RAWINVALID | NOTIME |
             NOPROGRESS;
}

QUOREL_FORWARDING_DEFINITIONS(SortCopy)

int32_t SortCopy::readevent(int32_t end) {
    const int32_t length = MidiRead::readevent(end);
    if (length <= 0) return length;
    // What time, noteon, noteoff and control hand on, without the calls.
    takeplainevents(end, [this](uint32_t delta, int16_t status, int16_t first, int16_t second) {
        write_.time(delta);
        writeplain(write_, status, first, second);
        return true;
    });
    return length;
}

// The first damage ends the copy; what the reader finds after it in the
// same track would only repeat the news.
void SortCopy::error(const char* message) {
    if (failed_) return;
    failed_ = true;
    std::fflush(stderr);   // what came before it, first
    std::printf("// error: %s\n", message);
}

void SortCopy::warning(const char* message) {
    if (!repeatedwarning(message)) MidiRead::warning(message);
}

bool copytrack(const TrackList& info, int16_t source, int16_t place, SortCopy& reader) {
    const TrackInfo* record = info.track(source);
    if (record == nullptr) {
        // The scan ended before this track: there is nothing to seek to.
        char message[48];
        std::snprintf(message, sizeof message, "track %d could not be read", source);
        reader.error(message);
        return false;
    }
    reader.seek(record->startpos_);
    return reader.readtrack(place) && !reader.failed();
}

void copychunks(const TrackList& info, MidiInput& source, MidiWrite& write, bool beforetracks) {
    // A chunk that was stepped over ends inside the source: its body's
    // position is no larger.
    for (const ChunkInfo& c : info.chunks())
        if (c.beforetracks == beforetracks)
            write.chunk(c.type, c.length, MidiBody(source, c.startpos + 8));
}

bool copytracks(const TrackList& info, const TrackOrder& order, SortCopy& reader,
                MidiWrite& write) {
    write.header(info.getformat(), 0, info.getunitsperbeat());
    for (int i = 0; i < order.ntracks; ++i) {
        // A failed write fails the copy: what follows would be lost too.
        if (write.failed()) return false;
        if (!copytrack(info, order.order[i], static_cast<int16_t>(i + 1), reader)) return false;
    }
    return true;
}
