// The event parser: one event of a track chunk, reported through the
// operation that fits it or through the generic or raw one that the routing
// flags choose. Its common case, readevent, is inline (quoreldetail.h).
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

using namespace smfbytes;

namespace {

// The bytes after F0 of the reset messages, in the order they are compared.
struct ResetMessage {
    const uint8_t* bytes;
    void (MidiRead::*report)();
};

constexpr ResetMessage RESETS[] = {
    {GMRESET, &MidiRead::gmreset},
    {GSRESET, &MidiRead::gsreset},
    {GSEXIT, &MidiRead::gsexit},
    {XGRESET, &MidiRead::xgreset},
};

// The length of data that begins with a count of up to four bytes, the
// count included; 0 when the n bytes at p hold no whole count.
uint64_t countedlength(const uint8_t* p, int32_t n) {
    uint32_t count = 0;
    for (int32_t k = 0; k < 4 && k < n; ++k) {
        count = count << 7 | (p[k] & 0x7F);
        if (p[k] < 0x80) return uint64_t{count} + k + 1;
    }
    return 0;
}

}  // namespace

bool sysexequal(const uint8_t* reference, const uint8_t* data, int32_t length) {
    if (*reference == 0xF0) ++reference;
    for (;; ++reference, ++data) {
        if (length <= 0 || *reference != *data) break;
        --length;
        if (*reference == 0xF7) break;
    }
    return length == 0;
}

int32_t MidiRead::readotherevent(int32_t end) {
    int16_t status;
    const uint8_t* next = next_ < limit_ ? next_ : lookthrough(1);
    if (next && *next < 0x80 && status_ != -1) {
        status = status_;   // running status: the byte is the event's first data byte
    } else if (next) {
        status = *next;
        skip(1);
    } else {
        status = readbyte();   // reports the end of the data
    }
    if (status == -1) return 0;

    int32_t ok;
    if (status < 0x80) {
        char message[32];
        std::snprintf(message, sizeof message, "illegal midi command %02X", status);
        error(message);
        return 0;
    } else if (status < 0xF0) {
        ok = channelmessage(status);
    } else if (status == SYSEX) {
        ok = sysexevent(end);
    } else if (status == SYSEXPACKET) {
        ok = sysexpacket(end);
    } else if (status == META) {
        ok = metaevent();
    } else {
        ok = systemmessage(status);
    }
    return ok ? curpos_ - eventpos_ : 0;
}

int32_t MidiRead::channelmessage(int16_t status) {
    int16_t channel = status & 0x0F;
    int16_t kind = status & 0xF0;
    int16_t count = channeldatabytes(status);
    const uint8_t* data = consume(count);
    if (!data) return 0;
    status_ = status;
    int16_t first = data[0];
    int16_t second = count == 2 ? data[1] : 0;
    if ((first | second) >= 0x80 && !invaliddata(kind, first, second)) {
        event(status, count, data);
        return 1;
    }

    switch (kind) {
    case 0x80:
        if (flags_ & RAWNOTE) event(status, count, data);
        else noteoff(channel, first, second);
        break;
    case 0x90:
        if (flags_ & RAWNOTE) event(status, count, data);
        else if (second != 0) noteon(channel, first, second);
        else noteoff(channel, first, 0);
        break;
    case 0xA0:
        if (flags_ & RAWPOLYAFTERTOUCH) event(status, count, data);
        else polyaftertouch(channel, first, second);
        break;
    case 0xB0:
        if (flags_ & RAWCONTROL) event(status, count, data);
        else if (flags_ & GENERICCONTROL) control(channel, first, second);
        else dispatchcontrol(channel, first, second);
        break;
    case 0xC0:
        if (flags_ & RAWPROGRAM) event(status, count, data);
        else program(channel, first);
        break;
    case 0xD0:
        if (flags_ & RAWAFTERTOUCH) event(status, count, data);
        else aftertouch(channel, first);
        break;
    default:
        if (flags_ & RAWPITCHBEND) event(status, count, data);
        else pitchbend(channel, static_cast<int16_t>(first + 128 * second));
        break;
    }
    return 1;
}

