// quorel: a streaming Standard MIDI File library.
//
// Contents of this header, in reading order:
//   1. the fatal internal check and shared constants
//   2. MidiInput      - bytes from a file, a caller's stream or memory, and
//      MidiBody       - an event body: in memory, or where it stands in an input
//   3. MidiRead       - the reader: a 1024-byte window, 63 virtual operations
//   4. MidiWrite      - the writer: a 1024-byte write-back buffer with patching
//   5. names          - program, drum-kit and note names
//   6. MidiCopy       - a reader that copies a file into a writer via a channel map
//   7. MidiMerge      - the merge of track chunks in time order, and
//      MidiMultiRead  - a reader that merges all tracks by it
// and, in quoreldetail.h and quorelmerge.h, which it includes at its end,
// the implementation: the inline fast paths of the reader and the writer,
// and the merge.
//
// What a program meets (quorel(3) tells the same):
// - A note-on of velocity 0 arrives as noteoff(channel, note, 0), and the
//   writer's noteoff(channel, note, 0) after a note-on is written as a
//   note-on of velocity 0, to share its running status.
// - The writer's typed channel operations take data bytes of 0..127 (a
//   pitch bend of 0..16383): a value outside is reported through error and
//   the event is not written. event() writes any bytes as given.
// - mstime_ is the time by the tempo events read so far: read track by
//   track, a format 1 track after the first does not know the first
//   track's tempo map; MidiMultiRead times every event by it.
// - MidiCopy's named controllers pass through control: a copy that
//   overrides control sees every controller change.
// - A derived reader's time hides the C library's: call that ::time.
// - Programs built with -flto run 9-12 % faster: the calls of the event
//   operations become direct.
//
// Pointers handed to a reader's operations point into its window (or, for
// events larger than the window, into a block held for the call) and are
// valid only during that call; they are not NUL-terminated. A body larger
// than a reader holds comes as none, and stays readable in the input
// (MidiRead::bodyof).
#ifndef QUOREL_QUOREL_H
#define QUOREL_QUOREL_H

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------
// 1. Fatal internal check and shared constants
// ---------------------------------------------------------------------------

// Prints "Assertion failed: <expr>, file <file>, line <line>" on standard
// error and ends the process with exit code 3. Only for mistakes of a calling
// program: no file content may ever reach it.
[[noreturn]] void quorelassertfailed(const char* expr, const char* file, int line);

#if defined(__FILE_NAME__)
#define QUOREL_FILE __FILE_NAME__
#else
#define QUOREL_FILE __FILE__
#endif

