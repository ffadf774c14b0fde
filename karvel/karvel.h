// karvel: rearranges the track chunks of a Standard MIDI File.
#ifndef KARVEL_KARVEL_H
#define KARVEL_KARVEL_H

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forwarding.h"
#include "mtrack.h"
#include "smfbytes.h"

// Capacity of the -order list and of a track order; a source with this
// many tracks or more is not sorted.
constexpr int16_t MAXTRACKS = 150;

// What the command line asks for.
struct Options {
    const char* srcfile = nullptr;
    const char* dstfile = nullptr;
    bool help = false;
    bool version = false;
    bool track = false;
    bool channel = false;
    bool moveempty = false;
    bool json = false;     // the listing as JSON lines
    bool graph = false;    // the listing with a timeline per track
    bool blocks = false;   // the timeline in UTF-8 block characters
    // The track numbers after -order, at most MAXTRACKS of them.
    std::vector<int16_t> wanted;
    // New track structures: split by channel, merge into one track, and
    // the tracks to leave out or to keep (any track a reader can reach).
    bool split = false;
    bool flatten = false;
    std::vector<int16_t> removed;
    std::vector<int16_t> kept;
    // -order, -moveempty or -channel was given.
    bool reorders() const { return !wanted.empty() || moveempty || channel; }
    // Many files in one run: each source copied into the folder into under
    // its base name, up to workers copies at once (0: one per core).
    const char* into = nullptr;
    int32_t workers = 0;
};

// The most copies -workers lets run at once.
constexpr int32_t MAXWORKERS = 1024;

// Prints the usage lines, on standard error unless another stream is given.
void usage(FILE* stream = stderr);
// Prints karvel's and the library's versions on one line.
void version();

// How an option is known: by the first two characters of its name (the
// four original options and -help), or only by a prefix of its name, two
// characters or more, that no other option shares.
struct OptionName {
    std::string_view name;
    bool tworule;
};
// The index in names of the option arg stands for, or -1: none, or a
// prefix that two options share.
int findoption(std::span<const OptionName> names, std::string_view arg);

// Reads the options from argv[1] on. Returns the index of the first file
// name (argc when there is none), or -1 when the run must end with exit
// code 1; the messages are printed then. Help and version end the options.
int parseoptions(int argc, char* const argv[], Options& options);

// The listing of each file in turn (-track), as text, with timelines or as
// JSON lines. Returns the exit code: 1 when any file could not be opened or
// its scan reported an error.
int listfiles(std::span<char* const> files, const Options& options);

// A new track order: entry i is the source track number of output track
// i + 1.
struct TrackOrder {
    std::array<int16_t, MAXTRACKS> order{};
    int16_t ntracks = 0;
    bool toomany = false;      // MAXTRACKS tracks or more: not sorted
    bool track1notice = false; // a 1 not at the head of the -order list
    bool unchanged = false;    // every track stays at its place
};

// channels[i] is the channel of source track i + 1 (NOCHANNEL for a track
// that has none or no record); setup[i], where given, is set for a track
// that holds a system-exclusive message, which moveempty leaves in place.
// A pure function: it prints nothing.
TrackOrder computeorder(std::span<const int16_t> channels, std::span<const int16_t> wanted,
                        bool moveempty, bool bychannel, std::span<const uint8_t> setup = {});

// The channel of every track of the scan, NOCHANNEL where no record exists.
std::vector<int16_t> trackchannels(const TrackList& info);
// Per track of the scan, 1 where it holds a system-exclusive message.
std::vector<uint8_t> setuptracks(const TrackList& info);

// ---------------------------------------------------------------------------
// The run's temporary files and signals (tempfiles.cpp)
// ---------------------------------------------------------------------------

// The signals that end a run after its temporary files are removed.
constexpr int CLEANUPSIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Opens any of standard input, output and error that is closed on
// /dev/null, so that no file of the run takes its number.
void openstandarddescriptors();
// The standard descriptor fd was closed when the run started: what it
// stands for now is /dev/null, which nobody reads.
bool wasclosed(int fd);
// On SIGINT, SIGTERM, SIGHUP and SIGPIPE: removes the run's temporary
// files, then ends as the signal asks. A signal ignored at the start stays
// ignored.
void cleanuponsignals();
// A pipe whose reader has gone makes writes fail instead: the copy says so.
void ignorebrokenpipe();

