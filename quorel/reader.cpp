// The reader frame: construction, the default operations, and the walk over
// the header and track chunks.
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

using namespace smfbytes;

#define QUOREL_TEXT(x) #x
#define QUOREL_NUMBERTEXT(x) QUOREL_TEXT(x)

const char* versiontext() {
    return "quorel " QUOREL_NUMBERTEXT(QUOREL_VERSION_MAJOR) "." QUOREL_NUMBERTEXT(
        QUOREL_VERSION_MINOR) "." QUOREL_NUMBERTEXT(QUOREL_VERSION_PATCH) " (built " __DATE__ ")";
}

MidiRead::MidiRead(const char* filename, FILE* f, uint8_t load) : MidiInput(filename, f, load) {
    init();
}

MidiRead::MidiRead(const uint8_t* image, int32_t size, uint8_t owns)
    : MidiInput(image, size, owns) {
    init();
}

void MidiRead::init() {
    flags_ = 0;
    format_ = ntracks_ = unitsperbeat_ = track_ = 0;
    buf_ = window_;
    std::memset(window_, 0, sizeof window_);
    next_ = limit_ = buf_;
    channel_ = NOCHANNEL;
    tickpos_ = mstime_ = msrest_ = timediv_ = msperbeat_ = 0;
    percent_ = -1;   // so that the first progress value is always reported
    status_ = -1;
    tracklen_ = 0;
    eof_ = 0;
    eventpos_ = curpos_ = 0;
    varlenbytes_ = 0;
}

MidiRead::~MidiRead() = default;

void MidiRead::setchannel(int16_t channel) {
    QUOREL_ASSERT(channel >= -1 && channel <= 15);
    channel_ = channel;
}

int32_t MidiRead::findheader() {
    setlimit(INT32_MAX);
    int32_t pos = 0;
    while (pos < filesize_) {
        seek(pos);
        int16_t n = static_cast<int16_t>(std::min<int32_t>(BUFSIZE, filesize_ - pos));
        const uint8_t* p = peekown(n);
        if (!p) break;
        for (int16_t i = 0; i + 4 <= n; ++i, ++pos) {
            if (std::memcmp(p + i, "MThd", 4) == 0) {
                seek(pos);
                return pos;
            }
        }
        // The next block starts 3 bytes back, so that a header straddling
        // the two blocks is found.
        if (filesize_ - pos < 4) break;
    }
    seek(0);
    return -1;
}

int MidiRead::readheader() {
    // A new walk over the file: its end is yet to be met.
    endreported_ = false;
    if (toolarge_) {
        char message[64];
        std::snprintf(message, sizeof message, "midi file too large: the limit is %d bytes",
                      INT32_MAX);
        report(message);
        return 0;
    }
    if (unreadable_) {
        report(unreadable_);
        return 0;
    }
    if (findheader() < 0 || read32() != MTHD) {
        report("missing midi header MThd");
        return 0;
    }
    // A header cut short is unreadable; the end of the data has been
    // reported, which says why.
    const uint8_t* length = consume(4);
    if (!length) return 0;
    if (std::memcmp(length, "\0\0\0\6", 4) != 0) {
        report("illegal midi header");
        return 0;
    }
    const uint8_t* body = consume(6);
    if (!body) return 0;
    format_ = static_cast<int16_t>(body[0] << 8 | body[1]);
    if (format_ < 0 || format_ > 2) {
        report("invalid midi version");
        return 0;
    }
    ntracks_ = static_cast<int16_t>(body[2] << 8 | body[3]);
    unitsperbeat_ = static_cast<int16_t>(body[4] << 8 | body[5]);
    if (unitsperbeat_ == 0 && !quiet_) warning("midi header has division 0: times cannot be told");
    timediv_ = static_cast<uint32_t>(int32_t{unitsperbeat_} * 1000);
    msperbeat_ = DEFAULTTEMPO;
    header(format_, ntracks_, unitsperbeat_);
    return 1;
}

void MidiRead::report(const char* message) {
    if (!quiet_) error(message);
}

