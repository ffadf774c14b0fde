// The writer's lowest layer: a 1024-byte write-back window on the output
// that can move back to any earlier byte, so that chunk lengths and the
// track count are filled in after the fact, and the number encoders.
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

using namespace smfbytes;

bool runningstatus = true;
bool fastpath = true;


MidiWrite::MidiWrite(const char* name) : MidiWrite(name ? std::fopen(name, "wb") : nullptr) {
    filename_ = name;
    if (f_) {
        streambuffer_ = std::make_unique<char[]>(STREAMBUFFER);
        std::setvbuf(f_, streambuffer_.get(), _IOFBF, STREAMBUFFER);
        streampos_ = 0;
    }
}

MidiWrite::MidiWrite(FILE* stream)
    : filename_(nullptr),
      f_(stream),
      trackpos_(-1),
      curpos_(0),
      filesize_(0),
      ntracks_(0),
      status_(-1),
      // No end-of-track event may be written before the first track begins.
      eotwritten_(1),
      buf_(),
      bufpos_(0),
      buflen_(0),
      pendingtime_(0),
      unitsperbeat_(0),
      failed_(f_ == nullptr),
      closed_(false),
      deadreported_(false),
      streampos_(-1) {}

MidiWrite::~MidiWrite() {
    if (!closed_) close();
}

bool MidiWrite::close() {
    if (closed_) return !failed_;
    writeframing();
    flush();
    if (f_) {
        // The stream may have kept our last blocks in its own buffer: a full
        // device is often noticed only here.
        const bool flushed = std::fflush(f_) == 0;
        if (!flushed) keepsystemerror();
        const bool closedok = std::fclose(f_) == 0;
        if (!closedok) keepsystemerror();
        if ((!flushed || !closedok) && !unwritable_) fail("write error (maybe disk full)");
        f_ = nullptr;
    }
    closed_ = true;
    return !failed_;
}

void MidiWrite::error(const char* message) {
    printmessage(stderr, "midi write error: ", message);
}

void MidiWrite::warning(const char* message) {
    if (message == LARGEPAUSEWRITTEN)
        return printline(stderr, "midi write warning: generating unrealistic large pause\n");
    printmessage(stderr, "midi write warning: ", message);
}

void MidiWrite::keepsystemerror() {
    if (systemerror_ == 0) systemerror_ = errno;
}

void MidiWrite::fail(const char* message) {
    failed_ = true;
    error(message);
}

bool MidiWrite::writable() {
    if (f_) return true;
    if (!deadreported_) {
        deadreported_ = true;
        std::string message;
        if (closed_)
            message = "write after the file was closed";
        else if (filename_)
            message = std::string("cannot create file ") + filename_;
        else
            message = "no output stream";
        fail(message.c_str());
    }
    return false;
}

void MidiWrite::writedataslow(int16_t length, const uint8_t* data) {
    if (length < 1 || !data || length > BUFSIZE) return;
    if (!writable()) return;
    if (int64_t{curpos_} + length > INT32_MAX) {
        fail("output file too large");
        return;
    }
    if (BUFSIZE - bufpos_ < length) flush();
    std::memcpy(buf_ + bufpos_, data, static_cast<size_t>(length));
    bufpos_ = static_cast<int16_t>(bufpos_ + length);
    if (bufpos_ > buflen_) buflen_ = bufpos_;
    curpos_ += length;
    if (curpos_ > filesize_) filesize_ = curpos_;
}

void MidiWrite::writebody(int32_t length, const MidiBody& data) {
    if (const uint8_t* bytes = data.data()) {
        while (length > 0) {
            const int16_t piece = static_cast<int16_t>(length < BUFSIZE ? length : BUFSIZE);
            writedata(piece, bytes);
            bytes += piece;
            length -= piece;
        }
        return;
    }
    // A body in an input comes through one buffer's worth at a time.
    uint8_t piece[BUFSIZE];
    bool cut = false;
    for (int32_t done = 0; done < length;) {
        const int16_t n = static_cast<int16_t>(std::min<int32_t>(length - done, BUFSIZE));
        const int32_t got = data.read(done, piece, n);
        if (got < n) {
            // The count is written: keep the file's framing with zeros.
            std::memset(piece + got, 0, static_cast<size_t>(n - got));
            cut = true;
        }
        writedata(n, piece);
        done += n;
    }
    if (cut) fail("event body could not be read; zeros written in its place");
}

void MidiWrite::writebyte(int16_t b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    writedata(1, &byte);
}

void MidiWrite::write16(uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    writedata(2, bytes);
}

void MidiWrite::write24(uint32_t v) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v)};
    writedata(3, bytes);
}

void MidiWrite::write32(uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    writedata(4, bytes);
}

void MidiWrite::writevarlen(uint32_t v) {
    if (v >= VARLENLIMIT) {
        const std::string message = "value " + std::to_string(v) +
                                    " is too large for a variable-length quantity";
        fail(message.c_str());
        return;
    }
    uint8_t bytes[4];
    writedata(encodevarlen(v, bytes), bytes);
}

void MidiWrite::flush() {
    if (buflen_ < 1 || !f_) return;
    if (unwritable_) {
        bufpos_ = buflen_ = 0;
        return;
    }
    errno = 0;
    const int32_t windowstart = curpos_ - bufpos_;
    // Writing on where the last block ended needs no positioning, which
    // lets the stream gather blocks into larger writes.
    const bool positioned =
        windowstart == streampos_ || std::fseek(f_, windowstart, SEEK_SET) == 0;
    // A stream that failed once may have dropped any part of what it
    // accepted since, so its position no longer tells anything.
    const bool written = positioned &&
                         std::fwrite(buf_, static_cast<size_t>(buflen_), 1, f_) == 1 &&
                         !std::ferror(f_);
    streampos_ = written ? windowstart + buflen_ : -1;
    if (written) {
        QUOREL_ASSERT(ftell(f_) == curpos_ - bufpos_ + buflen_);
    } else if (!unwritable_) {
        // The window counts as written: positions stay as counted. A
        // stream opened for reading only refuses every block alike: that is
        // said once, and no block is offered to it again.
        keepsystemerror();
        unwritable_ = errno == EBADF;
        fail(unwritable_ ? "stream not open for writing" : "write error (maybe disk full)");
    }
    bufpos_ = 0;
    buflen_ = 0;
}

void MidiWrite::seek(int32_t pos) {
    if (!f_) return;
    QUOREL_ASSERT(pos >= 0 && pos <= filesize_);
    if (pos == curpos_) return;
    const int32_t windowstart = curpos_ - bufpos_;
    if (pos >= windowstart && pos <= windowstart + buflen_)
        bufpos_ = static_cast<int16_t>(pos - windowstart);
    else
        flush();
    curpos_ = pos;
}
