// The event layer of the writer: one operation per kind of track event, with
// delta time kept pending until the next event and running status for note
// messages only.
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace smfbytes;

namespace {

constexpr int16_t MAXLOG2DENOM = 14;

// The first bytes of a body: enough for a count and the byte before it.
struct Head {
    uint8_t bytes[5] = {};
    int32_t count = 0;
    Head(const MidiBody& body, int32_t length)
        : count(body.read(0, bytes, static_cast<int16_t>(std::min<int32_t>(length, 5)))) {}
};

// Whether length bytes that begin with these count bytes hold a count that
// covers them exactly: system-exclusive data in the file form (a whole
// message, or one packet of a divided one).
bool countcovers(int32_t length, const uint8_t* head, int32_t headcount) {
    uint32_t count = 0;
    for (int32_t k = 0; k < 4 && k < length && k < headcount; ++k) {
        count = count << 7 | (head[k] & 0x7F);
        if (head[k] < 0x80) return int64_t{count} + k + 1 == length;
    }
    return false;
}

}  // namespace

// --- time, status and bodies ------------------------------------------------

void MidiWrite::time(uint32_t delta) {
    if (delta >= LARGEPAUSE) warning(LARGEPAUSEWRITTEN);
    // Saturate rather than wrap, so that an impossible sum is still refused.
    pendingtime_ = delta > UINT32_MAX - pendingtime_ ? UINT32_MAX : pendingtime_ + delta;
}

int16_t MidiWrite::taketime(uint8_t* out) {
    uint32_t delta = pendingtime_;
    pendingtime_ = 0;
    if (delta >= VARLENLIMIT) {
        // Keep the event, at the largest distance a file can hold.
        const std::string message = "delta time " + std::to_string(delta) +
                                    " too large for a midi file; written as " +
                                    std::to_string(VARLENLIMIT - 1);
        fail(message.c_str());
        delta = VARLENLIMIT - 1;
    }
    return encodevarlen(delta, out);
}

void MidiWrite::writetime() {
    uint8_t bytes[4];
    writedata(taketime(bytes), bytes);
}

void MidiWrite::writestatus(int16_t code) {
    if (statusneeded(code, 0)) writebyte(code);
}

void MidiWrite::writemessageslow(int16_t status, int16_t count, int16_t first,
                                 int16_t second) {
    constexpr int16_t LONGEST = 4 + 1 + 2;
    uint8_t* inbuffer = roomfor(LONGEST);
    // Assembled in place when the buffer has room.
    uint8_t local[LONGEST];
    uint8_t* bytes = inbuffer ? inbuffer : local;
    int16_t n = taketime(bytes);
    if (statusneeded(status, first)) bytes[n++] = static_cast<uint8_t>(status);
    if (count > 0) bytes[n++] = static_cast<uint8_t>(first);
    if (count > 1) bytes[n++] = static_cast<uint8_t>(second);
    if (inbuffer)
        advance(n);
    else
        writedata(n, local);
}

// A refused event writes nothing and leaves its delta time pending for the
// next one, so that the timing of the rest of the track is kept.
bool MidiWrite::bodyok(int32_t length, const MidiBody& data, const char* what) {
    std::string problem;
    if (length < 0)
        problem = " with a negative length";
    else if (length > 0 && !data.present())
        problem = " without its data";
    else if (static_cast<uint32_t>(length) >= VARLENLIMIT)
        problem = " too long for a midi file";
    if (problem.empty()) return true;
    fail((std::string(what) + problem + " not written").c_str());
    return false;
}

// --- raw events and channel messages ------------------------------------------

// Raw meta and system-exclusive events keep the rules of their kind.
void MidiWrite::event(int16_t status, int32_t length, MidiBody data) {
    if (!bodyok(length, data, "event")) return;
    const Head head(data, length);
    if (status == META && head.count > 0 && head.bytes[0] == ENDOFTRACK) return endoftrack();
    if (status == SYSEX) return writesysex(length, data);
    writetime();
    if (statusneeded(status, head.count > 0 ? head.bytes[0] : 0)) writebyte(status);
    writebody(length, data);
}

// A data byte of a channel message holds 7 bits: a value above them would
// be read as a status byte, so such an event is refused whole (its delta
// time stays pending); event() writes any bytes for a caller who means them.
bool MidiWrite::refusedata(const char* what, const char* name, int16_t value, int16_t limit) {
    const std::string message = std::string(what) + ": " + name + " " + std::to_string(value) +
                                " outside 0.." + std::to_string(limit) + "; not written";
    fail(message.c_str());
    return false;
}

