// Track information: what one pass over a MIDI file learns about each track.
#ifndef MTRACK_MTRACK_H
#define MTRACK_MTRACK_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorel.h"

// "MULTICHANNEL", "NOCHANNEL", or the channel shown as 1 to 16 in a static
// buffer that the next call overwrites.
const char* channeltext(int16_t channel);

// Prints text with each control character (0x00 to 0x1F, 0x7F) shown as
// \xHH, so that a name read from a file cannot forge a line or reach the
// terminal as a command; every other byte goes out as it is.
void printescaped(FILE* out, const char* text);
// The same, as a string.
std::string escaped(const char* text);
// The same for a UTF-8 terminal: valid UTF-8 kept, any other byte taken
// as Latin-1, as the JSON does; C1 control characters shown as \xHH too.
void printescapedutf8(FILE* out, const char* text);
// The length of the valid UTF-8 sequence of two to four bytes at p, or 0.
int utf8length(const unsigned char* p);

class TrackInfo;
// The program that a channel of the track plays, as the listing shows it:
// "Drums" on channel 10, the name of its first program, or "default:" and
// the name of program 0 (with " or Drums?" on channels 11 to 16). A static
// buffer may hold it until the next call.
const char* programtext(const TrackInfo& info, int16_t channel);

// A frame-based division (a negative one): frames per second, the high
// byte negated, and ticks per frame, the low byte.
struct FrameDivision {
    int fps;
    int perframe;
};
inline FrameDivision framedivision(int16_t division) {
    return {-static_cast<int8_t>(static_cast<uint16_t>(division) >> 8), division & 0xFF};
}

// Columns of a timeline bar.
constexpr int TIMELINEWIDTH = 60;

// When a track's notes start: exact counts per column of a file whose
// longest track ends at tick length. A note at tick t falls in column
// t * 60 / length, the last tick in the last column.
class Timeline {
public:
    using Columns = std::array<uint64_t, TIMELINEWIDTH>;

    explicit Timeline(uint64_t length) : length_(length) {}
    void add(uint64_t tick);
    const Columns& columns() const { return counts_; }

private:
    uint64_t length_;
    Columns counts_{};
};

// Prints a timeline's bar between two "|": per column a level of its note
// starts against the fullest column, with the block characters of UTF-8
// (blocks set) or ASCII; a blank where no note starts.
void printtimeline(FILE* out, const Timeline* timeline, bool blocks);
// A time in milliseconds as m:ss.
std::string minutesandseconds(int64_t ms);

// The tempo changes of a track or of a file, by tick, for the time in
// milliseconds at a tick. Bounded: past LIMIT changes it holds no more and
// tells no time.
class TempoMap {
public:
    static constexpr size_t LIMIT = 65536;

    void clear();
    void add(uint64_t tick, uint32_t tempo);
    // The milliseconds at a tick (rounded down), or -1 where none can be
    // told: a division of 0, a frame division without frames, too many
    // changes.
    int64_t millisecondsat(uint64_t tick, int16_t division);

private:
    __extension__ typedef unsigned __int128 uint128;
    struct Change {
        uint64_t tick;
        uint32_t tempo;   // microseconds per quarter note
        uint128 before;   // microseconds times the division up to the tick
    };
    // Sorts the changes by tick and sums them up.
    void prepare();
    static int64_t clamped(uint128 ms);

    std::vector<Change> changes_;
    bool prepared_ = true;
    bool full_ = false;
};

// What the scan learned about one track. Values are -1 until seen.
class TrackInfo {
public:
    TrackInfo();
    ~TrackInfo();

    TrackInfo(const TrackInfo&) = delete;
    TrackInfo& operator=(const TrackInfo&) = delete;

    // The track's name, or an empty text; never null.
    const char* name() const;
    // Replaces the name with at most length bytes of text, cut at its first
    // zero byte; a negative length means up to the terminating zero. False
    // when the name cannot be allocated; it is empty then.
    bool setname(const char* text, int16_t length);

