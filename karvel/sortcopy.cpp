// The sorted copy: each source track, in the new order, replayed through a
// second reader whose operations hand every event to the writer.
#include "karvel.h"

namespace {

constexpr int16_t ENDOFTRACK = 0x2F;

}  // namespace

SortCopy::SortCopy(const char* filename, FILE* f, MidiWrite& write)
    : MidiRead(filename, f, 0), write_(write) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX;
}

void SortCopy::trackstart(int16_t, uint32_t, int16_t) { write_.trackstart(); }
void SortCopy::trackend(int16_t) { write_.trackend(); }
void SortCopy::time(uint32_t delta) { write_.time(delta); }

// The writer ends every track with its own end-of-track event, at the time
// still pending from the dropped one.
void SortCopy::meta(int16_t type, int32_t length, const uint8_t* data) {
    if (type != ENDOFTRACK) write_.meta(type, length, data);
}

void SortCopy::program(int16_t channel, int16_t program) { write_.program(channel, program); }
void SortCopy::control(int16_t channel, int16_t controller, int16_t value) {
    write_.control(channel, controller, value);
}
void SortCopy::noteon(int16_t channel, int16_t note, int16_t velocity) {
    write_.noteon(channel, note, velocity);
}
void SortCopy::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    write_.noteoff(channel, note, velocity);
}
void SortCopy::pitchbend(int16_t channel, int16_t value) { write_.pitchbend(channel, value); }
void SortCopy::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
    write_.polyaftertouch(channel, note, pressure);
}
void SortCopy::aftertouch(int16_t channel, int16_t pressure) {
    write_.aftertouch(channel, pressure);
}
void SortCopy::songposition(int16_t position) { write_.songposition(position); }
void SortCopy::songselect(int16_t song) { write_.songselect(song); }
void SortCopy::tunerequest() { write_.tunerequest(); }
void SortCopy::clock() { write_.clock(); }
void SortCopy::songstart() { write_.songstart(); }
void SortCopy::songcontinue() { write_.songcontinue(); }
void SortCopy::songstop() { write_.songstop(); }
void SortCopy::activesense() { write_.activesense(); }
void SortCopy::sysex(int32_t length, const uint8_t* data) { write_.sysex(length, data); }

// The first damage ends the copy; what the reader finds after it in the
// same track would only repeat the news.
void SortCopy::error(const char* message) {
    if (failed_) return;
    failed_ = true;
    std::printf("// error: %s\n", message);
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
