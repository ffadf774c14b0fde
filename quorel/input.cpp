// MidiInput: bytes from a file, a caller's stream or memory; and the reader's
// 1024-byte window over them with its read primitives.
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <unistd.h>

using namespace smfbytes;

namespace {

constexpr int32_t MAXIMAGE = 32767;   // largest file loaded whole

// The size of an open stream, which is left at position 0; -1 when it
// cannot be positioned (a pipe, a terminal).
int64_t streamsize(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::clearerr(f);
        return -1;
    }
    long size = std::ftell(f);
    std::rewind(f);
    return size > 0 ? size : 0;
}

// Whether a caller's stream gives bytes: one opened for writing only fails
// at its first read. It is left at position 0.
bool readable(FILE* f) {
    const bool refused = std::fgetc(f) == EOF && std::ferror(f);
    std::clearerr(f);
    std::rewind(f);
    return !refused;
}

}  // namespace

MidiInput::MidiInput(const char* filename, FILE* f, uint8_t load)
    : filename_(filename), f_(nullptr), image_(nullptr), ownsimage_(1), ownsfile_(1),
      filesize_(0), streampos_(-1) {
    if (f) {
        f_ = f;
        ownsfile_ = 0;
    } else if (filename) {
        f_ = std::fopen(filename, "rb");
        if (f_) {
            streambuffer_ = std::make_unique<char[]>(STREAMBUFFER);
            std::setvbuf(f_, streambuffer_.get(), _IOFBF, STREAMBUFFER);
        }
    }
    if (!f_) return;
    const int64_t size = streamsize(f_);
    // The reader reads by position, and says at its header why it cannot.
    if (size < 0) {
        unreadable_ = "cannot position the stream";
        return;
    }
    if (!ownsfile_ && !readable(f_)) {
        unreadable_ = "stream not open for reading";
        return;
    }
    // Positions are 32-bit: of a longer file nothing is read, and the
    // reader refuses it at its header.
    toolarge_ = size > INT32_MAX;
    filesize_ = toolarge_ ? 0 : static_cast<int32_t>(size);
    if (load && filesize_ > 0 && filesize_ <= MAXIMAGE) {
        uint8_t* image = new (std::nothrow) uint8_t[filesize_];
        if (image && std::fread(image, 1, filesize_, f_) == static_cast<size_t>(filesize_)) {
            image_ = image;
        } else {
            delete[] image;
        }
    }
}

MidiInput::MidiInput(const uint8_t* image, int32_t size, uint8_t owns)
    : filename_(nullptr), f_(nullptr), image_(image), ownsimage_(owns), ownsfile_(0),
      filesize_(image && size > 0 ? size : 0), streampos_(-1) {}

MidiInput::~MidiInput() {
    if (f_ && ownsfile_) std::fclose(f_);
    f_ = nullptr;
    if (image_ && ownsimage_) delete[] image_;
    image_ = nullptr;
}

int16_t MidiInput::readat(int32_t pos, uint8_t* buf, int16_t n) {
    return static_cast<int16_t>(readlarge(pos, buf, n));
}

int32_t MidiInput::readlarge(int32_t pos, uint8_t* buf, int32_t n) {
    if (!buf || n <= 0 || pos < 0 || pos >= filesize_) return 0;
    n = std::min(n, filesize_ - pos);
    if (image_) {
        std::memcpy(buf, image_ + pos, n);
        return n;
    }
    if (!f_) return 0;
    if (ahead_->bytes) {
        const int32_t got = readahead(pos, buf, n);
        if (got >= 0) return got;
        ahead_->bytes.reset();   // not a file read by position: the stream, as always
    }
    // A caller's stream may have been moved by another reader of it; where
    // it already stands at pos, no positioning is needed (a seek would cost
    // a system call even within the stream's buffer).
    const bool there = pos == streampos_ || (!ownsfile_ && std::ftell(f_) == pos);
    if (!there && std::fseek(f_, pos, SEEK_SET) != 0) {
        streampos_ = -1;
        return 0;
    }
    const int32_t got = static_cast<int32_t>(std::fread(buf, 1, n, f_));
    streampos_ = ownsfile_ && got == n ? pos + got : -1;
    return got;
}

bool MidiInput::readahead(int32_t bytes) {
    if (!f_ || ownsfile_ || image_ || bytes <= 0) return false;
    AheadBlock& block = *ahead_;
    block.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    block.size = block.bytes ? bytes : 0;
    block.pos = block.len = 0;
    return block.bytes != nullptr;
}

int32_t MidiInput::readahead(int32_t pos, uint8_t* buf, int32_t n) {
    const int fd = fileno(f_);
    AheadBlock& block = *ahead_;
    if (n > block.size) {
        // Larger than the block: straight to the caller.
        const ssize_t got = pread(fd, buf, static_cast<size_t>(n), pos);
        return got < 0 ? -1 : static_cast<int32_t>(got);
    }
    if (pos < block.pos || int64_t{pos} + n > int64_t{block.pos} + block.len) {
        const ssize_t got = pread(fd, block.bytes.get(), static_cast<size_t>(block.size), pos);
        if (got < 0) return -1;
        block.pos = pos;
        block.len = static_cast<int32_t>(got);
    }
    const int32_t count = std::clamp(block.pos + block.len - pos, 0, n);
    std::memcpy(buf, block.bytes.get() + (pos - block.pos), static_cast<size_t>(count));
    return count;
}

