// The scan: one pass over the file fills one record per track.
#include <algorithm>
#include <bit>
#include <new>

#include "mtrack.h"
#include "smfbytes.h"

using smfbytes::LYRIC;
using smfbytes::TRACKNAME;

namespace {

// The JSON line of a file of at most this many tracks is printed at the
// file's end, from one pass that keeps the records until then: their
// memory is a few hundred bytes a track beside the names, which the file
// holds. A file of more tracks takes a first pass and is printed as it is
// read, one record at a time.
constexpr int16_t KEPTRECORDS = 256;

// Reads a file's header alone, quietly, for its track count.
class HeaderCount final : public MidiRead {
public:
    HeaderCount(const char* filename, FILE* f) : MidiRead(filename, f, 0) {}
    void error(const char*) override {}
    void warning(const char*) override {}
};

// Whether the header of the file, read from the stream's start, declares
// few enough tracks for their records to be kept: also where it has none,
// which leaves no record to keep.
bool fewtracks(const char* filename, FILE* f) {
    HeaderCount probe(filename, f);
    return !probe.readheader() ||
           (probe.getntracks() >= 0 && probe.getntracks() <= KEPTRECORDS);
}

}  // namespace

TrackList::TrackList(const char* filename, uint16_t scanflags, const char* messagename)
    : TrackList(filename, nullptr, scanflags, messagename) {}

TrackList::TrackList(const char* filename, FILE* f, uint16_t scanflags, const char* messagename)
    : MidiFastRead(filename, f, 0),
      tempo_(0),
      numerator_(0),
      denominator_(0),
      scanflags_(scanflags),
      messagename_(messagename) {
    scan(filename);
}

TrackList::TrackList(const char* filename, FILE* f, uint16_t scanflags,
                     const Streaming& streaming, const char* messagename)
    : MidiFastRead(filename, f, 0),
      tempo_(0),
      numerator_(0),
      denominator_(0),
      scanflags_(scanflags | LISTING),
      messagename_(messagename) {
    streaming_ = &streaming;
    utf8names_ = streaming.utf8names;
    scan(filename);
    streaming_ = nullptr;   // the caller's, valid during the scan only
}

void TrackList::scan(const char* filename) {
    // The records take their times from the tempo map, and the scan
    // reports no progress.
    flags_ |= NOTIME | NOPROGRESS;
    // The pass that only measures prints nothing, unless it tells the
    // warnings for the pass after it.
    if ((scanflags_ & LENGTHONLY) && !(scanflags_ & TELLSWARNINGS)) scanflags_ |= QUIETWARNINGS;
    if (getf() == nullptr) return;
    const bool json = streaming_ != nullptr && streaming_->form == Streaming::JSON;
    // A JSON line without timelines needs nothing of a first pass that
    // the pass does not know at the file's end: where the records may be
    // kept until then, it is printed there. The stream is read from its
    // start again, as for a first pass.
    keeping_ = json && !(scanflags_ & TIMELINES) && fewtracks(filename, f_);
    // Exact timelines need the file's length first, and a listing printed
    // as it goes needs its times and its first error: a pass of their own.
    if (!keeping_ &&
        ((scanflags_ & TIMELINES) || (streaming_ != nullptr && streaming_->form != Streaming::COMPACT))) {
        // The stream the scan holds is read again, its own or a caller's,
        // not the name: the run sees one file whatever happens to its name.
        // The scan has read nothing yet, so it knows no position to lose.
        // A JSON line printed as it goes comes after its file's warnings, so
        // that one stream never has them inside it: the first pass tells
        // them, and the listing's keeps quiet.
        const bool warnsfirst = json && !(scanflags_ & QUIETWARNINGS);
        TrackList first(filename, f_,
                        static_cast<uint16_t>(LENGTHONLY | (scanflags_ & LISTING) |
                                              (warnsfirst ? TELLSWARNINGS : 0)),
                        messagename_);
        if (warnsfirst) scanflags_ |= QUIETWARNINGS;
        timelinelength_ = longest_ = first.lengthticks();
        longestms_ = first.lengthms();
        lengthsknown_ = true;
        if (first.format_ == 1) {
            tempos_ = std::move(first.tempos_);
            temposknown_ = true;
        }
        firsterrorseen_ = first.errorseen_;
        firsterror_ = first.scanerror_;
    }
    // A scan that ends early keeps the records it made.
    run();
    if (scanning_ != nullptr) endtrack();   // a damaged track
    // In format 1 the tempos of every track time all of them.
    if (format_ == 1) {
        for (int n = 1; n <= tablesize_; ++n)
            if (TrackInfo* info = tracks_[n - 1].get())
                info->endms_ = tempos_.millisecondsat(info->endticks_, unitsperbeat_);
        if (scanflags_ & LENGTHONLY) longestms_ = tempos_.millisecondsat(longest_, unitsperbeat_);
    }
    if (scanflags_ & LENGTHONLY) lengthsknown_ = true;
    if (numerator_ == 0 || denominator_ == 0) numerator_ = denominator_ = 4;
    if (tempo_ == 0) tempo_ = DEFAULTTEMPO;
    if (streaming_ != nullptr) finishstream();
}