#define QUOREL_ASSERT(expr) \
    ((expr) ? (void)0 : quorelassertfailed(#expr, QUOREL_FILE, __LINE__))

constexpr int16_t WINDOWSIZE = 1024;   // reader window and writer buffer
// The same under its older name, unless a macro of the program's own takes
// that word (a common one) before the include; the header uses WINDOWSIZE.
#ifndef BUFSIZE
constexpr int16_t BUFSIZE = WINDOWSIZE;
#endif
constexpr int16_t NOCHANNEL = -1;      // track holds no channel message
constexpr int16_t MULTICHANNEL = -2;   // track uses several channels
constexpr int16_t DRUMCHANNEL = 9;     // General MIDI percussion, shown as 10
// The tempo until the first tempo event, in microseconds per quarter note
// (120 beats per minute).
constexpr uint32_t DEFAULTTEMPO = 500000;

// The four recognised reset messages, each beginning with F0 and ending with
// F7, in the file form (F0, one-byte count, body, F7).
extern const uint8_t GMRESET[7];    // General MIDI system on
extern const uint8_t GSRESET[12];   // Roland GS reset
extern const uint8_t GSEXIT[12];    // Roland GS, address 40 00 7F, value 7F
extern const uint8_t XGRESET[10];   // Yamaha XG system on

// The library's version. The build takes it from these lines (project,
// package files, library file names), so they are the one place to change it.
#define QUOREL_VERSION_MAJOR 1
#define QUOREL_VERSION_MINOR 0
#define QUOREL_VERSION_PATCH 0

// The library's version line: "quorel MAJOR.MINOR.PATCH (built <date>)".
const char* versiontext();

// True when the bytes after an event's F0 equal a stored message (which
// begins with F0, skipped by the comparison).
bool sysexequal(const uint8_t* reference, const uint8_t* data, int32_t length);

// The controllers with an operation of their own, as X(operation, controller
// number, ...), in slot order (MidiRead slots 22 to 38); whatever follows X
// is passed on to every entry. The registered parameter number pair comes
// last and apart: the pitch bend range sequence is made of it, so copies
// leave it to the reader's defaults, which pass it on through control.
#define QUOREL_NAMED_CONTROLLERS(X, ...) \
    QUOREL_SINGLE_CONTROLLERS(X, __VA_ARGS__) QUOREL_PARAMETER_CONTROLLERS(X, __VA_ARGS__)

#define QUOREL_SINGLE_CONTROLLERS(X, ...)                                                  \
    X(bankmsb, 0, __VA_ARGS__) X(modulation, 1, __VA_ARGS__) X(breath, 2, __VA_ARGS__)     \
    X(foot, 4, __VA_ARGS__) X(portamentotime, 5, __VA_ARGS__) X(dataentry, 6, __VA_ARGS__) \
    X(volume, 7, __VA_ARGS__) X(balance, 10, __VA_ARGS__) X(expression, 11, __VA_ARGS__)   \
    X(banklsb, 32, __VA_ARGS__) X(sustain, 64, __VA_ARGS__) X(reverb, 91, __VA_ARGS__)     \
    X(chorus, 93, __VA_ARGS__) X(dataincrement, 96, __VA_ARGS__)                           \
    X(datadecrement, 97, __VA_ARGS__)

#define QUOREL_PARAMETER_CONTROLLERS(X, ...) X(rpnlsb, 100, __VA_ARGS__) X(rpnmsb, 101, __VA_ARGS__)

// ---------------------------------------------------------------------------
// 2. MidiInput
// ---------------------------------------------------------------------------

class MidiInput {
public:
    // Opens the named file ("rb") unless a stream is given; a given stream
    // is read from position 0 and left open. With load set, files of 1 to
    // 32767 bytes are read into memory whole.
    MidiInput(const char* filename, FILE* f, uint8_t load);
    // The input is a memory block; owns means it was made with new[] and is
    // released with delete[].
    MidiInput(const uint8_t* image, int32_t size, uint8_t owns);
    virtual ~MidiInput();

    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // The input stream, or none. The reader positions it for its reads;
    // tell it whether the file opened, but do not move it.
    FILE* getf() const { return f_; }
    int32_t getfilesize() const { return filesize_; }
    // Up to n bytes from pos into buf; returns the count placed.
    int16_t readat(int32_t pos, uint8_t* buf, int16_t n);
    // Reads a caller's stream through a block of bytes of its own,
    // filled by position (pread) without moving the stream: for one of
    // several inputs over one stream read side by side, which would
    // otherwise position it for every read. False, changing nothing,
    // where there is no such stream or no memory for the block.
    bool readahead(int32_t bytes);

protected:
    // Like readat, for any count; used for events larger than the window.
    int32_t readlarge(int32_t pos, uint8_t* buf, int32_t n);
    // The readahead block of one of several cursors over one input, and
    // the part of the file it holds.
    struct AheadBlock {
        std::unique_ptr<uint8_t[]> bytes;
        int32_t size = 0;
        int32_t pos = 0;
        int32_t len = 0;
    };
    // The input reads through b's readahead block from now on (as
    // readahead makes it), or through its own for none: for one of several
    // cursors over one input, each with a block of its own.
    void useahead(AheadBlock* b) { ahead_ = b ? b : &ownahead_; }

    const char* filename_;
    FILE* f_;
    const uint8_t* image_;
    uint8_t ownsimage_;
    uint8_t ownsfile_;
    int32_t filesize_;
    // The stream is longer than INT32_MAX bytes, more than a position can
    // address: filesize_ is 0 and nothing is read.
    bool toolarge_ = false;
    // Why the stream gives no bytes by position, or none: filesize_ is 0.
    const char* unreadable_ = nullptr;

private:
    // A larger buffer for an own stream: fewer system calls.
    std::unique_ptr<char[]> streambuffer_;
    // Where an own stream stands after the last read, or -1 when unknown;
    // reading on from there needs no positioning, which keeps the stream's
    // buffer. A caller's stream is positioned for every read.
    int32_t streampos_;
    // The block of readahead: the input's own, or a cursor's (useahead).
    AheadBlock ownahead_;
    AheadBlock* ahead_ = &ownahead_;
    // Bytes from the block, which is filled from pos on where it does not
    // hold them; -1 where the stream cannot be read by position.
    int32_t readahead(int32_t pos, uint8_t* buf, int32_t n);
};

// An event body handed to the writer: bytes in memory, or, for one that a
// reader left in its input (a copy of an event larger than the reader
// holds), where it stands there; the writer then reads it in pieces.
class MidiBody {
public:
    // Bytes in memory, or none; not explicit, so that bytes are a body.
    MidiBody(const uint8_t* data) : data_(data) {}
    // The bytes from pos on in input, which outlives the body's use.
    MidiBody(MidiInput& input, int32_t pos) : input_(&input), pos_(pos) {}

    bool present() const { return data_ != nullptr || input_ != nullptr; }
    // The bytes in memory, or none when they are in an input.
    const uint8_t* data() const { return data_; }
    // Up to n bytes from offset on into out; returns the count placed.
    int32_t read(int32_t offset, uint8_t* out, int16_t n) const;

private:
    const uint8_t* data_ = nullptr;
    MidiInput* input_ = nullptr;
    int32_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// 3. MidiRead
// ---------------------------------------------------------------------------

class MidiRead : public MidiInput {
public:
    // Routing flags (flags_): each sends a class of events away from its
    // specific operation. Raw delivery wins over generic delivery.
    static constexpr uint16_t GENERICCONTROL = 0x0001;
    static constexpr uint16_t SKIPEVENTS = 0x0002;
    static constexpr uint16_t GENERICMETA = 0x0004;
    static constexpr uint16_t GENERICSYSEX = 0x0008;
    static constexpr uint16_t RAWNOTE = 0x0010;
    static constexpr uint16_t RAWPOLYAFTERTOUCH = 0x0020;
    static constexpr uint16_t RAWCONTROL = 0x0040;
    static constexpr uint16_t RAWPROGRAM = 0x0080;
    static constexpr uint16_t RAWAFTERTOUCH = 0x0100;
    static constexpr uint16_t RAWPITCHBEND = 0x0200;
    static constexpr uint16_t RAWSYSTEM = 0x0400;
    // Bodies larger than the window are not read: their operation gets
    // data none, and bodyof tells a writer where they stand in the input,
    // so that a copy of any event costs no more memory than the window.
    static constexpr uint16_t STREAMLARGE = 0x0800;
    // For a reader that reads neither mstime_ nor msrest_ (nor the
    // conversions that start from them): they stay 0, which spares every
    // event the time keeping.
    static constexpr uint16_t NOTIME = 0x1000;
    // For a reader whose percent is the base one, which does nothing: it
    // is never called, which spares every event the progress check.
    static constexpr uint16_t NOPROGRESS = 0x2000;
    // For a copy: a channel message with a data byte above 127, which the
    // writer's typed operations refuse, goes to event as it stands, so that
    // the copy keeps the bytes it read.
    static constexpr uint16_t RAWINVALID = 0x4000;

    // The largest event body handed to an operation whole (beyond the
    // window, in a block held for the call). A larger one comes with data
    // none after the warning "midi event larger than internal bufsize
    // ignored", and bodyof still tells where it stands.
    static constexpr int32_t MAXWHOLE = 1 << 20;

    MidiRead(const char* filename, FILE* f, uint8_t load);
    // Reads a memory block, as the MidiInput constructor of the same form.
    MidiRead(const uint8_t* image, int32_t size, uint8_t owns);

    // The callback table, in slot order. Base versions do nothing unless
    // noted; the named controllers pass their event on to control. event
    // has the raw deliveries and the F7 packets (the further packets of a
    // divided system-exclusive message), which have no operation of their
    // own: status F7, the data its count and bytes. No event takes a byte
    // behind the end of its track chunk, which belongs to another: one that
    // would is cut there with a warning (a meta event keeps the bytes its
    // chunk holds, any other is dropped), and its track ends there.
    ~MidiRead() override;                                               // 0
    virtual int run();                                                  // 1
    virtual int readheader();                                           // 2
    virtual int readtrack(int16_t track);                               // 3
    virtual int32_t readevent(int32_t end);                             // 4
    virtual void header(int16_t format, int16_t ntracks, int16_t unitsperbeat);  // 5
    virtual void trackstart(int16_t track, uint32_t length, int16_t channel);    // 6
    virtual void trackend(int16_t track);                               // 7
    virtual void time(uint32_t delta);                                  // 8
    virtual void event(int16_t status, int32_t length, const uint8_t* data);     // 9
    virtual void meta(int16_t type, int32_t length, const uint8_t* data);        // 10
    virtual void text(int16_t type, int32_t length, const char* type_name,
                      const uint8_t* data);                             // 11
    virtual void endoftrack();                                          // 12
    virtual void channelprefix(int16_t channel);                        // 13
    virtual void port(int16_t port);                                    // 14
    virtual void seqnumber(uint16_t number);                            // 15
    virtual void smpteoffset(int16_t hours, int16_t minutes, int16_t seconds,
                             int16_t frames, int16_t subframes);        // 16
    virtual void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                         int16_t thirtyseconds);                        // 17
    virtual void tempo(uint32_t msperbeat);                             // 18
    virtual void keysig(int16_t sharpsflats, int16_t minor);            // 19
    virtual void program(int16_t channel, int16_t program);             // 20
    virtual void control(int16_t channel, int16_t controller, int16_t value);    // 21
    virtual void bankmsb(int16_t channel, int16_t value);               // 22
    virtual void modulation(int16_t channel, int16_t value);            // 23
    virtual void breath(int16_t channel, int16_t value);                // 24
    virtual void foot(int16_t channel, int16_t value);                  // 25
    virtual void portamentotime(int16_t channel, int16_t value);        // 26
    virtual void dataentry(int16_t channel, int16_t value);             // 27
    virtual void volume(int16_t channel, int16_t value);                // 28
    virtual void balance(int16_t channel, int16_t value);               // 29
    virtual void expression(int16_t channel, int16_t value);            // 30
    virtual void banklsb(int16_t channel, int16_t value);               // 31
    virtual void sustain(int16_t channel, int16_t value);               // 32
    virtual void reverb(int16_t channel, int16_t value);                // 33
    virtual void chorus(int16_t channel, int16_t value);                // 34
    virtual void dataincrement(int16_t channel, int16_t value);         // 35
    virtual void datadecrement(int16_t channel, int16_t value);         // 36
    virtual void rpnlsb(int16_t channel, int16_t value);                // 37
    virtual void rpnmsb(int16_t channel, int16_t value);                // 38
    virtual void pitchbendrange(int16_t channel, int16_t semitones);    // 39
    virtual void noteon(int16_t channel, int16_t note, int16_t velocity);        // 40
    virtual void noteoff(int16_t channel, int16_t note, int16_t velocity);       // 41
    virtual void pitchbend(int16_t channel, int16_t value);             // 42
    virtual void polyaftertouch(int16_t channel, int16_t note, int16_t pressure); // 43
    virtual void aftertouch(int16_t channel, int16_t pressure);         // 44
    virtual void songposition(int16_t position);                        // 45
    virtual void songselect(int16_t song);                              // 46
    virtual void tunerequest();                                         // 47
    virtual void clock();                                               // 48
    virtual void songstart();                                           // 49
    virtual void songcontinue();                                        // 50
    virtual void songstop();                                            // 51
    virtual void activesense();                                         // 52
    virtual void sysex(int32_t length, const uint8_t* data);            // 53
    virtual void xgreset();                                             // 54
    virtual void gmreset();                                             // 55
    virtual void gsreset();                                             // 56
    virtual void gsexit();                                              // 57
    virtual void finished();                                            // 58
    virtual void error(const char* message);                            // 59
    virtual void warning(const char* message);                          // 60
    virtual void percent(int16_t progress);                             // 61
    // Slot 62, peek, is protected with the other window primitives (below).
    // A chunk of a type other than MThd and MTrk where a track chunk is
    // due: type (its four bytes, big-endian) and length; eventpos_ holds
    // its position. The reader steps over it to the next chunk.
    virtual void chunk(uint32_t type, uint32_t length);                 // 63

    int16_t getntracks() const { return ntracks_; }
    int32_t geteventpos() const { return eventpos_; }
    int32_t findheader();
    void setchannel(int16_t channel);
    // Moves the read position, for readtrack of a chunk that starts there.
    void seek(int32_t pos);

    // Time keeping. The conversions give 0 for a division or a tempo of 0.
    void advancetime(uint32_t n, uint32_t& ms, uint32_t& rest);
    uint32_t tickattime(uint32_t ms, uint32_t rest);
    uint32_t tickstotime(uint32_t a, uint32_t b);
    uint32_t timetoticks(uint32_t time, uint32_t msperbeat);

protected:
    // The window primitives, all at curpos_: for a derived reader's own
    // parsing, never from an operation in the middle of an event, which
    // would move the reader under the event being read.
    virtual const uint8_t* peek(int16_t n);                             // 62
    [[gnu::always_inline]] const uint8_t* consume(int16_t n);
    int16_t readbyte();
    uint16_t read16();
    uint32_t read24();
    uint32_t read32();
    uint32_t readvarlen();

    // Length of the system-exclusive data after an F0 at curpos_ (count
    // prefix and closing F7 included; a divided message's first packet,
    // which an F7 packet follows, has no F7), or 0. Moves nothing.
    int32_t sysexlength(uint32_t limit);
    // The channel of the track whose events start at curpos_.
    int16_t scanchannel(uint32_t length);

    // Runs a step with an end-of-data flag of its own (below).
    class EofScope;
    // The fast path of MidiFastRead (below), called after an event is
    // read: the notes and controller changes (data bytes below 128), each
    // with a delta time of one or two bytes, that the window holds whole
    // from curpos_ on, in the chunk that ends at end, are handed in order
    // to take(delta, status, first, second) until it returns false or
    // anything else comes (a take with a fifth parameter is also given
    // where the event's bytes end in the window); the reader then stands
    // as if its loop had read them. It stops where that loop would keep
    // the time (a delta time above 0 without NOTIME) or report progress
    // (without NOPROGRESS).
    // take decides whether each event still fits (plainfits); a reader
    // that may refuse the first, and a writer's run, ask nextplainfits
    // before, so that a run that cannot begin costs little. Long: runs are
    // expected long, worth a loop of their own for each way of keeping
    // the time.
    template <bool Long, typename Take>
    void takeplainevents(int32_t end, Take&& take);
    // readevent's common case: a note or a controller change at the
    // reading position whose bytes the window holds, its data bytes below
    // 128, of a kind the flags route as such. take(note, status, its two
    // data bytes, where it ends) for it, and true, note std::true_type for
    // a note and std::false_type for a controller change; false, calling
    // nothing, for any other event.
    template <typename Take>
    bool takecommonevent(Take&& take);
    // Whether the window holds the delta time of the next event, of at
    // most two bytes, and fits(delta): false where no run can begin.
    template <typename Fits>
    bool nextplainfits(Fits&& fits) const;
    // The window of one of several cursors over one input: its bytes and
    // where they stand (MidiMerge keeps one per entry).
    struct Window {
        uint8_t* bytes = nullptr;
        int16_t avail = 0;
        int16_t pos = 0;
        int32_t at = 0;   // the position of the next byte to read
    };
    // Exchanges the reader's window with w: the reader reads on where w
    // stood, and w keeps where the reader stood.
    void swapwindow(Window& w);
    // Reads the head of the track chunk at curpos_: "MTrk" and its length,
    // into tracklen_, eventpos_ standing at the chunk. Returns where its
    // events end, or -1 after the error "missing midi track MTrk".
    int32_t openchunk();
    // A delta time of the chunk that ends at end, with the warning for one
    // too large to be meant. False, after the report, when it runs past the
    // chunk's end: the track is cut there (eof_ is set).
    bool readdelta(int32_t end, uint32_t& delta);

    // The data of the event being reported, for a writer: the bytes, or,
    // where the operation got none for a body left in the input (larger
    // than the reader holds), where that body stands. Valid during the call.
    MidiBody bodyof(const uint8_t* data);

    // The position n bytes after pos, held to the largest position there is.
    static int32_t positionafter(int32_t pos, uint32_t n) {
        const int64_t after = int64_t{pos} + n;
        return after > INT32_MAX ? INT32_MAX : static_cast<int32_t>(after);
    }

    uint16_t flags_;
    int16_t format_;
    int16_t ntracks_;
    int16_t unitsperbeat_;
    int16_t track_;
    uint8_t* buf_;   // the window: window_, or that of one of several cursors
    // The window's byte at curpos_, and the end of what it holds: a step
    // moves next_ and curpos_ alone.
    const uint8_t* next_;
    const uint8_t* limit_;
    // Where next_ stands in the window, and the bytes it holds from there.
    int16_t bufpos() const { return static_cast<int16_t>(next_ - buf_); }
    int16_t bufavail() const { return static_cast<int16_t>(limit_ - next_); }
    int16_t channel_;
    uint32_t tickpos_;
    uint32_t mstime_;      // in milliseconds
    uint32_t msrest_;
    uint32_t timediv_;
    uint32_t msperbeat_;   // in microseconds per quarter note
    int16_t percent_;
    int16_t status_;
    uint32_t tracklen_;
    uint8_t eof_;
    int32_t eventpos_;
    int32_t curpos_;
    uint8_t varlenbytes_;
    uint8_t cut_ = 0;   // the event or delta time read was cut at its chunk's end
    // The track's end-of-track event was read: what follows it in the chunk
    // is no part of the track.
    uint8_t trackended_ = 0;
    // Where the events of the track chunk being read begin and where the
    // chunk ends, once its length is read; -1 before.
    int32_t trackdatapos_ = -1;
    int32_t trackchunkend_ = -1;
    // The track being read has had the warning about a data byte above 127
    // (once per track).
    uint8_t datawarned_ = 0;

private:
    // It reads the header at its construction without reporting, so that
    // its run reports to the operations of the class derived from it.
    friend class MidiMultiRead;
    // It keeps each entry's chunk limit (eventlimit_) with its window.
    template <typename> friend class MidiMerge;

    void init();
    // error, unless the reader is quiet.
    void report(const char* message);
    // The next n bytes of an event, moved past: from the window, or, for an
    // event larger than the window, from large_; none for one left in the
    // input (bodypos_ then tells where), and none when the data ends or no
    // block can be had for it (reported).
    const uint8_t* eventdata(int32_t n);
    // readevent for all but a channel message in the window.
    [[gnu::noinline]] int32_t readotherevent(int32_t end);
    int32_t channelmessage(int16_t status);
    bool invaliddata(int16_t kind, int16_t first, int16_t second);
    int32_t systemmessage(int16_t status);
    int32_t sysexevent(int32_t end);
    int32_t sysexpacket(int32_t end);
    // Whether n bytes from curpos_ would reach behind the end of the chunk
    // being read into bytes that belong to another.
    bool pastchunk(int64_t n) const;
    // Keeps the window to the chunk that ends at end (INT32_MAX: none).
    void setlimit(int32_t end);
    // An event cut at its chunk's end: reported once; its track ends there.
    [[gnu::cold]] void cutoff();
    // Up to limit bytes (at most a window) at curpos_, as many as there
    // are; their count in n.
    const uint8_t* lookahead(uint32_t limit, int16_t& n);
    bool packetat(int64_t pos, int64_t chunkend);
    int32_t metaevent();
    // Steps over a chunk of a type other than MThd and MTrk at curpos_,
    // reported through chunk; false, moving nothing, when none stands there.
    bool skipforeignchunk();
    void dispatchmeta(int16_t type, int32_t length);
    void dispatchcontrol(int16_t channel, int16_t controller, int16_t value);
    // One event of the channel scan; false when the scan must stop.
    bool scanevent(int32_t chunkend, int16_t& running, int16_t& channel);
    // Moves the scan past n bytes that end inside the chunk; false, without
    // moving, when they do not.
    bool stepinside(int32_t chunkend, uint32_t n);

    // Moves past n bytes that the window is known to hold.
    void skip(int16_t n);
    // Moves to after, a place in the window from next_ on.
    void takewindow(const uint8_t* after);
    // Fills the window from curpos_ on.
    [[gnu::noinline]] void refill();
    // readvarlen of a quantity longer than one byte, or one the window
    // does not hold.
    [[gnu::noinline]] uint32_t readvarlenlong();
    // readvarlen byte by byte, near the end of the window or the data.
    [[gnu::noinline]] uint32_t readvarlenbytes();
    // The report of a consume whose bytes are not there.
    const uint8_t* consumefailed(int16_t n);
    // The data ended inside something that had to be read: sets eof_ and
    // reports "unexpected end of file", once per walk over the file, since
    // every later read meets the same end.
    void endofdata();
    // peek through the virtual slot. Where it hands out bytes of its own
    // rather than the window's, the window is taken to hold nothing, so that
    // every later read asks peek again and sees only what peek hands out.
    const uint8_t* peekown(int16_t n);
    // The next n bytes, not moved past, when the window does not hold them:
    // peek is asked for as much as the window can hold, so that a reader
    // whose peek is the window's asks once a window.
    [[gnu::noinline]] const uint8_t* lookthrough(int16_t n);
    // The progress value of a position.
    int16_t progressat(int32_t pos);
    // Whether pos shares the progress value that was last reported.
    bool progressknown(int32_t pos) const;
    int16_t newprogress(int32_t pos);
    // x / timediv_ (timediv_ above 0), through a reciprocal kept for it.
    uint32_t quotient(uint32_t x);

    uint8_t window_[WINDOWSIZE];
    // The end of the chunk whose events are being read; the window holds
    // nothing behind it (setlimit).
    int32_t eventlimit_ = INT32_MAX;
    // Holds an event larger than the window during its call.
    std::unique_ptr<uint8_t[]> large_;
    int32_t largesize_ = 0;
    // Where the body of the event being reported stands in the input when
    // it was left there, or -1.
    int32_t bodypos_ = -1;
    // The last peek handed out bytes of its own: later ones are asked for
    // no more than is needed.
    bool ownpeek_ = false;
    bool endreported_ = false;   // endofdata has reported since the header
    // Set during the channel scan, which reports nothing: the track's own
    // parse meets whatever the scan meets.
    bool quiet_ = false;
    // Caches: the positions that share the last progress value, and the
    // reciprocal of the time divisor.
    int32_t progresslow_ = 0;
    int32_t progresshigh_ = 0;
    int16_t progressvalue_ = -1;
    uint32_t divisor_ = 0;
    uint64_t reciprocal_ = 0;
};

// When set (the default), readers made with MidiFastRead take the plain
// events of the window straight to their operations. Cleared, every event
// takes the general path: for tests that run both and compare.
extern bool fastpath;

// A reader whose notes and controller changes reach its own operations
// without a virtual call. After each event that the general path reads,
// the plain ones that follow it whole in the window (takeplainevents) go
// straight to Derived's time and to the operation the general path would
// report: noteon or noteoff, and for a controller change the named
// controller's operation or control, as the routing flags choose. A raw
// delivery and a possible pitch bend range sequence are left to the general
// path. Derived is the final class, so that no class beyond it can override
// an operation these calls would pass by; Base is MidiRead or a reader
// derived from it. While the plain events are handed over, the reader's
// positions (curpos_, eventpos_, tickpos_, status_) stand where the first
// of them began.
class MidiWrite;

template <typename Derived, typename Base = MidiRead>
class MidiFastRead : public Base {
public:
    using Base::Base;
    // Derived's operations are inlined where they can be: they run for
    // most events.
    [[gnu::flatten]] int32_t readevent(int32_t end) override;

    // Whether a plain event after this delta time is still the reader's
    // to take now; Derived may hide it (a merge stops where another track
    // comes first).
    static constexpr bool plainfits(uint32_t) { return true; }
    // The writer that every plain event goes to as it stands, its delta
    // time included, where Derived's operations would do no more than
    // hand it on; none (the default) for Derived's own operations. Derived
    // may hide it: the run is then written by the writer itself
    // (MidiWrite::beginplain).
    static constexpr MidiWrite* plainwriter() { return nullptr; }
    // With a plainwriter: the channel each source channel's plain events
    // are written on, 16 entries, a negative one for a channel whose events
    // are not the run's (left to the general path); none (the default) for
    // every channel as it stands.
    static constexpr const int8_t* plainchannels() { return nullptr; }
    // Derived may instead give plainparts(): a pointer to an object that
    // writes the plain events of a run to several writers itself (none
    // where it has no run now), with beginplain(), putplain(delta, status,
    // first, second) (false to leave the event to the general path) and
    // endplain(), as MidiWrite's for one writer.
    // Derived may also give plaintally(): a reference to a small struct
    // of its own that keeps what its operations on plain events keep and
    // has those operations (time, noteon, noteoff, control and each named
    // controller's that Derived does not leave to MidiRead), which
    // Derived's own operations call. A run is then handed to a copy of
    // the struct in locals, so that what it keeps stays in registers, and
    // the copy is stored back when the run ends.
    // Derived may give plainticks() beside it: a pointer to the sum of the
    // track's delta times, or none. Where there is one, a run only steps
    // over the plain events and adds their delta times there, with no
    // operation: for a pass that needs nothing else of them. With it,
    // plainuses() may give 16 flags, one per channel, or none: each
    // stepped-over event sets its channel's, for a pass that needs the
    // channels too.

private:
    // The run that steps over plain events, adding their delta times to
    // kept and, where used is not the null type, setting their channels'
    // flags (a merge's MidiMerge::stepover steps over those that reach
    // nothing, out of turn).
    template <typename Uses>
    void stepoverplain(int32_t end, uint64_t& kept, Uses used);
    // A run to the writers of Derived's plainparts, apart from readevent,
    // whose run to one writer keeps its registers so.
    template <typename Parts>
    [[gnu::noinline, gnu::flatten]] void takeparts(int32_t end, Parts& parts);
    // Hands one plain event to target's operations, Derived's or its
    // tally's; false to leave it to the general path. One at hand is
    // the event whose time was given already: as the general path, it
    // gives no time, and it is taken wherever Derived's plainfits stands.
    template <bool athand = false, typename Target>
    bool takeplain(Target& target, uint16_t flags, uint32_t delta, int16_t status,
                   int16_t first, int16_t second);

    // A merge's turn hands the plain events of an entry to Derived's
    // operations itself (MidiMerge::plainturn), each at hand.
    template <typename> friend class MidiMerge;
    bool plainathand(int16_t status, int16_t first, int16_t second) {
        return takeplain<true>(static_cast<Derived&>(*this), this->flags_, 0, status, first,
                               second);
    }
};

// ---------------------------------------------------------------------------
// 4. MidiWrite
// ---------------------------------------------------------------------------

// When set (the default), note-off and note-on statuses that repeat are
// omitted. Shared by all writers.
extern bool runningstatus;

class MidiWrite {
public:
    // Creates or truncates the named file ("wb"); reports nothing. Whether
    // it opened is told by getf.
    explicit MidiWrite(const char* name);
    // Adopts a stream opened for writing; it is closed like an own file.
    explicit MidiWrite(FILE* stream);
    // Destruction fills in the track count, closes an open track, flushes
    // and closes the file.
    virtual ~MidiWrite();                                               // 0

    MidiWrite(const MidiWrite&) = delete;
    MidiWrite& operator=(const MidiWrite&) = delete;

    FILE* getf() const { return f_; }
    // Completes the file as destruction would (track count, open track,
    // flush) and closes it. Returns false when any write failed, including
    // the close itself. Destruction does this when it was not done before.
    // Afterwards getf returns none and further writes change nothing.
    bool close();
    // True once any write failed: the file could not be created, a flush
    // was refused, or an encoding had to be refused.
    bool failed() const { return failed_; }
    // The system's reason (an errno value) for the first write, flush or
    // close of the stream that failed; 0 when none did.
    int systemerror() const { return systemerror_; }

    // Framing.
    void header(int16_t format, int16_t ntracks, int16_t unitsperbeat);
    void trackstart();
    void trackend();
    void endoftrack();
    int16_t getntracks() const { return ntracks_; }
    int16_t getunitsperbeat() const { return unitsperbeat_; }
    // A chunk of another type, its head and body as they are, behind the
    // track being written, which it ends.
    void chunk(uint32_t type, uint32_t length, MidiBody data);
    // A whole track chunk as bytes that a writer made, its end-of-track
    // event among them, behind the track being written: counted as a
    // track, as trackstart counts one.
    void track(uint32_t length, MidiBody events);

    // A run of plain events, as a reader's fast path hands them over: each
    // a note-on, note-off or controller change (data bytes below 128)
    // after a delta time below 2^14, written as time and noteon, noteoff
    // (a note-on of velocity 0 is one) or control would write it, with the
    // buffer's position and the running status kept in the run.
    struct PlainRun {
        uint8_t* at;            // where the next event's bytes go
        uint8_t* end;           // the room the run may fill
        int16_t status;         // the last status written
        bool running;           // runningstatus, when the run began
    };
    // A run at the buffer's position; one without room where no run can
    // be written now: no stream, or a delta time pending, which the
    // general path joins with the next event's.
    PlainRun beginplain();
    // Writes one event of the run; false, writing nothing, where the
    // buffer has no room for it. The run holds all it needs.
    static bool putplain(PlainRun& run, uint32_t delta, int16_t status, int16_t first,
                  int16_t second);
    // A run's event on its channel of the copy, as a reader's
    // plainchannels() gives it; false for a channel left to the general
    // path.
    static bool moveplain(const int8_t* channels, int16_t& status);
    // An event of a copy's run: on its channel of the copy where channels
    // is not null (moveplain), after delta, a time plaintime took, which
    // is 0 for the next event once written; false, writing nothing, where
    // either step refuses it.
    static bool putplaincopy(PlainRun& run, uint32_t& delta, const int8_t* channels,
                             int16_t status, int16_t first, int16_t second);
    // Counts the run's bytes as written.
    void endplain(const PlainRun& run);
    // A run may stay open while the writer is given time, and nothing
    // else (a merge gives time where the tick changes, between turns of
    // a run). plaintime takes the time pending, for the run's next event,
    // where it is below 2^14: false, leaving it, where it is longer.
    bool plaintime(uint32_t& delta);
    // Ends the run, delta pending again: a time plaintime took that no
    // event did.
    void endplain(const PlainRun& run, uint32_t delta);

    // Events. Each writes the pending delta time first. A body is bytes in
    // memory or, for a copy of a large event, where it stands in the
    // reader's input; bodies of any length are written in pieces.
    void time(uint32_t delta);
    void event(int16_t status, int32_t length, MidiBody data);
    void noteoff(int16_t channel, int16_t note, int16_t velocity);
    void noteon(int16_t channel, int16_t note, int16_t velocity);
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure);
    void control(int16_t channel, int16_t controller, int16_t value);
    void program(int16_t channel, int16_t program);
    void aftertouch(int16_t channel, int16_t pressure);
    void pitchbend(int16_t channel, int16_t value);
    void bankmsb(int16_t channel, int16_t value);
    void modulation(int16_t channel, int16_t value);
    void breath(int16_t channel, int16_t value);
    void foot(int16_t channel, int16_t value);
    void portamentotime(int16_t channel, int16_t value);
    void dataentry(int16_t channel, int16_t value);
    void volume(int16_t channel, int16_t value);
    void balance(int16_t channel, int16_t value);
    void expression(int16_t channel, int16_t value);
    void banklsb(int16_t channel, int16_t value);
    void sustain(int16_t channel, int16_t value);
    void reverb(int16_t channel, int16_t value);
    void chorus(int16_t channel, int16_t value);
    void dataincrement(int16_t channel, int16_t value);
    void datadecrement(int16_t channel, int16_t value);
    void rpnlsb(int16_t channel, int16_t value);
    void rpnmsb(int16_t channel, int16_t value);
    void pitchbendrange(int16_t channel, int16_t semitones);
    void songposition(int16_t position);
    void songselect(int16_t song);
    void tunerequest();
    void clock();
    void songstart();
    void songcontinue();
    void songstop();
    void activesense();
    void sysex(int32_t length, MidiBody data);
    void gmreset();
    void gsreset();
    void gsexit();
    void xgreset();
    void meta(int16_t type, int32_t length, MidiBody data);
    // A negative length means: up to the text's terminating zero.
    void text(int16_t type, int32_t length, MidiBody data);
    // The same for characters, which need no cast: a C string (a negative
    // length as above) and a string or a view of one, whose size is the
    // length.
    void text(int16_t type, int32_t length, const char* data);
    void text(int16_t type, std::string_view data);
    void tempo(uint32_t msperbeat);
    void timesig(int16_t numerator, int16_t denom, int16_t clocks, int16_t thirtyseconds);

    virtual void channelprefix(int16_t channel);                        // 1
    virtual void port(int16_t port);                                    // 2
    virtual void seqnumber(uint16_t number);                            // 3
    virtual void smpteoffset(int16_t hours, int16_t minutes, int16_t seconds,
                             int16_t frames, int16_t subframes);        // 4
    virtual void keysig(int16_t sharpsflats, int16_t minor);            // 5
    virtual void error(const char* message);                            // 6
    virtual void warning(const char* message);                          // 7

protected:
    // Four 7-bit groups of a variable-length quantity hold 28 bits.
    static constexpr uint32_t VARLENLIMIT = 0x10000000;

    // Output buffer primitives.
    void writedata(int16_t length, const uint8_t* data);
    void writebyte(int16_t b);
    void write16(uint16_t v);
    void write24(uint32_t v);
    void write32(uint32_t v);
    void writevarlen(uint32_t v);
    void flush();
    void seek(int32_t pos);
    // Bodies of any length, written in pieces of at most one buffer.
    void writebody(int32_t length, const MidiBody& data);
    // Reports a failure through error and remembers it.
    void fail(const char* message);
    // One more track for the header's count, refused beyond 32767.
    void counttrack();
    // A chunk's head and body at the end of the file.
    void chunkbytes(uint32_t type, uint32_t length, const MidiBody& data);
    // Keeps errno as the reason of a failed stream operation, unless one
    // failed before.
    void keepsystemerror();

    const char* filename_;
    FILE* f_;
    int32_t trackpos_;
    int32_t curpos_;
    int32_t filesize_;
    int16_t ntracks_;
    int16_t status_;
    uint16_t eotwritten_;
    uint8_t buf_[WINDOWSIZE];
    int16_t bufpos_;
    int16_t buflen_;
    uint32_t pendingtime_;
    int16_t unitsperbeat_;
    bool failed_;
    bool closed_;          // close ran: nothing more reaches the file
    bool deadreported_;    // a write without a stream was reported once
    int systemerror_ = 0;  // errno of the first failed stream operation
    bool toomanytracks_ = false;   // a track beyond 32767 was begun (reported)
    bool unwritable_ = false;      // the stream is not open for writing (reported)

private:
    // False, after reporting it once, when there is no stream to write to.
    bool writable();
    // A data byte of a typed channel operation outside 0..limit: reported,
    // and the event is not written. False.
    [[gnu::cold]] bool refusedata(const char* what, const char* name, int16_t value,
                                  int16_t limit);
    // Whether both data bytes are in 0..127; reports the first that is not.
    bool datapair(const char* what, const char* firstname, int16_t first,
                  const char* secondname, int16_t second);
    // Writes the pending delta time (taketime) on its own.
    void writetime();
    // Clears the pending delta time and encodes it into out (up to four
    // bytes); one too large for a file is reported and written as the
    // largest one there is. Returns the count.
    int16_t taketime(uint8_t* out);
    // Whether the status byte must be written; it becomes status_.
    bool statusneeded(int16_t code, int16_t firstdata);
    // The rules behind it and behind noteoff, for a writer's state and for
    // a run's (PlainRun): whether code may stand in the running status of
    // last, and the status of a release after last.
    static bool repeatsstatus(bool running, int16_t code, int16_t last, int16_t firstdata);
    static int16_t releasestatus(int16_t channel, int16_t velocity, int16_t last);
    // A delta time below 2^28 into p; returns the byte after it.
    static uint8_t* putdelta(uint32_t delta, uint8_t* p);
    void writestatus(int16_t code);
    // A channel or system message with its delta time, in one piece.
    [[gnu::always_inline]] void writemessage(int16_t status, int16_t count, int16_t first,
                                             int16_t second);
    // writemessage of a delta time too large for a file, or where the
    // buffer has no room.
    [[gnu::noinline]] void writemessageslow(int16_t status, int16_t count, int16_t first,
                                            int16_t second);
    // The variable-length form of v below 2^28 into out; returns the count.
    static int16_t encodevarlen(uint32_t v, uint8_t* out);
    // writedata when the bytes do not simply fit behind bufpos_.
    void writedataslow(int16_t length, const uint8_t* data);
    // Where length bytes can go straight into the buffer, or none.
    uint8_t* roomfor(int16_t length);
    // Counts length bytes put at roomfor's place as written.
    void advance(int16_t length);
    // A system-exclusive message after its F0, in the form a reader gives.
    void writesysex(int32_t length, const MidiBody& data);
    // A meta event of any type, without the end-of-track rule.
    void writemeta(int16_t type, int32_t length, const MidiBody& data);
    // Checks a body before any byte of its event is written.
    bool bodyok(int32_t length, const MidiBody& data, const char* what);
    void writeframing();

    // Where the stream stands after the last block, or -1 when unknown.
    int32_t streampos_;
    // A larger buffer for an own file: fewer system calls.
    std::unique_ptr<char[]> streambuffer_;
};

// ---------------------------------------------------------------------------
// 5. Names
// ---------------------------------------------------------------------------

// The program (or, on channel 9, the drum kit) as a short name; numbers
// without a name come back as decimal text in a buffer the next call reuses.
const char* programname(int16_t program, int16_t channel);
// The General MIDI Level 1 name of a program 0 to 127 ("String Ensemble 1"
// for 48); null for any other number.
const char* gmprogramname(int16_t program);
// "c4" for 60; only the low byte of note counts. The buffer is reused.
const char* notename(int16_t note);

// ---------------------------------------------------------------------------
// 6. MidiCopy
// ---------------------------------------------------------------------------

// It reads with STREAMLARGE: a body larger than the window goes from the
// source to the writer in pieces, so a derived copy's own operations see it
// as none (bodyof tells where it stands). And with RAWINVALID: a channel
// message with a data byte above 127 comes to event, which writes it as it
// stands on its mapped channel.
class MidiCopy : public MidiRead {
public:
    MidiCopy(const char* filename, FILE* f);
    ~MidiCopy() override;

    void setdest(MidiWrite* dest);
    void cleardest() { dest_ = nullptr; }
    MidiWrite* getdest() const { return dest_; }
    void mapchannel(int16_t channel, int16_t newchannel);
    void skipchannel(int16_t channel);

    void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override;
    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void time(uint32_t delta) override;
    void event(int16_t status, int32_t length, const uint8_t* data) override;
    void meta(int16_t type, int32_t length, const uint8_t* data) override;
    void text(int16_t type, int32_t length, const char* type_name,
              const uint8_t* data) override;
    void endoftrack() override;
    void channelprefix(int16_t channel) override;
    void port(int16_t port) override;
    void seqnumber(uint16_t number) override;
    void smpteoffset(int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                     int16_t subframes) override;
    void timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                 int16_t thirtyseconds) override;
    void tempo(uint32_t msperbeat) override;
    void keysig(int16_t sharpsflats, int16_t minor) override;
    void program(int16_t channel, int16_t program) override;
    // The named controllers keep the reader's defaults, which pass them on
    // through control: a class derived from the copy that overrides control
    // sees every controller change.
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, int16_t value) override;
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override;
    void aftertouch(int16_t channel, int16_t pressure) override;
    void songposition(int16_t position) override;
    void songselect(int16_t song) override;
    void tunerequest() override;
    void clock() override;
    void songstart() override;
    void songcontinue() override;
    void songstop() override;
    void activesense() override;
    void sysex(int32_t length, const uint8_t* data) override;
    void xgreset() override;
    void gmreset() override;
    void gsreset() override;
    void gsexit() override;

