// Facts of the Standard MIDI File format that the reader, the writer and
// the scans share: chunk tags, status and meta type bytes, the size of a
// message, and the named controllers. Private to the library and to what is
// built with it in this tree; the library's sources take the namespace in.
#ifndef QUOREL_SMFBYTES_H
#define QUOREL_SMFBYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quorel.h"

namespace smfbytes {

// Chunks, with their tags as big-endian numbers.
constexpr uint32_t MTHD = 0x4D546864;       // "MThd"
constexpr uint32_t MTRK = 0x4D54726B;       // "MTrk"
constexpr uint32_t HEADERLENGTH = 6;        // of the MThd chunk's body
constexpr int32_t CHUNKHEAD = 8;            // a chunk's tag and length field
constexpr int32_t TRACKCOUNTPOS = 10;       // of the header's track count

// Status bytes that are not channel messages.
constexpr int16_t SYSEX = 0xF0;             // system exclusive, count first
constexpr int16_t SYSEXPACKET = 0xF7;       // a further packet, count first
constexpr int16_t META = 0xFF;

// Meta event types.
constexpr int16_t SEQNUMBER = 0x00;
constexpr int16_t FIRSTTEXT = 0x01;         // text types run from here ...
constexpr int16_t TRACKNAME = 0x03;
constexpr int16_t LYRIC = 0x05;
constexpr int16_t LASTTEXT = 0x0F;          // ... to here
constexpr int16_t CHANNELPREFIX = 0x20;
constexpr int16_t PORT = 0x21;
constexpr int16_t ENDOFTRACK = 0x2F;
constexpr int16_t TEMPO = 0x51;
constexpr int16_t SMPTEOFFSET = 0x54;
constexpr int16_t TIMESIG = 0x58;
constexpr int16_t KEYSIG = 0x59;

// The number of data bytes after a channel status byte (0x80 to 0xEF):
// one for program change and channel aftertouch, two for the others.
constexpr int16_t channeldatabytes(int16_t status) {
    const int16_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The number of data bytes after a system common or real-time status.
constexpr int16_t systemdatabytes(int16_t status) {
    return status == 0xF2 ? 2 : status == 0xF3 ? 1 : 0;
}

// A delta time of this many ticks (about two days at 120 beats per minute
// and 96 ticks per beat) or more is taken for a mistake of the file.
constexpr uint32_t LARGEPAUSE = 1u << 24;

// The stdio buffer of a file the library opens itself.
constexpr size_t STREAMBUFFER = 65536;

}  // namespace smfbytes

// The controllers with an operation of their own: QUOREL_NAMED_CONTROLLERS
// (quorel.h).

namespace smfbytes {
// Writes the n bytes of a message's line to stream. A damaged file can warn
// on every event, and fwrite's own bookkeeping costs more than the copy of a
// line: where glibc lets a caller put bytes into a stream's buffer itself,
// as its putc_unlocked does, the line is copied there. That is only where
// the stream takes no lock (its caller said so), is fully buffered with room
// for the line (a stream buffered by line or not at all shows no room) and
// writes bytes, not wide characters: just where fwrite would copy the line
// into that buffer and do nothing else.
inline void putline(FILE* stream, const char* line, size_t n) {
#if defined(__GLIBC__) && defined(_IO_USER_LOCK)
    if ((stream->_flags & _IO_USER_LOCK) != 0 && stream->_mode < 0 &&
        static_cast<size_t>(stream->_IO_write_end - stream->_IO_write_ptr) >= n) {
        std::memcpy(stream->_IO_write_ptr, line, n);
        stream->_IO_write_ptr += n;
        return;
    }
#endif
    std::fwrite(line, 1, n, stream);
}

// Writes prefix, message and a newline to stream in one piece, without the
// cost of formatting them.
void printmessage(FILE* stream, const char* prefix, const char* message);

// Writes a whole line whose length is known when it is built.
template <size_t N>
inline void printline(FILE* stream, const char (&line)[N]) {
    putline(stream, line, N - 1);
}

// What a track chunk holds behind its end-of-track event.
inline constexpr char EVENTSAFTEREND[] = "events after the end of track left out";

// The warnings a file can raise on every event. A warning handler that is
// given one of these very texts prints its line ready-made, skipping the
// measuring and assembling of printmessage.
inline constexpr char LARGEPAUSEFOUND[] = "Unrealistic large pause found";
inline constexpr char LARGEPAUSEWRITTEN[] = "generating unrealistic large pause";
}  // namespace smfbytes

// The controller numbers by operation: smfbytes::controllers::volume is 7.
namespace smfbytes::controllers {
#define QUOREL_CONTROLLER_NUMBER(name, number, ...) constexpr int16_t name = number;
QUOREL_NAMED_CONTROLLERS(QUOREL_CONTROLLER_NUMBER)
#undef QUOREL_CONTROLLER_NUMBER
}  // namespace smfbytes::controllers

#endif
