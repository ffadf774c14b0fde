// The Standard MIDI File structure around the events: the header chunk,
// track chunks whose lengths are filled in when they end, one end-of-track
// event per track, and the final track count.
#include <algorithm>

#include "quorel.h"
#include "smfbytes.h"

using namespace smfbytes;

void MidiWrite::header(int16_t format, int16_t ntracks, int16_t unitsperbeat) {
    seek(0);
    write32(MTHD);
    write32(HEADERLENGTH);
    write16(static_cast<uint16_t>(format));
    write16(static_cast<uint16_t>(ntracks));
    unitsperbeat_ = unitsperbeat;
    write16(static_cast<uint16_t>(unitsperbeat));
}

void MidiWrite::trackstart() {
    if (trackpos_ > 0) trackend();
    counttrack();
    eotwritten_ = 0;
    status_ = -1;
    pendingtime_ = 0;
    trackpos_ = filesize_;
    seek(filesize_);
    write32(MTRK);
    write32(0);
}

void MidiWrite::counttrack() {
    // Readers take the header's count as a signed 16-bit number: a larger
    // one would stand for no tracks or a few. The track is written, but the
    // file cannot say that it is there.
    if (ntracks_ == INT16_MAX) {
        if (!toomanytracks_) fail("more than 32767 tracks: the midi header cannot count them");
        toomanytracks_ = true;
        return;
    }
    ntracks_ = static_cast<int16_t>(ntracks_ + 1);
}

void MidiWrite::track(uint32_t length, MidiBody events) {
    if (trackpos_ > 0) trackend();
    counttrack();
    chunkbytes(MTRK, length, events);
}

void MidiWrite::trackend() {
    seek(filesize_);
    if (!eotwritten_) endoftrack();
    if (trackpos_ > 0) {
        seek(trackpos_ + 4);
        write32(static_cast<uint32_t>(filesize_ - trackpos_ - 8));
        trackpos_ = 0;
    }
}

void MidiWrite::chunk(uint32_t type, uint32_t length, MidiBody data) {
    if (trackpos_ > 0) trackend();
    chunkbytes(type, length, data);
}

void MidiWrite::chunkbytes(uint32_t type, uint32_t length, const MidiBody& data) {
    seek(filesize_);
    write32(type);
    write32(length);
    // A chunk the reader found lies inside its input, below 2 GiB.
    writebody(static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX)), data);
}

void MidiWrite::endoftrack() {
    if (eotwritten_) return;
    eotwritten_ = 1;
    writemeta(ENDOFTRACK, 0, nullptr);
}

// The steps that complete the file before its last flush.
void MidiWrite::writeframing() {
    if (ntracks_ > 0) {
        seek(TRACKCOUNTPOS);
        write16(static_cast<uint16_t>(ntracks_));
    }
    if (trackpos_ > 0) trackend();
}