namespace {

constexpr int16_t DATAMAX = 0x7F;
constexpr int16_t BENDMAX = 0x3FFF;

bool databyte(int16_t value) { return (value & ~DATAMAX) == 0; }

}  // namespace

bool MidiWrite::datapair(const char* what, const char* firstname, int16_t first,
                         const char* secondname, int16_t second) {
    if (databyte(first | second)) return true;
    return databyte(first) ? refusedata(what, secondname, second, DATAMAX)
                           : refusedata(what, firstname, first, DATAMAX);
}

void MidiWrite::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (!datapair("note-off", "note", note, "velocity", velocity)) return;
    writemessage(releasestatus(channel, velocity, status_), 2, note, velocity);
}

void MidiWrite::noteon(int16_t channel, int16_t note, int16_t velocity) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (!datapair("note-on", "note", note, "velocity", velocity)) return;
    writemessage(static_cast<int16_t>(0x90 + channel), 2, note, velocity);
}

void MidiWrite::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (!datapair("polyphonic aftertouch", "note", note, "pressure", pressure)) return;
    writemessage(static_cast<int16_t>(0xA0 + channel), 2, note, pressure);
}

void MidiWrite::control(int16_t channel, int16_t controller, int16_t value) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (!datapair("control change", "controller", controller, "value", value)) return;
    writemessage(static_cast<int16_t>(0xB0 + channel), 2, controller, value);
}

void MidiWrite::program(int16_t channel, int16_t program) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (!databyte(program)) {
        refusedata("program change", "program", program, DATAMAX);
        return;
    }
    writemessage(static_cast<int16_t>(0xC0 + channel), 1, program, 0);
}

void MidiWrite::aftertouch(int16_t channel, int16_t pressure) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (!databyte(pressure)) {
        refusedata("channel aftertouch", "pressure", pressure, DATAMAX);
        return;
    }
    writemessage(static_cast<int16_t>(0xD0 + channel), 1, pressure, 0);
}

// The value's two 7-bit halves are its data bytes.
void MidiWrite::pitchbend(int16_t channel, int16_t value) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    if (value < 0 || value > BENDMAX) {
        refusedata("pitch bend", "value", value, BENDMAX);
        return;
    }
    writemessage(static_cast<int16_t>(0xE0 + channel), 2, value & 0x7F, (value >> 7) & 0x7F);
}

#define QUOREL_NAMED_ENCODER(name, number, ...) \
    void MidiWrite::name(int16_t channel, int16_t value) { control(channel, number, value); }
QUOREL_NAMED_CONTROLLERS(QUOREL_NAMED_ENCODER)
#undef QUOREL_NAMED_ENCODER

// Refused whole rather than leave a parameter number without its value.
void MidiWrite::pitchbendrange(int16_t channel, int16_t semitones) {
    if (!databyte(semitones)) {
        refusedata("pitch bend range", "semitones", semitones, DATAMAX);
        return;
    }
    rpnmsb(channel, 0);
    rpnlsb(channel, 0);
    dataentry(channel, semitones);
}

// --- system messages ------------------------------------------------------------

void MidiWrite::songposition(int16_t position) {
    writemessage(0xF2, 2, position & 0x7F, (position >> 7) & 0x7F);
}

void MidiWrite::songselect(int16_t song) {
    writemessage(0xF3, 1, song, 0);
}

void MidiWrite::tunerequest() { event(0xF6, 0, nullptr); }
void MidiWrite::clock() { event(0xF8, 0, nullptr); }
void MidiWrite::songstart() { event(0xFA, 0, nullptr); }
void MidiWrite::songcontinue() { event(0xFB, 0, nullptr); }
void MidiWrite::songstop() { event(0xFC, 0, nullptr); }
void MidiWrite::activesense() { event(0xFE, 0, nullptr); }

// --- system exclusive -------------------------------------------------------------

// The data as a reader delivers it, in either form. A leading F0 is the
// message's own status only where a whole message in the file form follows
// it (the stored resets); otherwise it is data, the first byte of a count
// of 14,336 or more perhaps, and stays.
void MidiWrite::sysex(int32_t length, MidiBody data) {
    if (!bodyok(length, data, "system exclusive message")) return;
    const uint8_t* bytes = data.data();   // a body left in an input is a reader's
    if (bytes && length > 0 && bytes[0] == SYSEX &&
        (length == 1 || countcovers(length - 1, bytes + 1, length - 1)))
        return writesysex(length - 1, bytes + 1);
    writesysex(length, data);
}