void TrackList::printstreamed(int16_t n) {
    FILE* out = streaming_->out;
    std::fflush(stderr);   // what the scan said of this track comes before its lines
    switch (streaming_->form) {
    case Streaming::COMPACT: printtrack(n, out, false); break;
    case Streaming::GRAPH: printgraphtrack(out, n, streaming_->blocks); break;
    case Streaming::JSON: printjsontrack(out, n, *track(n), !streamedany_); break;
    }
    streamedany_ = true;
}

void TrackList::finishstream() {
    FILE* out = streaming_->out;
    if (streaming_->form == Streaming::GRAPH && streamedany_)
        printaxis(out, lengthticks(), lengthms());
    if (streaming_->form != Streaming::JSON) return;
    // A file whose records were kept is printed whole now, after all of
    // its warnings, as the printer after a scan prints it; its records are
    // none afterwards, as those printed during the scan.
    if (keeping_) {
        std::fflush(stderr);
        printjson(out, streaming_->filename);
        for (int n = 1; n <= tablesize_; ++n) tracks_[n - 1].reset();
        return;
    }
    // A file without a header gets its object, with the error, here.
    if (!headerread_) printjsonhead(out, streaming_->filename, scanerror());
    else printjsontail(out);
}

TrackList::~TrackList() = default;

TrackInfo* TrackList::track(int16_t n) const {
    if (n < 1 || n > ntracks_ || n > tablesize_) return nullptr;
    return tracks_[n - 1].get();
}

void TrackList::header(int16_t, int16_t ntracks, int16_t) {
    headerread_ = true;
    // A count above 32767 reads as negative: no reader can reach those
    // tracks, and no other error would tell.
    if (ntracks < 0 && (scanflags_ & LISTING)) {
        char message[80];
        std::snprintf(message, sizeof message,
                      "the header declares %d tracks; at most %d can be read",
                      static_cast<uint16_t>(ntracks), INT16_MAX);
        error(message);
    }
    if (streaming_ != nullptr && streaming_->form == Streaming::JSON && !keeping_)
        printjsonhead(streaming_->out, streaming_->filename,
                      firsterrorseen_ ? firsterror_.c_str() : nullptr);
    // A count read as negative is left to run, which reads no track then.
    if (ntracks <= 0) return;
    tracks_.reset(new (std::nothrow) std::unique_ptr<TrackInfo>[ntracks]);
    if (!tracks_) {
        error("out of memory");
        ntracks_ = 0;
        return;
    }
    tablesize_ = ntracks;
}