    // The channel of the track: that of every channel message in it, NOCHANNEL
    // or MULTICHANNEL; the reader's quick look until the track is read.
    int16_t channel_;
    int16_t program_[16];
    int16_t volume_[16];
    int16_t balance_[16];
    int16_t chorus_[16];
    int16_t reverb_[16];
    uint16_t used_[16];
    int32_t startpos_;   // position of the chunk's "MTrk"
    int32_t length_;
    // Counts and ends for the listing's other forms.
    uint32_t events_ = 0;   // every event of the chunk, its end of track included
    uint32_t notes_ = 0;    // note-ons with a velocity above 0
    // System-exclusive messages, resets included: a track that holds one
    // sets up the player and is no empty track.
    uint32_t sysex_ = 0;
    uint64_t endticks_ = 0;  // the sum of the track's delta times
    int64_t endms_ = -1;     // the end in milliseconds by the file's tempos; -1: unknown
    bool lyrics_ = false;    // holds a lyric
    bool texts_ = false;     // holds a text event other than its name and lyrics
    // The scan warned of the track or met an error in it: a copy that
    // reads it again tells the same.
    bool warned_ = false;
    std::unique_ptr<Timeline> timeline_;  // only when the scan was asked for it

private:
    std::unique_ptr<char[]> name_;
};

// A chunk of a type other than MThd and MTrk, which readers step over and
// a copy keeps.
struct ChunkInfo {
    uint32_t type;     // its four bytes, big-endian
    uint32_t length;
    int32_t startpos;  // position of its type
    bool beforetracks; // it stands before the first track chunk
};

// A reader that scans a whole file at construction and keeps one record
// per track, the file's last tempo and time signature.
class TrackList final : public MidiFastRead<TrackList> {
public:
    // What the scan does beyond filling the records.
    static constexpr uint16_t TIMELINES = 0x0001;     // a Timeline per track
    static constexpr uint16_t QUIETERRORS = 0x0002;   // errors kept, not printed
    // Only the end of the longest track is kept (lengthticks), no record;
    // nothing is printed.
    static constexpr uint16_t LENGTHONLY = 0x0004;
    // The scan is a listing's: it tells of a header count above 32767,
    // which no reader can reach and no other error would tell (a copy
    // refuses such a count by itself).
    static constexpr uint16_t LISTING = 0x0008;
    static constexpr uint16_t QUIETWARNINGS = 0x0010;   // warnings not printed
    // Of the notes and controller changes, only their channels and delta
    // times are kept: the counts of events and notes and the first values
    // of controllers leave out those the fast path steps over. For a
    // copy, whose order needs no more of them.
    static constexpr uint16_t CHANNELSONLY = 0x0020;

    // messagename, where given, begins every warning of the scan ("b.mid:
    // warning: ..."), so that those of several files can be told apart.
    explicit TrackList(const char* filename, uint16_t scanflags = 0,
                       const char* messagename = nullptr);
    // Scans an open stream instead, from position 0, and leaves it open;
    // filename names it.
    TrackList(const char* filename, FILE* f, uint16_t scanflags = 0,
              const char* messagename = nullptr);
    ~TrackList() override;

    // The record of track n (from 1), or null when there is none.
    TrackInfo* track(int16_t n) const;

    int16_t getformat() const { return format_; }
    int16_t getunitsperbeat() const { return unitsperbeat_; }
    int32_t gettempo() const { return tempo_; }
    int16_t getnumerator() const { return numerator_; }
    int16_t getdenominator() const { return denominator_; }
    // False when no valid header was found: the file is not a MIDI file.
    bool headerread() const { return headerread_; }
    // True once an error was reported: the file is damaged.
    bool errorseen() const { return errorseen_; }
    // The first error the scan reported, or null.
    const char* scanerror() const { return errorseen_ ? scanerror_.c_str() : nullptr; }
    // The end of the longest track in ticks.
    uint64_t lengthticks() const;
    // The end of the longest track in milliseconds, or -1 when not known.
    int64_t lengthms() const;
    // The chunks of other types, in file order.
    const std::vector<ChunkInfo>& chunks() const { return chunks_; }