int32_t MidiBody::read(int32_t offset, uint8_t* out, int16_t n) const {
    if (n <= 0 || offset < 0) return 0;
    if (data_) {
        std::memcpy(out, data_ + offset, static_cast<size_t>(n));
        return n;
    }
    if (!input_ || int64_t{pos_} + offset > INT32_MAX) return 0;
    return input_->readat(pos_ + offset, out, n);
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

const uint8_t* MidiRead::peek(int16_t n) {
    QUOREL_ASSERT(n >= 0);
    if (n == 0) return nullptr;
    if (bufavail() < n) {
        if (n > BUFSIZE) return nullptr;
        refill();
    }
    return bufavail() >= n ? next_ : nullptr;
}

// Kept out of peek, whose common case then stays a few instructions.
void MidiRead::refill() {
    // A refill always starts at the current position, so the window
    // afterwards holds everything that can be peeked from here. The bytes
    // still held move to the front; only the rest is read.
    // None where a peek of a derived reader's own was taken past the window.
    const int16_t held = std::max<int16_t>(bufavail(), 0);
    std::memmove(buf_, next_, held);
    // Nothing behind the end of the chunk being read (setlimit).
    int64_t room = BUFSIZE - held;
    if (eventlimit_ < filesize_)
        room = std::clamp<int64_t>(int64_t{eventlimit_} - curpos_ - held, 0, room);
    next_ = buf_;
    limit_ = buf_ + held + readat(curpos_ + held, buf_ + held, static_cast<int16_t>(room));
}

const uint8_t* MidiRead::peekown(int16_t n) {
    const uint8_t* p = peek(n);
    ownpeek_ = p && p != next_;
    if (ownpeek_) limit_ = next_;
    return p;
}

const uint8_t* MidiRead::lookthrough(int16_t n) {
    if (n <= 0) return peek(n);
    // A whole window's worth, where the window must be filled.
    int16_t want = n;
    const int32_t left = std::min(filesize_, eventlimit_) - curpos_;
    if (!ownpeek_ && n <= BUFSIZE && left > n)
        want = static_cast<int16_t>(std::min<int32_t>(BUFSIZE, left));
    const uint8_t* p = peekown(want);
    if (!p && want > n) p = peekown(n);
    return p;
}

const uint8_t* MidiRead::consumefailed(int16_t n) {
    if (n > BUFSIZE) {
        if (!quiet_) warning("midi event larger than internal bufsize ignored");
    } else if (pastchunk(n)) {
        cutoff();
        eof_ = 1;   // the track ends there, as at an end of the data
    } else if (n > 0) {
        endofdata();
    }
    return nullptr;
}

void MidiRead::endofdata() {
    eof_ = 1;
    if (quiet_ || endreported_) return;
    endreported_ = true;
    error("unexpected end of file");
}

uint16_t MidiRead::read16() {
    const uint8_t* p = consume(2);
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t MidiRead::read24() {
    const uint8_t* p = consume(3);
    return p ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2] : 0;
}

uint32_t MidiRead::read32() {
    const uint8_t* p = consume(4);
    return p ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3] : 0;
}

uint32_t MidiRead::readvarlenlong() {
    // Where the window holds the longest form, decode it in place.
    if (bufavail() >= 4) {
        // Unrolled: at most four bytes, whatever the fourth says.
        const uint8_t* p = next_;
        uint32_t value = p[0] & 0x7Fu;
        uint8_t count = 1;
        if (p[0] >= 0x80) {
            value = value << 7 | (p[1] & 0x7Fu);
            count = 2;
            if (p[1] >= 0x80) {
                value = value << 7 | (p[2] & 0x7Fu);
                count = 3;
                if (p[2] >= 0x80) {
                    value = value << 7 | (p[3] & 0x7Fu);
                    count = 4;
                }
            }
        }
        varlenbytes_ = count;
        skip(count);
        return value;
    }
    return readvarlenbytes();
}

uint32_t MidiRead::readvarlenbytes() {
    varlenbytes_ = 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        int16_t b = readbyte();
        if (b < 0) return 0;   // readbyte has reported it
        ++varlenbytes_;
        value = value << 7 | (b & 0x7F);
        if (b < 0x80) break;
    }
    return value;
}

void MidiRead::seek(int32_t pos) {
    if (pos == curpos_ || pos < 0) return;
    const int64_t windowstart = int64_t{curpos_} - bufpos();
    if (windowstart <= pos && pos < int64_t{curpos_} + bufavail()) {
        // Moving inside the window costs no file access.
        next_ = buf_ + (pos - windowstart);
    } else {
        next_ = limit_ = buf_;
    }
    curpos_ = pos;
}
