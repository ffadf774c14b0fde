// The sorted copy: each source track, in the new order, replayed through a
// second reader whose operations hand every event to the writer.
#include "karvel.h"

SortCopy::SortCopy(const char* filename, FILE* f, MidiWrite& write)
    : MidiRead(filename, f, 0), write_(write) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | STREAMLARGE | NOTIME | NOPROGRESS;
}

QUOREL_FORWARDING_DEFINITIONS(SortCopy)

int32_t SortCopy::readevent(int32_t end) {
    const int32_t length = MidiRead::readevent(end);
    // Progress and time keeping would need every event on its own.
    if (length > 0 && (flags_ & (NOTIME | NOPROGRESS)) == (NOTIME | NOPROGRESS)) copyrun(end);
    return length;
}

void SortCopy::copyrun(int32_t end) {
    // The reader's state, in locals until the run ends.
    const uint8_t* const start = buf_ + bufpos_;
    const uint8_t* const held = start + bufavail_;   // all inside the chunk
    const uint8_t* p = start;
    const uint8_t* event = nullptr;
    int16_t status = status_;
    uint32_t ticks = tickpos_;
    uint8_t deltabytes = 0;
    // The longest event taken: two delta bytes, a status and two data.
    while (!eof_ && held - p >= 5 && curpos_ + (p - start) < end) {
        uint32_t delta = p[0];
        uint8_t n = 1;
        if (delta >= 0x80) {
            if (p[1] >= 0x80) break;
            delta = (delta & 0x7F) << 7 | p[1];
            n = 2;
        }
        const uint8_t* message = p + n;
        const uint8_t* data = message;
        int16_t next = status;
        if (*message >= 0x80) {
            next = *message;
            ++data;
        }
        const int16_t kind = next & 0xF0;
        const int16_t channel = next & 0x0F;
        const int16_t first = data[0];
        const int16_t second = data[1];
        const bool note = kind == 0x80 || kind == 0x90;
        if (next < 0 || (!note && (kind != 0xB0 || second >= 0x80))) break;
        write_.time(delta);
        if (kind == 0x90 && second != 0) write_.noteon(channel, first, second);
        else if (note) write_.noteoff(channel, first, second);
        else write_.control(channel, first, second);
        ticks += delta;
        status = next;
        deltabytes = n;
        event = message;
        p = data + 2;
    }
    if (p == start) return;
    const int32_t eventat = curpos_ + static_cast<int32_t>(event - start);
    status_ = status;
    tickpos_ = ticks;
    varlenbytes_ = deltabytes;
    const int16_t taken = static_cast<int16_t>(p - start);
    bufavail_ = static_cast<int16_t>(bufavail_ - taken);
    bufpos_ = static_cast<int16_t>(bufpos_ + taken);
    curpos_ += taken;
    eventpos_ = eventat;
}

// The first damage ends the copy; what the reader finds after it in the
// same track would only repeat the news.
void SortCopy::error(const char* message) {
    if (failed_) return;
    failed_ = true;
    std::fflush(stderr);   // what came before it, first
    std::printf("// error: %s\n", message);
}

bool copytracks(const TrackList& info, const TrackOrder& order, SortCopy& reader,
                MidiWrite& write) {
    write.header(info.getformat(), 0, info.getunitsperbeat());
    for (int i = 0; i < order.ntracks; ++i) {
        // A failed write fails the copy: what follows would be lost too.
        if (write.failed()) return false;
        const TrackInfo* record = info.track(order.order[i]);
        if (record == nullptr) {
            // The scan ended before this track: there is nothing to seek to.
            char message[48];
            std::snprintf(message, sizeof message, "track %d could not be read", order.order[i]);
            reader.error(message);
            return false;
        }
        reader.seek(record->startpos_);
        if (!reader.readtrack(static_cast<int16_t>(i + 1)) || reader.failed()) return false;
    }
    return true;
}