// Holds those signals back while it lives.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

// A temporary file, removed when the object ends or a signal ends the run.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates ".<name>.<random>~" beside like, exclusively, with mode (less
    // the umask), open for reading and writing. -1 with errno on failure.
    int create(const std::filesystem::path& like, mode_t mode);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool exists() const { return fd_ >= 0; }
    // A stream of its own for writing it; null when none can be made.
    FILE* stream() const;
    // Put in place under another name: nothing is left to remove.
    void forget();
    // Removed from its folder while it stays open: used through its
    // descriptor, it leaves nothing behind, whatever ends the run.
    void unlinkname();
    void remove();

private:
    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

// The buffer of the run's own streams: fewer system calls than stdio's.
constexpr size_t STREAMBUFFER = 65536;

// The name spools are made after: in the system's folder for temporary
// files, named by the system itself (the tool reads no environment).
std::filesystem::path spoolname();
// Copies everything from the descriptor from, where it stands, to to, or
// stops once more than limit bytes are copied. 0, or the errno of the
// failure; readfailed tells which side failed.
int copyall(int from, int to, bool* readfailed = nullptr, int64_t limit = INT64_MAX);
// The system's text for an errno value, as the tool's messages write it.
std::string reason(int error);

// ---------------------------------------------------------------------------
// Source and destination (source.cpp, destination.cpp)
// ---------------------------------------------------------------------------

// The source, opened once: a regular file is read where it is; standard
// input ("-"), a pipe or a device is read once, into a spool that has no
// name. Every pass of the run reads stream(), positioning it for each of
// its reads, so that all of them see one file.
class Source {
public:
    explicit Source(const char* name) : arg_(name) {}

    // False after printing why the source cannot be read.
    bool open();
    // The name for messages.
    const char* name() const;
    // The open source, from open() until the end of the run.
    FILE* stream() const { return stream_.get(); }
    // The file read in place, or null for a spool.
    const struct stat* inplace() const { return inplace_ ? &file_ : nullptr; }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    // Reads the source through a stream of its own on fd.
    bool adopt(int fd);

    const char* arg_;
    TempFile spool_;
    // The buffer outlives the stream, which is declared after it.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<FILE, Closer> stream_;
    struct stat file_ {};
    bool inplace_ = false;
};

// The destination of the copy:
// - "-" or the name of a descriptor of the run (/dev/stdout, /dev/fd/N,
//   /proc/self/fd/N, links to them) is written through that descriptor,
//   from where it stands and in its mode; the file behind it is never
//   replaced;
// - a device, a pipe or a socket is written and never replaced;
// - a regular or new file is written under a temporary name beside it and
//   renamed over it only when the copy is complete (owner, group and mode
//   kept, set-id bits cleared); a file of several names is written in
//   place then, so that its other names see the copy.
// A symbolic link stays a link: its final target is the destination.
// Where lengths cannot be filled in afterwards, the copy is made in a
// spool and sent when complete.
class Destination {
public:
    // Takes the descriptor a name stands for, before the run opens files.
    explicit Destination(const char* name);
    // An unfinished copy is discarded.
    ~Destination();

    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // The name for messages.
    const char* name() const;
    // The name as given.
    const char* argument() const { return name_; }
    // The copy goes to the run's standard output.
    bool standardoutput() const { return fd_ == STDOUT_FILENO; }
    // The name stands for a descriptor of the run.
    bool throughdescriptor() const { return fd_ >= 0; }
    // The destination is the file of st.
    bool isfile(const struct stat& st) const;
    // The stream to write to, or null after a message.
    FILE* open();
    // Puts the complete copy in place. False, after a message, when that
    // fails; the temporary file is gone then.
    bool commit();
    // Removes the temporary file, if any; an existing destination stays.
    void discard();
    // Once the copy goes in place (commit), signals are held until this is
    // called, after the run's last line: they end the run then.
    void release() { held_.reset(); }

private:
    FILE* beside(const std::filesystem::path& target, mode_t mode);
    FILE* spool();
    FILE* created(FILE* f);
    bool replace();
    bool writeinplace();
    bool send();
    // "could not <what> <name>", with the reason when error is set; the
    // unfinished copy is discarded.
    bool failed(const char* what, int error);
    FILE* nostream(const char* what, int error);