protected:
    MidiWrite* dest_;
    int16_t channelmap_[16];

private:
    // Where the forwarding operations hand their events: the destination,
    // or none when the event is not written. For an event of a source
    // channel, the channel is replaced by its mapped one.
    MidiWrite* target() const;
    MidiWrite* target(int16_t& channel) const;
    MidiWrite* prefixtarget(int16_t& channel) const;
    MidiWrite* metatarget(int16_t type, int32_t length, const uint8_t*& data) const;
};

// ---------------------------------------------------------------------------
// 7. MidiMultiRead
// ---------------------------------------------------------------------------

// The merge of track chunks in time order, over a reader Base (MidiRead or a
// reader derived from it): each chunk, an entry, is read through a window
// of its own, and a readahead block of its own where one is given, all on
// the one input, so that a merge costs no more reading than the chunks one
// after the other. Events of one tick come in the order of the entries;
// the same chunk may be an entry more than once. Before the events of each
// tick the merge reports time with the ticks since those before. The merge
// is MidiMultiRead's; a reader that chooses the chunks itself (as a tool
// that merges the tracks of an arrangement) derives from it.
template <typename Base>
class MidiMerge : public Base {
public:
    using Base::Base;
    // A merge gives its reader time where the tick changes: between two
    // events of one tick, none.
    static constexpr bool TICKTIMES = true;

protected:
    // Where the reading of an entry, or of the reader's own, stands: the
    // window's bytes held from next to limit, next at file position at(),
    // and stop, where the entry's events end among them or limit, the
    // earlier. A turn of plain events reads them up to stop and moves next
    // alone.
    struct Cursor {
        uint8_t* bytes = nullptr;
        const uint8_t* next = nullptr;
        const uint8_t* limit = nullptr;
        const uint8_t* stop = nullptr;
        int32_t origin = 0;   // the file position of bytes[0]
        int32_t at() const { return origin + static_cast<int32_t>(next - bytes); }
        // At file position pos, with no bytes held.
        void standat(int32_t pos) {
            next = limit = stop = bytes;
            origin = pos;
        }
    };
    // One chunk of the merge and where its reading stands.
    struct Entry {
        Cursor window;
        typename Base::AheadBlock ahead;
        int32_t end = 0;        // where the chunk's events end
        uint64_t next = 0;      // the tick of its next event
        int16_t status = -1;    // its running status
        int16_t track = 0;      // track_ while its events are reported
        int32_t limit = INT32_MAX;   // the reader's chunk limit for its window
        uint8_t datawarned = 0;
        bool done = true;       // no event to come
    };

