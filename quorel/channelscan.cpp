// The track channel scan: a pre-scan of the start of a track that tells
// trackstart which channel the track uses.
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <climits>

using namespace smfbytes;

int16_t MidiRead::scanchannel(uint32_t length) {
    const int32_t start = curpos_;
    // The track's own parse meets any end of data itself.
    EofScope scope(*this, EofScope::DROP);
    // Events cannot begin behind the end of the data.
    const int32_t chunkend = std::min(positionafter(start, length), filesize_);

    // The first 1024 bytes of the track decide; the peek fills the window
    // at the track's start when it holds less.
    int16_t d = static_cast<int16_t>(std::min<uint32_t>(BUFSIZE, length));
    if (d == 0) return NOCHANNEL;
    if (!peekown(d)) {
        d = bufavail();
        if (!peekown(d)) return NOCHANNEL;
    }
    const int32_t decided = start + d;

    int16_t result = NOCHANNEL;
    int16_t running = -1;
    quiet_ = true;
    // Without a channel message in the first part, walk on to the first one
    // of the chunk.
    while (curpos_ < (result == NOCHANNEL ? chunkend : decided)) {
        const int32_t before = curpos_;
        int16_t channel = NOCHANNEL;
        bool goon = scanevent(chunkend, running, channel);
        if (channel != NOCHANNEL) {
            if (result == NOCHANNEL) {
                result = channel;
            } else if (channel != result) {
                result = MULTICHANNEL;
                break;
            }
        }
        if (!goon || eof_ || curpos_ <= before) break;
    }
    seek(start);
    quiet_ = false;
    return result;
}

// Nothing behind the chunk's end belongs to the track: an event that does
// not end inside the chunk ends the scan, unread, and so does one cut
// short by the end of the data.
bool MidiRead::scanevent(int32_t chunkend, int16_t& running, int16_t& channel) {
    readvarlen();
    if (eof_ || curpos_ >= chunkend) return false;
    int16_t status;
    const uint8_t* next = peekown(1);
    if (next && *next < 0x80 && running != -1) {
        status = running;
    } else {
        status = readbyte();
    }
    if (status < 0x80) return false;   // no status byte, or the end of the data

    if (status < 0xF0) {
        if (!stepinside(chunkend, static_cast<uint32_t>(channeldatabytes(status)))) return false;
        channel = status & 0x0F;
        running = status;
        return true;
    }
    switch (status) {
    case 0xF0: {
        const int32_t n = sysexlength(static_cast<uint32_t>(chunkend - curpos_));
        return n > 0 && stepinside(chunkend, static_cast<uint32_t>(n));
    }
    case 0xF2:
        return stepinside(chunkend, 2);
    case 0xF3:
        return stepinside(chunkend, 1);
    case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
        return true;
    case 0xFF: {
        // Nothing after the end of track belongs to the track.
        if (readbyte() == ENDOFTRACK) return false;
        uint32_t n = readvarlen();
        return !eof_ && stepinside(chunkend, n);
    }
    default:
        return false;
    }
}

bool MidiRead::stepinside(int32_t chunkend, uint32_t n) {
    if (curpos_ > chunkend || n > static_cast<uint32_t>(chunkend - curpos_)) return false;
    if (n == 0) return true;
    // Large events are stepped over by their length, unread.
    if (n > static_cast<uint32_t>(BUFSIZE)) seek(curpos_ + static_cast<int32_t>(n));
    else consume(static_cast<int16_t>(n));
    return true;
}