void TrackList::trackstart(int16_t, uint32_t length, int16_t channel) {
    trackseen_ = true;
    // A damaged track ends where the next one begins.
    if (scanning_ != nullptr) endtrack();
    // The events begin behind "MTrk" and the chunk length.
    chunkend_ = positionafter(positionafter(geteventpos(), 8), length);
    tally_ = Tally{};
    if (track_ < 1 || track_ > tablesize_) return;
    std::unique_ptr<TrackInfo>& entry = tracks_[track_ - 1];
    entry.reset(new (std::nothrow) TrackInfo);
    if (!entry) {
        error("out of memory");
        return;
    }
    scanning_ = entry.get();
    scanningindex_ = static_cast<int16_t>(track_ - 1);
    if (format_ != 1) tempos_.clear();   // each track keeps its own time
    if (scanflags_ & TIMELINES) {
        entry->timeline_.reset(new (std::nothrow) Timeline(timelinelength_));
        if (!entry->timeline_) error("out of memory");
    }
    entry->startpos_ = geteventpos();
    entry->length_ = static_cast<int32_t>(length);
    entry->channel_ = channel;
    tally_.record = scanning_;
    tally_.timeline = entry->timeline_.get();
    tally_.use(channel);
}

void TrackList::trackend(int16_t) {
    if (scanning_ != nullptr) endtrack(true);
}

void TrackList::endtrack(bool ended) {
    // An event counts once the next one begins or the track ends, so that
    // one the scan failed on does not.
    scanning_->events_ = tally_.begun() - (!ended && tally_.begun() > 0);
    scanning_->notes_ = tally_.notes();
    scanning_->endticks_ = tally_.endticks;
    uint32_t used = 0;
    for (int16_t c = 0; c < 16; ++c) {
        scanning_->used_[c] = tally_.used[c];
        used |= uint32_t{tally_.used[c]} << c;
    }
    // The record may be released below: nothing more goes to it.
    tally_.record = nullptr;
    tally_.timeline = nullptr;
    if (scanflags_ & LENGTHONLY) {
        longest_ = std::max(longest_, scanning_->endticks_);
        if (format_ != 1) {
            const int64_t ms = tempos_.millisecondsat(scanning_->endticks_, unitsperbeat_);
            longestms_ = ms < 0 || longestms_ < 0 ? -1 : std::max(longestms_, ms);
        }
        tracks_[scanningindex_].reset();
        scanning_ = nullptr;
        return;
    }
    // The track's channel is told by all of it, not by its first bytes.
    scanning_->channel_ = used == 0                ? NOCHANNEL
                          : (used & (used - 1)) != 0 ? MULTICHANNEL
                                                    : static_cast<int16_t>(std::countr_zero(used));
    // Formats 0 and 2 time a track by its own tempos; format 1 by the
    // file's, once a first pass has them.
    if (format_ != 1 || temposknown_)
        scanning_->endms_ = tempos_.millisecondsat(scanning_->endticks_, unitsperbeat_);
    if (streaming_ != nullptr && !keeping_) {
        printstreamed(static_cast<int16_t>(scanningindex_ + 1));
        tracks_[scanningindex_].reset();   // printed: no longer needed
    }
    scanning_ = nullptr;
}

uint64_t TrackList::lengthticks() const {
    uint64_t length = longest_;
    for (int n = 1; n <= tablesize_; ++n)
        if (const TrackInfo* info = tracks_[n - 1].get())
            length = std::max(length, info->endticks_);
    return length;
}

// Every event begins with its delta time.
void TrackList::time(uint32_t delta) { tally_.time(delta); }
void TrackList::endoftrack() {}
void TrackList::keysig(int16_t, int16_t) {}
void TrackList::finished() {}

void TrackList::chunk(uint32_t type, uint32_t length) {
    chunks_.push_back({type, length, geteventpos(), !trackseen_});
}

void TrackList::text(int16_t type, int32_t length, const char*, const uint8_t* data) {
    TrackInfo* info = current();
    if (info != nullptr && type != TRACKNAME) (type == LYRIC ? info->lyrics_ : info->texts_) = true;
    if (type != TRACKNAME || length < 1) return;
    if (info == nullptr || info->name()[0] != 0) return;
    // A name never reaches past its chunk, whatever its count claims. The
    // data follows the status, the type and the count.
    const int64_t datapos = int64_t{geteventpos()} + 2 + varlenbytes_;
    const int64_t inside = std::min<int64_t>(length, chunkend_ - datapos);
    if (inside < 1) return;
    // The event's data is not terminated: never pass a negative length.
    const int16_t kept = static_cast<int16_t>(std::min<int64_t>(inside, INT16_MAX));
    // The name stays empty, and the scan goes on.
    if (!info->setname(reinterpret_cast<const char*>(data), kept)) error("out of memory");
}