    const char* name_;
    int fd_ = -1;             // the descriptor the name stands for, or -1
    int direct_ = -1;         // what a spool is sent to
    int error_ = 0;           // why the descriptor cannot be written
    bool closed_ = false;     // it was closed when the run started
    TempFile temp_;           // the unfinished copy
    std::string target_;      // the file it replaces
    struct stat replaced_ {}; // that file as it was, when it exists
    bool replacing_ = false;
    std::optional<SignalBlock> held_;   // from the copy's going in place
    // The buffer of the stream open() hands out; it outlives the writer.
    std::unique_ptr<char[]> buffer_;
};

// A warning of the source that the scan gave already, once per track, and
// that each later pass over the track would repeat.
inline bool repeatedwarning(const char* message) {
    return std::strcmp(message, smfbytes::EVENTSAFTEREND) == 0;
}

// The source's chunks of other types, byte for byte: with beforetracks,
// those before its first track, which stay before the copy's first;
// otherwise the others, which follow the copy's last track in their order.
void copychunks(const TrackList& info, MidiInput& source, MidiWrite& write, bool beforetracks);

// The sort step: the order, its notices, and the copy of source to
// destination. Returns the exit code.
int sortmidi(const TrackList& info, const Options& options, const Source& source,
             Destination& destination);

// ---------------------------------------------------------------------------
// New track structures: -split, -remove, -keep and -flatten
// ---------------------------------------------------------------------------

// What an output track holds of its source track.
constexpr int16_t WHOLETRACK = -2;    // every event
constexpr int16_t OTHEREVENTS = -1;   // every event but the channel messages
                                      // 0..15: the messages of that channel

struct TrackPart {
    int16_t source;    // source track number, from 1
    int16_t part;      // WHOLETRACK, OTHEREVENTS or a channel
    int16_t channel;   // what the order sees: 0..15, NOCHANNEL or MULTICHANNEL
    uint8_t setup;     // holds system-exclusive messages (setuptracks)
};

// The tracks of the split result. A track whose channel messages use more
// than one channel (bit c of uses[i] for channel c of track i + 1) becomes
// its other events, then one track per channel in channel order; every
// other track stays whole, with the scan's channel (channels[i]). setup[i]
// tells whether track i + 1 holds system-exclusive messages.
std::vector<TrackPart> splittracks(std::span<const int16_t> channels,
                                   std::span<const uint8_t> setup,
                                   std::span<const uint16_t> uses);
// The source's tracks, each whole.
std::vector<TrackPart> wholetracks(std::span<const int16_t> channels,
                                   std::span<const uint8_t> setup);

// The output tracks, in their order: -remove and -keep, then the order
// options, applied to parts. Track numbers of the options count in parts.
// A pure function: it prints nothing.
struct Arrangement {
    std::vector<TrackPart> tracks;
    // More tracks than limit stay after -remove and -keep (remaining of
    // them), or parts holds more than a reader can reach.
    bool toomany = false;
    size_t remaining = 0;
    int32_t limit = MAXTRACKS - 1;
    bool track1notice = false;   // -order: a 1 not at the head of the list
    bool removenotice = false;   // -remove 1
    bool reordered = false;      // the order options moved a track
    bool unchanged = false;      // the tracks are the source's, in its order
    int16_t format = 0;          // of the copy (set by arrangecopy)
};
Arrangement arrangetracks(std::span<const TrackPart> parts, const Options& options);

// "// error: <message>" on standard output, after what standard error
// holds: how a copy reports that its source could not be read.
void reportcopyerror(const char* message);
// The message for a track that the scan ended before: there is nothing to
// copy it from.
std::string unreadtrack(int16_t source);

// The forwarding operations of a reader that hands each event of a track
// to the writer of its part (quorel's forwarding.h): channel messages by
// their channel, every other event to one writer; none for events not
// copied, the end-of-track event among them (each writer ends its track
// itself). Before each event its writer is given the time since its own
// last one, so that it keeps the times of the events it receives; a route
// of one writer for every event is given each delta time as it comes.
class PartRoute : public MidiRead {
public:
    PartRoute(const char* filename, FILE* f);