    // Room for n entries and their windows, all done; false, with none,
    // where there is no memory for them.
    bool makeentries(size_t n);
    void freeentries();
    size_t nentries() const { return nentries_; }
    Entry& entry(size_t k) { return entries_[k]; }
    // Opens entry k, reported as track, on the track chunk at pos, read
    // through a readahead block of that many bytes (none for 0), and reads
    // the delta time of its first event. False after the error where no
    // track chunk stands there.
    bool openentry(size_t k, int16_t track, int32_t pos, int32_t block);
    // Reports the events of all entries merged, through the operations of
    // reader (this reader: a final class where there is one, so that they
    // are called directly); each entry stands at the delta time of its
    // first event, or is done. 0 where an event could not be read or turn
    // or stopped ended the merge.
    // A reader derived from MidiFastRead may give stepsover() (asked as
    // an entry's events are read: its operations may report some plain
    // events to nothing) and reportsnothing(status) (a note or controller
    // change of that status reaches nothing, its time included): the merge
    // then steps over such events out of turn, so that the entry comes
    // again at its next event that counts, not at every event of the
    // others.
    template <typename Reader>
    int mergeentries(Reader& reader);
    // The merge turns to entry k, whose events of the tick follow; false
    // ends the merge before them.
    virtual bool turn(size_t) { return true; }
    // Asked after each event that the merge reads: true ends the merge.
    virtual bool stopped() { return false; }
    // The fast path's plainfits for a merging reader derived from
    // MidiFastRead: a plain event after delta, of the entry being read,
    // still comes first in the merge. Its time must reach the merge's
    // (below): a derived reader's time calls it.
    bool mergefits(uint32_t delta) const {
        return Place{clock_ + delta, static_cast<size_t>(current_)} < limit_;
    }
    // Keeps the merge's time for mergefits.
    void time(uint32_t delta) override { clock_ += delta; }
    // The reader reads through entry k's window (and block), or through
    // its own for -1.
    void readthrough(ptrdiff_t k);