// A channel message with a data byte above 127: its warnings, and whether
// it is reported as usual (false: raw, as RAWINVALID asks). A controller
// value and a program have warnings of their own, given every time; any
// other such byte is warned of once per track.
bool MidiRead::invaliddata(int16_t kind, int16_t first, int16_t second) {
    bool other = true;
    if (kind == 0xB0) {
        if (second >= 0x80) warning("invalid control value used");
        other = first >= 0x80;
    } else if (kind == 0xC0) {
        warning("invalid program used");
        other = false;
    }
    if (other && !datawarned_) {
        datawarned_ = 1;
        warning("invalid data byte used in a channel message");
    }
    return !(flags_ & RAWINVALID);
}

int32_t MidiRead::systemmessage(int16_t status) {
    int16_t count = systemdatabytes(status);
    switch (status) {
    case 0xF2: case 0xF3: case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
        break;
    default: {
        char message[32];
        std::snprintf(message, sizeof message, "unexpected command byte %02X", status);
        error(message);
        return 0;
    }
    }
    const uint8_t* data = nullptr;
    if (count > 0 && !(data = consume(count))) return 0;
    if (flags_ & RAWSYSTEM) {
        event(status, count, data);
        return 1;
    }
    switch (status) {
    case 0xF2: songposition(static_cast<int16_t>(data[0] + 128 * data[1])); break;
    case 0xF3: songselect(data[0]); break;
    case 0xF6: tunerequest(); break;
    case 0xF8: clock(); break;
    case 0xFA: songstart(); break;
    case 0xFB: songcontinue(); break;
    case 0xFC: songstop(); break;
    default: activesense(); break;
    }
    return 1;
}

int32_t MidiRead::sysexevent(int32_t end) {
    int32_t length = sysexlength(end > curpos_ ? static_cast<uint32_t>(end - curpos_) : 0);
    if (length == 0) {
        error("end of sysex not found or sysex too large");
        return 0;
    }
    const uint8_t* data = eventdata(length);
    if (!data && bodypos_ < 0) return 0;
    if (flags_ & GENERICSYSEX) {
        if (flags_ & RAWSYSTEM) event(0xF0, length, data);
        else sysex(length, data);
        return 1;
    }
    for (const ResetMessage& reset : RESETS) {
        if (data && sysexequal(reset.bytes, data, length)) {
            (this->*reset.report)();
            return 1;
        }
    }
    sysex(length, data);
    return 1;
}

// A further packet of a divided message, or an escape: F7, a count and as
// many bytes, all inside the chunk. It has no operation of its own: it goes
// to event, its data the count and the bytes, as sysex data holds its count.
int32_t MidiRead::sysexpacket(int32_t end) {
    const uint32_t limit = end > curpos_ ? static_cast<uint32_t>(end - curpos_) : 0;
    int16_t n;
    const uint8_t* p = lookahead(limit, n);
    const uint64_t length = p ? countedlength(p, n) : 0;
    if (length == 0 || length > limit) {
        error("unexpected command byte F7");
        return 0;
    }
    const uint8_t* data = eventdata(static_cast<int32_t>(length));
    if (!data && bodypos_ < 0) return 0;
    event(SYSEXPACKET, static_cast<int32_t>(length), data);
    return 1;
}

const uint8_t* MidiRead::lookahead(uint32_t limit, int16_t& n) {
    n = static_cast<int16_t>(std::min<uint32_t>(BUFSIZE, limit));
    // Where nothing of the chunk is left, what follows belongs to another.
    if (n == 0) return nullptr;
    const uint8_t* p = peekown(n);
    if (!p) {
        n = bufavail();
        p = peekown(n);
    }
    return p;
}

// Whether an event follows at pos, a delta time and a status byte, inside
// the chunk that ends at chunkend: then a count that ends there is right.
// Other events may stand between the packets of a divided message (a merge
// of tracks puts them there), so its F7 packet need not come next.
bool MidiRead::packetat(int64_t pos, int64_t chunkend) {
    uint8_t next[5];
    const int64_t room = std::min<int64_t>(chunkend - pos, sizeof next);
    if (pos < 0 || pos > INT32_MAX || room < 2) return false;
    const int16_t got = readat(static_cast<int32_t>(pos), next, static_cast<int16_t>(room));
    for (int16_t k = 0; k < 4 && k + 1 < got; ++k) {
        if (next[k] < 0x80) return next[k + 1] >= 0x80;
    }
    return false;
}