// Data in the file form is written as it stands: its count covers it, and
// a divided message's packet has no F7. Data found by its F7, without a
// count of its own, gets one, so that any reader finds where it ends.
void MidiWrite::writesysex(int32_t length, const MidiBody& data) {
    // After F0 the file needs at least the message's own count.
    if (length == 0) {
        fail("system exclusive message without its length not written");
        return;
    }
    const Head head(data, length);
    const bool counted = countcovers(length, head.bytes, head.count);
    writetime();
    writestatus(SYSEX);
    if (!counted) writevarlen(static_cast<uint32_t>(length));
    writebody(length, data);
}

void MidiWrite::gmreset() { sysex(sizeof GMRESET, GMRESET); }
void MidiWrite::gsreset() { sysex(sizeof GSRESET, GSRESET); }
void MidiWrite::gsexit() { sysex(sizeof GSEXIT, GSEXIT); }
void MidiWrite::xgreset() { sysex(sizeof XGRESET, XGRESET); }

// --- meta events --------------------------------------------------------------------

// An end of track, however it comes, takes the end-of-track path: one per
// track.
void MidiWrite::meta(int16_t type, int32_t length, MidiBody data) {
    if (type == ENDOFTRACK) return endoftrack();
    if (!bodyok(length, data, "meta event")) return;
    writemeta(type, length, data);
}

void MidiWrite::writemeta(int16_t type, int32_t length, const MidiBody& data) {
    writetime();
    writestatus(META);
    writebyte(type);
    writevarlen(static_cast<uint32_t>(length));
    writebody(length, data);
}

void MidiWrite::text(int16_t type, int32_t length, MidiBody data) {
    if (length < 0) {
        if (!data.data()) {
            fail("text event without its data not written");
            return;
        }
        const size_t textlength = std::strlen(reinterpret_cast<const char*>(data.data()));
        // Longer than any event can be: let the length check refuse it.
        length = textlength >= VARLENLIMIT ? INT32_MAX : static_cast<int32_t>(textlength);
    }
    meta(type, length, data);
}

void MidiWrite::text(int16_t type, int32_t length, const char* data) {
    text(type, length, MidiBody(reinterpret_cast<const uint8_t*>(data)));
}

void MidiWrite::text(int16_t type, std::string_view data) {
    // Longer than any event can be: let the length check refuse it.
    const int32_t length =
        data.size() >= VARLENLIMIT ? INT32_MAX : static_cast<int32_t>(data.size());
    text(type, length, MidiBody(reinterpret_cast<const uint8_t*>(data.data())));
}

// The fixed meta writers write the same bytes as meta with the fixed length.

void MidiWrite::tempo(uint32_t msperbeat) {
    const uint8_t body[3] = {static_cast<uint8_t>(msperbeat >> 16),
                             static_cast<uint8_t>(msperbeat >> 8),
                             static_cast<uint8_t>(msperbeat)};
    meta(TEMPO, 3, body);
}

void MidiWrite::timesig(int16_t numerator, int16_t denom, int16_t clocks,
                        int16_t thirtyseconds) {
    int16_t log2denom = 0;
    while (log2denom <= MAXLOG2DENOM && (1 << log2denom) != denom) ++log2denom;
    if (log2denom > MAXLOG2DENOM) {
        const std::string message = "time signature denominator " + std::to_string(denom) +
                                    " is not a power of two from 1 to 16384; not written";
        fail(message.c_str());
        return;
    }
    QUOREL_ASSERT((1 << log2denom) == denom);
    const uint8_t body[4] = {static_cast<uint8_t>(numerator), static_cast<uint8_t>(log2denom),
                             static_cast<uint8_t>(clocks), static_cast<uint8_t>(thirtyseconds)};
    meta(TIMESIG, 4, body);
}

void MidiWrite::seqnumber(uint16_t number) {
    const uint8_t body[2] = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    meta(SEQNUMBER, 2, body);
}

void MidiWrite::channelprefix(int16_t channel) {
    const uint8_t body[1] = {static_cast<uint8_t>(channel)};
    meta(CHANNELPREFIX, 1, body);
}

void MidiWrite::port(int16_t port) {
    const uint8_t body[1] = {static_cast<uint8_t>(port)};
    meta(PORT, 1, body);
}

void MidiWrite::smpteoffset(int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                            int16_t subframes) {
    const uint8_t body[5] = {static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes),
                             static_cast<uint8_t>(seconds), static_cast<uint8_t>(frames),
                             static_cast<uint8_t>(subframes)};
    meta(SMPTEOFFSET, 5, body);
}

void MidiWrite::keysig(int16_t sharpsflats, int16_t minor) {
    const uint8_t body[2] = {static_cast<uint8_t>(sharpsflats), static_cast<uint8_t>(minor)};
    meta(KEYSIG, 2, body);
}