int MidiRead::run() {
    eventpos_ = curpos_;
    if (!readheader()) return 0;
    eventpos_ = curpos_;
    // Counted in int: a 16-bit counter could never pass a count of 32767.
    bool damaged = false;
    for (int track = 1; track <= ntracks_; ++track) {
        track_ = static_cast<int16_t>(track);
        if (readtrack(track_)) continue;
        // A damaged track does not hide the others: its chunk's length
        // tells where the next chunk begins. Without one, nothing does.
        if (trackchunkend_ < 0 || trackchunkend_ >= filesize_) return 0;
        damaged = true;
        seek(trackchunkend_);
    }
    // Chunks behind the last track are the file's too, whatever the tracks
    // before them held.
    while (skipforeignchunk()) {}
    if (damaged) return 0;
    if (curpos_ >= filesize_) {
        percent_ = 100;
        if (!(flags_ & NOPROGRESS)) percent(100);
    }
    finished();
    return 1;
}

int16_t MidiRead::newprogress(int32_t pos) {
    const int64_t size = filesize_;
    progressvalue_ = static_cast<int16_t>(int64_t{pos} * 100 / size);
    // The positions whose value is the same: from the first multiple of
    // size / 100 at or below pos to the next one.
    progresslow_ = static_cast<int32_t>((progressvalue_ * size + 99) / 100);
    progresshigh_ = static_cast<int32_t>(
        std::min<int64_t>(((progressvalue_ + 1) * size + 99) / 100, INT32_MAX));
    return progressvalue_;
}

bool MidiRead::readdelta(int32_t end, uint32_t& delta) {
    if (end != eventlimit_) setlimit(end);
    cut_ = 0;
    delta = readvarlen();
    if (cut_) return false;
    if (delta >= LARGEPAUSE) warning(LARGEPAUSEFOUND);
    return true;
}

// The window holds nothing behind the chunk that ends at end: a read that
// would reach there fails as at the end of the data, and is reported as a
// cut (consumefailed). A chunk that runs to the end of the data has no
// limit but the data's own.
void MidiRead::setlimit(int32_t end) {
    eventlimit_ = end;
    if (end >= filesize_ || limit_ <= next_ || int64_t{curpos_} + bufavail() <= end) return;
    limit_ = next_ + (end > curpos_ ? end - curpos_ : 0);
}

void MidiRead::cutoff() {
    if (!cut_ && !quiet_)
        warning("midi event runs past the end of its track chunk; cut at the chunk's end");
    cut_ = 1;
}

void MidiRead::swapwindow(Window& w) {
    const Window mine{buf_, bufavail(), bufpos(), curpos_};
    buf_ = w.bytes;
    next_ = w.bytes + w.pos;
    limit_ = next_ + w.avail;
    curpos_ = w.at;
    w = mine;
}

int32_t MidiRead::openchunk() {
    // A chunk's head is read whatever chunk was read before.
    setlimit(INT32_MAX);
    eventpos_ = curpos_;
    if (read32() != MTRK) {
        error("missing midi track MTrk");
        return -1;
    }
    tracklen_ = read32();
    // A length that reaches beyond what a position can hold ends the chunk
    // at the largest position; reading then stops where the data ends.
    return positionafter(curpos_, tracklen_);
}

int MidiRead::readtrack(int16_t track) {
    setlimit(INT32_MAX);
    eof_ = 0;
    tickpos_ = mstime_ = msrest_ = 0;
    status_ = -1;
    trackended_ = 0;
    trackdatapos_ = trackchunkend_ = -1;
    while (skipforeignchunk()) {}
    datawarned_ = 0;
    const int32_t end = openchunk();
    if (end < 0) return 0;
    channel_ = scanchannel(tracklen_);
    trackstart(track, tracklen_, channel_);
    trackdatapos_ = curpos_;
    trackchunkend_ = end;
    status_ = -1;
    cut_ = 0;
    if (!(flags_ & SKIPEVENTS)) {
        while (!eof_ && !trackended_ && curpos_ < end) {
            // Inside the range known to share the value last reported,
            // nothing is to be reported.
            if (!(flags_ & NOPROGRESS) && !progressknown(curpos_) && filesize_ > 0) {
                int16_t progress = progressat(curpos_);
                if (progress != percent_) {
                    percent_ = progress;
                    percent(progress);
                }
            }
            uint32_t delta;
            if (!readdelta(end, delta)) break;
            time(delta);
            tickpos_ += delta;
            if (delta != 0 && !(flags_ & NOTIME)) advancetime(delta, mstime_, msrest_);
            if (readevent(end) <= 0) {
                // An event cut at the chunk's end ends the track there.
                if (cut_) break;
                eof_ = 0;
                setlimit(INT32_MAX);
                return 0;
            }
        }
    }
    // Players stop at the end of track: what follows it is left out.
    if (trackended_ && curpos_ < end && !(flags_ & SKIPEVENTS)) warning(EVENTSAFTEREND);
    eof_ = 0;
    setlimit(INT32_MAX);
    seek(end);
    eventpos_ = curpos_;
    trackend(track);
    return 1;
}

