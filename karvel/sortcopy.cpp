// The sorted copy: each source track, in the new order, replayed through a
// second reader whose operations hand every event to the writer.
#include <cstdlib>

#include "karvel.h"

namespace {

constexpr int16_t ENDOFTRACK = 0x2F;

}  // namespace

SortCopy::SortCopy(const char* filename, FILE* f, MidiWrite& write, Destination* destination)
    : MidiRead(filename, f, 0), write_(write), destination_(destination) {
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
    return reader.readtrack(place) != 0;
}

bool copytracks(const TrackList& info, const TrackOrder& order, SortCopy& reader,
                MidiWrite& write) {
    write.header(info.getformat(), 0, info.getunitsperbeat());
    for (int i = 0; i < order.ntracks; ++i) {
        if (!copytrack(info, order.order[i], static_cast<int16_t>(i + 1), reader)) return false;
    }
    return true;
}

int sortmidi(const TrackList& info, const Options& options) {
    Arrangement arrangement;
    if (!arrangecopy(info, options, arrangement)) return 1;

    Destination destination(options.dstfile);
    FILE* stream = destination.open();
    if (stream == nullptr) return 1;
    MidiWrite write(stream);
    SortCopy reader(options.srcfile, nullptr, write, &destination);
    write.header(arrangement.format, 0, info.getunitsperbeat());
    const bool copied =
        options.flatten ? flattenarrangement(info, arrangement, options.srcfile, write)
                        : copyarrangement(info, arrangement, options.srcfile, reader, write);
    // The writer reports its own failures ("midi write error: ...").
    const bool written = write.close() && copied;
    if (!written || !destination.commit()) return 1;
    std::fprintf(stderr, "output written to %s\n", options.dstfile);
    return 0;
}