void TrackList::timesig(int16_t numerator, int16_t denominator, int16_t, int16_t) {
    numerator_ = numerator;
    denominator_ = denominator;
}

void TrackList::tempo(uint32_t msperbeat) {
    tempo_ = static_cast<int32_t>(msperbeat);
    if (scanning_ != nullptr && !temposknown_) tempos_.add(tally_.endticks, msperbeat);
}

void TrackList::program(int16_t channel, int16_t program) {
    tally_.keepfirst(&TrackInfo::program_, channel, program);
}

void TrackList::control(int16_t channel, int16_t controller, int16_t value) {
    tally_.control(channel, controller, value);
}
void TrackList::volume(int16_t channel, int16_t value) { tally_.volume(channel, value); }
void TrackList::balance(int16_t channel, int16_t value) { tally_.balance(channel, value); }
void TrackList::reverb(int16_t channel, int16_t value) { tally_.reverb(channel, value); }
void TrackList::chorus(int16_t channel, int16_t value) { tally_.chorus(channel, value); }
void TrackList::noteon(int16_t channel, int16_t note, int16_t velocity) {
    tally_.noteon(channel, note, velocity);
}
void TrackList::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    tally_.noteoff(channel, note, velocity);
}
void TrackList::pitchbend(int16_t channel, int16_t) { tally_.use(channel); }
void TrackList::polyaftertouch(int16_t channel, int16_t, int16_t) { tally_.use(channel); }
void TrackList::aftertouch(int16_t channel, int16_t) { tally_.use(channel); }

void TrackList::countsysex() {
    if (TrackInfo* info = current()) ++info->sysex_;
}

void TrackList::sysex(int32_t, const uint8_t*) { countsysex(); }
void TrackList::xgreset() { countsysex(); }
void TrackList::gmreset() { countsysex(); }
void TrackList::gsreset() { countsysex(); }
void TrackList::gsexit() { countsysex(); }

int64_t TrackList::lengthms() const {
    if (lengthsknown_) return longestms_;
    int64_t length = -1;
    for (int n = 1; n <= tablesize_; ++n) {
        const TrackInfo* info = tracks_[n - 1].get();
        if (info == nullptr) continue;
        if (info->endms_ < 0) return -1;
        length = std::max(length, info->endms_);
    }
    return length;
}

void TrackList::warning(const char* message) {
    if (scanning_ != nullptr) scanning_->warned_ = true;
    // The pass that only measures the file leaves its warnings to the
    // scan, unless it tells them (QUIETWARNINGS is set then).
    if (scanflags_ & QUIETWARNINGS) return;
    // After the lines of the tracks printed before it; a JSON line is
    // whole, so its file's warnings come before it.
    if (streaming_ != nullptr && streaming_->form != Streaming::JSON) std::fflush(streaming_->out);
    if (messagename_ == nullptr) return MidiRead::warning(message);
    warnnamed(message);
}

void TrackList::warnnamed(const char* message) {
    if (warningprefix_.empty()) warningprefix_ = escaped(messagename_) + ": warning: ";
    smfbytes::printmessage(stderr, warningprefix_.c_str(), message);
}

void TrackList::error(const char* message) {
    if (scanning_ != nullptr) scanning_->warned_ = true;
    if (!errorseen_) scanerror_ = message;
    errorseen_ = true;
    if (scanflags_ & (QUIETERRORS | LENGTHONLY)) return;
    std::fflush(stderr);   // what came before it, first
    std::printf("error: %s\n", message);
    // And before what comes after it on standard error: a run that goes on
    // (a listing, a copy that leaves the track out) says more there.
    std::fflush(stdout);
}