    // Ticks are counted in 32 bits and wrap around: an entry whose ticks
    // wrapped comes after the others of the tick it came from, as by a
    // search over all entries, and before those of greater ticks.
    bool wraps_ = false;

private:
    using Place = std::pair<uint64_t, size_t>;   // a tick and an entry
    class Queue;
    // The ticks' range: an entry's next tick is kept within it.
    uint64_t tickmask() const { return wraps_ ? UINT32_MAX : UINT64_MAX; }
    // Reads the events of entry e that fall on tick when, and the delta
    // time of the one after them; now becomes the tick of the last event
    // read. 0 where one could not be read or stopped ended the merge.
    template <typename Reader>
    int taketurn(Reader& reader, Entry& e, uint64_t when, uint64_t& now);
    // The turn of entry e on tick when without the reader's switch to it,
    // for a reader over MidiFastRead, while its events are plain ones that
    // its window holds whole, each with the delta time after it.
    enum class Turn { TAKEN, STOPPED, GENERAL };
    // Reader may give turnwriter(): the writer that every plain event of
    // the turn goes to, where Reader's operations would do no more than
    // hand it on, on the channels that Reader's plainchannels() gives (as
    // MidiFastRead's plainwriter), or none for Reader's operations. The
    // writer's run then stays open from one such turn to the next, while
    // the merge calls only Reader's time, turn and stopped, which give
    // the writer no more than time.
    // Reader may also give turnsalike(): true where its turn(k) routes
    // every entry alike and steps over none, and neither turn nor stopped
    // can change while the merge writes the plain events to the writer's
    // run itself. The merge then asks them, and turnwriter and
    // plainchannels, once for the turns of a tick that it writes so.
    struct TurnRun {
        MidiWrite* writer = nullptr;   // none while no run is open
        MidiWrite::PlainRun run{};
        // delta: a time the run took for an event it did not write.
        void end(uint32_t delta = 0) {
            if (writer != nullptr) writer->endplain(run, delta);
            writer = nullptr;
        }
    };
    // What holds for every plain turn of a tick: whether the flags let a
    // writer's run take the plain events, the ticks' range, and whether
    // the reader's turns are alike.
    struct TurnRules {
        bool runs;
        uint64_t ticks;
        bool alike;
    };
    // The writer of a turn's plain events, and their channels, as Reader
    // gives them (none for a Reader without turnwriter).
    struct TurnRoute {
        MidiWrite* writer = nullptr;
        const int8_t* channels = nullptr;
    };
    template <typename Reader>
    static TurnRoute turnroute(Reader& reader);
    template <typename Reader>
    bool mayturnplain(Reader& reader, size_t k, ptrdiff_t current);
    template <typename Reader>
    Turn plainturn(Reader& reader, Entry& e, uint64_t when, TurnRun& open,
                   const TurnRules& rules, const TurnRoute& route);
    // Entry k's plain turn, then those of the entries after it on the
    // same tick while they are plain, each as the merge turns to it. After
    // one left to the general path, k is that entry's, turned to.
    template <typename Reader>
    [[gnu::flatten]] Turn plainturns(Reader& reader, Queue& queue, size_t& k, uint64_t when,
                                     TurnRun& open);
    // The turns after one that wrote to the open run, where turns are
    // alike. Not inlined into plainturns: with registers of its own, its
    // loop keeps what it needs in them.
    template <typename Reader>
    [[gnu::noinline]] Turn aliketurns(Reader& reader, const size_t*& waiting, const size_t* last,
                                      size_t& at, uint64_t when, MidiWrite::PlainRun& run,
                                      const TurnRules& rules, const int8_t* channels);
    // What puts a turn's plain events to a writer's run.
    static auto intorun(MidiWrite::PlainRun& run, uint32_t& delta, const int8_t* channels);
    // The plain events of the turn, each to put.
    template <typename Reader, typename Put>
    Turn plainevents(Reader& reader, Entry& e, uint64_t when, const TurnRules& rules, bool asks,
                     Put&& put);
    // Steps over the plain events after the one just read that reader
    // reports to nothing; returns the ticks they pass.
    template <typename Reader>
    uint32_t stepover(Reader& reader, int32_t end);

    std::unique_ptr<Entry[]> entries_;
    std::unique_ptr<uint8_t[]> windowbytes_;
    size_t nentries_ = 0;
    ptrdiff_t current_ = -1;   // the entry whose window the reader holds, or -1
    Cursor own_;   // the reader's own window, while it holds another
    int32_t ownlimit_ = INT32_MAX;
    // While an entry's events are read: the merge's time, and the next
    // place in the merge after the entry's.
    uint64_t clock_ = 0;
    Place limit_{};
};

// Reads all tracks of a file side by side.
class MidiMultiRead : public MidiMerge<MidiRead> {
public:
    MidiMultiRead(const char* filename, FILE* f, uint8_t load);
    ~MidiMultiRead() override;

    int run() override;
    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void freetracks();

private:
    int readtrackheaders();

    // run, where the header gave no tables: reports why. Returns 0.
    int notables();

    int16_t ntables_;   // entries of each table; 0 without tables
    // Why there are no tables: the header failed at construction, the
    // count it declared, or no memory for them.
    bool headerfailed_ = false;
    int16_t declared_ = 0;
    bool nomemory_ = false;
};

// The inline implementation, apart from the interface above.
#include "quoreldetail.h"
#include "quorelmerge.h"

#endif