int32_t MidiRead::sysexlength(uint32_t limit) {
    int16_t n;
    const uint8_t* p = lookahead(limit, n);
    if (!p) return 0;
    // The file form: a count of one or two bytes that points at the F7.
    if (p[0] < 0x80) {
        int32_t count = p[0];
        if (count + 1 <= n && p[count] == 0xF7) return count + 1;
    } else if (n >= 2 && p[1] < 0x80) {
        int32_t count = (p[0] & 0x7F) * 128 + p[1];
        if (count + 2 <= n && p[count + 1] == 0xF7) return count + 2;
    }
    // The file form of an event larger than the window: a count of up to
    // four bytes that points at an F7 within the chunk.
    const uint64_t total = countedlength(p, n);
    if (total > static_cast<uint64_t>(n) && total <= limit) {
        const int64_t last = int64_t{curpos_} + static_cast<int64_t>(total) - 1;
        uint8_t closing = 0;
        if (last < filesize_ && readat(static_cast<int32_t>(last), &closing, 1) == 1 &&
            closing == SYSEXPACKET)
            return static_cast<int32_t>(total);
    }
    // The first packet of a divided message: its count holds data without
    // an F7, and an event follows it.
    if (total > 0 && total < limit &&
        packetat(curpos_ + static_cast<int64_t>(total), curpos_ + int64_t{limit}))
        return static_cast<int32_t>(total);
    for (int16_t k = 0; k < n; ++k) {
        if (p[k] == 0xF7) return k + 1;
    }
    return 0;
}

int32_t MidiRead::metaevent() {
    // An end of data met before this event does not count as cutting its
    // header short.
    EofScope scope(*this, EofScope::KEEP);
    bodypos_ = -1;   // until its data is taken
    int16_t type = readbyte();
    uint32_t length = readvarlen();   // at most 2^28 - 1
    if (cut_) return 0;   // the chunk ends inside the header
    int32_t metaend = positionafter(curpos_, length);
    // A length beyond the chunk's end keeps the bytes the chunk holds.
    const bool cut = !eof_ && pastchunk(length);
    if (cut) {
        cutoff();
        length = static_cast<uint32_t>(eventlimit_ - curpos_);
        metaend = eventlimit_;
    }
    if (eof_) {
        // The data ended inside the header: report what was read.
        if (flags_ & RAWSYSTEM) event(0xFF, 0, nullptr);
        else meta(type, 0, nullptr);
    } else if (cut && (flags_ & (RAWSYSTEM | GENERICMETA))) {
        // The raw form would carry the length field that the cut made wrong.
        meta(type, static_cast<int32_t>(length), eventdata(static_cast<int32_t>(length)));
    } else if (flags_ & RAWSYSTEM) {
        // Type byte, length field and data go out together.
        int32_t total = static_cast<int32_t>(length) + varlenbytes_ + 1;
        seek(curpos_ - varlenbytes_ - 1);
        event(0xFF, total, eventdata(total));
    } else if (flags_ & GENERICMETA) {
        meta(type, static_cast<int32_t>(length), eventdata(static_cast<int32_t>(length)));
    } else {
        dispatchmeta(type, static_cast<int32_t>(length));
    }
    // Whatever the operation read, the next event begins where the length
    // field says this one ends; a cut one ends its track.
    seek(metaend);
    if (cut) eof_ = 1;
    else if (type == ENDOFTRACK && !eof_) trackended_ = 1;
    return 1;
}

const uint8_t* MidiRead::eventdata(int32_t n) {
    bodypos_ = -1;
    if (n <= BUFSIZE) return consume(static_cast<int16_t>(n));
    // Never hold more than the file can still deliver.
    if (n > filesize_ - curpos_) {
        endofdata();
        return nullptr;
    }
    if ((flags_ & STREAMLARGE) || n > MAXWHOLE) {
        // Left in the input, where a writer can read it in pieces.
        if (!(flags_ & STREAMLARGE)) warning("midi event larger than internal bufsize ignored");
        bodypos_ = curpos_;
        seek(curpos_ + n);
        return nullptr;
    }
    if (n > largesize_) {
        large_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(n)]);
        largesize_ = large_ ? n : 0;
        if (!large_) {
            error("not enough memory for a midi event");
            return nullptr;
        }
    }
    if (readlarge(curpos_, large_.get(), n) != n) {
        endofdata();
        return nullptr;
    }
    seek(curpos_ + n);
    return large_.get();
}

MidiBody MidiRead::bodyof(const uint8_t* data) {
    if (data || bodypos_ < 0) return MidiBody(data);
    return MidiBody(*this, bodypos_);
}