    // The writers for the next track: others for the events other than
    // channel messages, bychannel[c] for channel c.
    void route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel);
    // Every event to one writer: a whole track.
    void route(MidiWrite* all);
    // False once the source could not be read; the first message was
    // reported (reportcopyerror).
    bool ok() const { return ok_; }

    QUOREL_FORWARDING_DECLARATIONS
    // The first damage ends the copy; what follows would only repeat it.
    void error(const char* message) override;
    // The scan has told of the events after an end of track once.
    void warning(const char* message) override;

protected:
    // A new track: every writer stands at its start.
    void restart();
    // Gives every writer of the route the time up to now_.
    void catchup();
    // The route is one writer for every event: times and framing go to it
    // as they come.
    bool whole() const { return whole_; }
    // Its one writer, where the route is one writer for every event.
    MidiWrite* wholewriter() const { return whole_ ? writers_[0] : nullptr; }

    uint64_t now_ = 0;   // ticks from the start of the track
    bool ok_ = true;

private:
    static constexpr int8_t NOWRITER = -1;
    // The writer at index i of writers_, given its time; none for NOWRITER.
    MidiWrite* at(int8_t i);
    MidiWrite* target() { return at(others_); }
    MidiWrite* target(int16_t& channel) {
        return at(channel >= 0 && channel < 16 ? bychannel_[channel] : NOWRITER);
    }
    // A channel prefix belongs to the meta events around it.
    MidiWrite* prefixtarget(int16_t&) { return at(others_); }
    MidiWrite* metatarget(int16_t type) {
        return type == smfbytes::ENDOFTRACK ? nullptr : at(others_);
    }

    // The distinct writers of the route, and where each one stands.
    std::array<MidiWrite*, 17> writers_{};
    std::array<uint64_t, 17> last_{};
    int16_t nwriters_ = 0;
    bool whole_ = false;
    // Index into writers_ for the other events and per channel.
    int8_t others_ = NOWRITER;
    std::array<int8_t, 16> bychannel_{};
};

// PartRoute over a whole track read with readtrack: a whole track is
// framed as the source's; for parts the caller frames the writers' tracks,
// and each writer's end-of-track event stands where the source's stood.
class PartCopy final : public MidiFastRead<PartCopy, PartRoute> {
public:
    using MidiFastRead::MidiFastRead;
    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void time(uint32_t delta) override;
    // A whole track's plain events go to its writer as they stand.
    MidiWrite* plainwriter() const { return wholewriter(); }
};

// Copies source track source of info through reader as track place of the
// copy, to the writers of the reader's route. False when it could not be
// copied (reported through reader.error).
bool copytrack(const TrackList& info, int16_t source, int16_t place, PartCopy& reader);

// Per source track, bit c set where its channel messages use channel c.
void channeluses(const Source& source, const TrackList& info, std::vector<uint16_t>& uses);

// The copy's tracks and format for the options, with the notices on
// standard error. False, after a message, when no copy is to be made.
bool arrangecopy(const TrackList& info, const Options& options, const Source& source,
                 Arrangement& arrangement);

// What a writer's failure message says: a failed stream operation is
// "write error (<the system's reason>)", any other failure its message.
std::string writefailure(const MidiWrite& write, const char* message);

// The name of the track that -split makes of the messages of one channel
// of a source track (record: that track's scan, or null).
std::string channeltrackname(const TrackInfo* record, int16_t channel);

// Writes the arranged tracks, each a track of its own, through write, all
// read by reader: a source track that -split divides is read once, its
// parts needed later kept in temporary files meanwhile. False when the
// source could not be read (reported on standard output).
bool copyarrangement(const TrackList& info, const Arrangement& arrangement,
                     PartCopy& reader, MidiWrite& write);

// Writes the arranged tracks merged into one track, all read side by side;
// events of the same time in the order of their tracks.
bool flattenarrangement(const TrackList& info, const Arrangement& arrangement,
                        const Source& source, MidiWrite& write);

// The copy that sortmidi makes once the arrangement is settled: the header,
// the source's chunks of other types and every arranged track, written
// through write. False, after a message, when the source could not be read
// or a write failed.
bool writecopy(const TrackList& info, const Options& options, const Arrangement& arrangement,
               const Source& source, MidiWrite& write);

#endif