    void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override;
    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void text(int16_t type, int32_t length, const char* type_name,
              const uint8_t* data) override;
    void endoftrack() override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void tempo(uint32_t msperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void volume(int16_t channel, int16_t value) override;
    void balance(int16_t channel, int16_t value) override;
    void reverb(int16_t channel, int16_t value) override;
    void chorus(int16_t channel, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, int16_t value) override;
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override;
    void aftertouch(int16_t channel, int16_t pressure) override;
    void time(uint32_t delta) override;
    void sysex(int32_t length, const uint8_t* data) override;
    void xgreset() override;
    void gmreset() override;
    void gsreset() override;
    void gsexit() override;
    void finished() override;
    void chunk(uint32_t type, uint32_t length) override;
    void error(const char* message) override;
    void warning(const char* message) override;

    // The listing; a null stream means standard output.
    virtual void printtrack(int16_t n, FILE* stream, bool detailed);      // 64
    virtual void print(FILE* stream, bool detailed);                       // 65
    virtual void printchannel(int16_t n, int16_t channel, FILE* stream,
                              bool detailed);                              // 66
    // Names shown in UTF-8 (printescapedutf8) rather than as their bytes.
    void setutf8names(bool utf8) { utf8names_ = utf8; }
    // The compact listing with each track's timeline under its lines; the
    // scan must have been asked for TIMELINES.
    void printgraph(FILE* stream, bool blocks);
    // One JSON object on one line: the file, its header and its tracks; with
    // timelines, each track's note starts per column.
    void printjson(FILE* stream, const char* filename);

    // What the operations on plain events keep of the track being read,
    // until its end hands it to the record: MidiFastRead keeps a copy in
    // locals for a run of plain events.
    struct Tally {
        TrackInfo* record = nullptr;     // where first values go; null: none
        Timeline* timeline = nullptr;    // where note starts go; null: none
        uint64_t endticks = 0;           // the sum of the delta times
        // Events begun in the low half, note-ons with a velocity above 0
        // in the high half: one register in a run. Neither passes 2^32
        // in a file of less than 2^31 bytes.
        uint64_t counts = 0;
        static constexpr uint64_t NOTE = uint64_t{1} << 32;
        uint32_t begun() const { return static_cast<uint32_t>(counts); }
        uint32_t notes() const { return static_cast<uint32_t>(counts >> 32); }
        uint8_t used[16] = {};           // 1 for each channel used

        void time(uint32_t delta) {
            ++counts;
            endticks += delta;
        }
        void noteon(int16_t channel, int16_t, int16_t) {
            use(channel);
            counts += NOTE;
            if (timeline != nullptr) timeline->add(endticks);
        }
        void noteoff(int16_t channel, int16_t, int16_t) { use(channel); }
        void control(int16_t channel, int16_t, int16_t) { use(channel); }
        void volume(int16_t channel, int16_t value) { keepfirst(&TrackInfo::volume_, channel, value); }
        void balance(int16_t channel, int16_t value) { keepfirst(&TrackInfo::balance_, channel, value); }
        void reverb(int16_t channel, int16_t value) { keepfirst(&TrackInfo::reverb_, channel, value); }
        void chorus(int16_t channel, int16_t value) { keepfirst(&TrackInfo::chorus_, channel, value); }
        void use(int16_t channel) {
            if (channel >= 0 && channel <= 15) used[channel] = 1;
        }
        // Marks the channel used and keeps the first value seen on it.
        void keepfirst(int16_t (TrackInfo::*values)[16], int16_t channel, int16_t value) {
            use(channel);
            if (record == nullptr || channel < 0 || channel > 15) return;
            int16_t& kept = (record->*values)[channel];
            if (kept < 0) kept = value;
        }
    };
    Tally& plaintally() { return tally_; }
    // The pass that only measures the file needs no more of plain events
    // than their delta times, a copy's scan no more than those and their
    // channels.
    uint64_t* plainticks() {
        return scanflags_ & (LENGTHONLY | CHANNELSONLY) ? &tally_.endticks : nullptr;
    }
    uint8_t* plainuses() { return scanflags_ & CHANNELSONLY ? tally_.used : nullptr; }

    // How a listing is printed during the scan: each track as soon as it
    // is read, its record then released, so that memory does not grow with
    // the tracks. A JSON line without timelines of a file of at most 256
    // tracks is printed at the file's end instead, from one pass that
    // keeps their records until then.
    struct Streaming {
        enum Form : uint8_t { COMPACT, GRAPH, JSON };
        FILE* out;
        Form form;
        bool blocks;            // GRAPH: UTF-8 blocks
        bool utf8names;         // COMPACT, GRAPH: names in UTF-8
        const char* filename;   // JSON: the file as named
        // JSON: where given, prints fields of its own at the end of the
        // object of track n, each after a comma.
        std::function<void(FILE* out, int16_t n)> trackfields = nullptr;
        // COMPACT, GRAPH: where given, a text of its own at the end of the
        // line of track n, after a blank; none where it gives an empty one.
        std::function<std::string(int16_t n)> lineend = nullptr;
    };
    // Scans and prints as it goes (a LISTING scan); GRAPH and JSON of more
    // tracks or with timelines take a first pass for the file's length,
    // its tempos and its first error. Records are none afterwards.
    TrackList(const char* filename, uint16_t scanflags, const Streaming& streaming)
        : TrackList(filename, nullptr, scanflags, streaming) {}
    // The same on an open stream, read from position 0 and left open;
    // messagename as for the scan above.
    TrackList(const char* filename, FILE* f, uint16_t scanflags, const Streaming& streaming,
              const char* messagename = nullptr);

protected:
    int32_t tempo_;
    int16_t numerator_;
    int16_t denominator_;
    std::unique_ptr<std::unique_ptr<TrackInfo>[]> tracks_;

private:
    // The record of the track being scanned, or null.
    TrackInfo* current() const { return scanning_; }
    void countsysex();
    // The end of the track being read: its counts and channels into its
    // record, its time, in formats with a time per track. An event that
    // began and did not end (the track ended is false) is not counted.
    void endtrack(bool ended = false);
    void printdetailedheader(FILE* out) const;
    // The two forms of a track's listing; out is resolved.
    void printtrackcompact(int16_t n, const TrackInfo& info, FILE* out);
    // The streamed listing's own text at the end of track n's line; a blank
    // before it where the line does not end in one.
    void printlineend(int16_t n, FILE* out, bool blankneeded) const;
    void printtrackdetailed(int16_t n, const TrackInfo& info, FILE* out);
    // Parts of the graph and of the JSON object.
    void printgraphtrack(FILE* out, int16_t n, bool blocks);
    static void printaxis(FILE* out, uint64_t length, int64_t ms);
    bool printjsonhead(FILE* out, const char* filename, const char* error) const;
    void printjsontrack(FILE* out, int16_t n, const TrackInfo& info, bool first) const;
    void printjsontail(FILE* out) const;
    // A warning headed by the messagename; apart from warning, which a
    // damaged file can call on every event, so that warning stays small.
    [[gnu::noinline]] void warnnamed(const char* message);
    // The scan: the two passes, and the streamed listing of a track.
    void scan(const char* filename);
    void printstreamed(int16_t n);
    void finishstream();
    // The unnamed first track of a format 1 file is shown as its tempo track.
    bool unnamedtempotrack(int16_t n, const TrackInfo& info) const;

    // A first pass's own: it prints the warnings, where LENGTHONLY alone
    // prints nothing.
    static constexpr uint16_t TELLSWARNINGS = 0x0040;
    int16_t tablesize_ = 0;   // entries of tracks_
    int32_t chunkend_ = 0;    // where the chunk being scanned ends
    bool headerread_ = false;
    bool errorseen_ = false;
    uint16_t scanflags_;
    const char* messagename_;
    // With a messagename, what begins each warning line: built once, as a
    // damaged file can warn on every event.
    std::string warningprefix_;
    std::string scanerror_;
    std::vector<ChunkInfo> chunks_;
    bool trackseen_ = false;          // a track chunk has begun
    bool utf8names_ = false;
    // With TIMELINES, the end of the file's longest track, from a first pass.
    uint64_t timelinelength_ = 0;
    // With LENGTHONLY, the longest track's end so far.
    uint64_t longest_ = 0;
    // With LENGTHONLY, the longest end in milliseconds, -1 when one is
    // unknown; with a first pass, the file's.
    int64_t longestms_ = 0;
    // The listing printed during the scan, or null.
    const Streaming* streaming_ = nullptr;
    bool streamedany_ = false;       // a track was printed
    bool keeping_ = false;           // the JSON line waits for the file's end
    bool temposknown_ = false;       // tempos_ holds the whole file's, from a first pass
    bool lengthsknown_ = false;      // longest_ and longestms_ are the file's
    std::string firsterror_;         // the first pass's error
    bool firsterrorseen_ = false;
    TrackInfo* scanning_ = nullptr;   // the record of the track being read
    int16_t scanningindex_ = 0;       // its entry in tracks_
    Tally tally_;                     // what its events tell so far
    // The tempo changes that time the tracks: the file's in format 1, the
    // track's own in the others.
    TempoMap tempos_;
};

// The JSON object of a file that could not be read at all.
void printjsonfailure(FILE* stream, const char* filename, const char* error);
// A JSON string of the text's bytes: valid UTF-8 kept, any other byte taken
// as Latin-1, quotation mark, backslash and control characters escaped.
void printjsonstring(FILE* out, const char* text);

#endif