// Readers step over chunks they do not know. A chunk's type is four
// printable characters and its body lies inside the data; anything else
// is no chunk.
bool MidiRead::skipforeignchunk() {
    const uint8_t* head = peekown(8);
    if (!head) return false;
    const uint32_t type = uint32_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
    const uint32_t length = uint32_t{head[4]} << 24 | head[5] << 16 | head[6] << 8 | head[7];
    const bool printable =
        std::all_of(head, head + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
    const int64_t next = int64_t{curpos_} + 8 + length;
    if (!printable || type == MTRK || type == MTHD || next > filesize_) return false;
    eventpos_ = curpos_;
    chunk(type, length);
    seek(static_cast<int32_t>(next));
    return true;
}

// ---------------------------------------------------------------------------
// Default operations
// ---------------------------------------------------------------------------

void MidiRead::header(int16_t, int16_t, int16_t) {}
void MidiRead::trackstart(int16_t, uint32_t, int16_t) {}
void MidiRead::trackend(int16_t) {}
void MidiRead::time(uint32_t) {}
void MidiRead::event(int16_t, int32_t, const uint8_t*) {}
void MidiRead::meta(int16_t, int32_t, const uint8_t*) {}
void MidiRead::text(int16_t, int32_t, const char*, const uint8_t*) {}
void MidiRead::endoftrack() {}
void MidiRead::channelprefix(int16_t) {}
void MidiRead::port(int16_t) {}
void MidiRead::seqnumber(uint16_t) {}
void MidiRead::smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t) {}
void MidiRead::timesig(int16_t, int16_t, int16_t, int16_t) {}
void MidiRead::tempo(uint32_t) {}
void MidiRead::keysig(int16_t, int16_t) {}
void MidiRead::program(int16_t, int16_t) {}
void MidiRead::control(int16_t, int16_t, int16_t) {}
// The named controllers pass their event on to control.
#define QUOREL_NAMED_DEFAULT(name, number, ...) \
    void MidiRead::name(int16_t channel, int16_t value) { control(channel, number, value); }
QUOREL_NAMED_CONTROLLERS(QUOREL_NAMED_DEFAULT)
#undef QUOREL_NAMED_DEFAULT

// Reports the three controller changes that the sequence stands for.
void MidiRead::pitchbendrange(int16_t channel, int16_t semitones) {
    rpnmsb(channel, 0);
    time(0);
    rpnlsb(channel, 0);
    time(0);
    dataentry(channel, semitones);
}

void MidiRead::noteon(int16_t, int16_t, int16_t) {}
void MidiRead::noteoff(int16_t, int16_t, int16_t) {}
void MidiRead::pitchbend(int16_t, int16_t) {}
void MidiRead::polyaftertouch(int16_t, int16_t, int16_t) {}
void MidiRead::aftertouch(int16_t, int16_t) {}
void MidiRead::songposition(int16_t) {}
void MidiRead::songselect(int16_t) {}
void MidiRead::tunerequest() {}
void MidiRead::clock() {}
void MidiRead::songstart() {}
void MidiRead::songcontinue() {}
void MidiRead::songstop() {}
void MidiRead::activesense() {}
void MidiRead::sysex(int32_t, const uint8_t*) {}
void MidiRead::xgreset() {}
void MidiRead::gmreset() {}
void MidiRead::gsreset() {}
void MidiRead::gsexit() {}
void MidiRead::finished() {}
void MidiRead::error(const char* message) { printmessage(stderr, "error: ", message); }
void MidiRead::warning(const char* message) {
    if (message == LARGEPAUSEFOUND)
        return printline(stderr, "warning: Unrealistic large pause found\n");
    printmessage(stderr, "warning: ", message);
}
void MidiRead::percent(int16_t) {}
void MidiRead::chunk(uint32_t, uint32_t) {}
