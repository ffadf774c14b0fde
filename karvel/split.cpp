// -split: a track whose channel messages use several channels becomes its
// other events and one track per channel. The source track is read once;
// the parts that the copy needs later wait in temporary files.

#include "arrangement.h"
#include "route.h"
#include "sortmidi.h"
#include "split.h"

namespace {

// Where the events of a spool's one track chunk begin: behind its header
// chunk and the track chunk's head.
constexpr int32_t SPOOLEVENTS = 14 + 8;

// A part of a track kept aside until its place in the copy comes: written
// as a file of its own (a header and one track chunk) into an anonymous
// temporary file, which the system removes when it is closed. Its failures
// are the copy's: the copy's writer reports them.
class Spool : public MidiWrite {
public:
    // The stream reads and writes through buffer, which the spool keeps.
    Spool(FILE* f, std::unique_ptr<char[]> buffer, int16_t unitsperbeat, MidiWrite& copy)
        : MidiWrite(f), copy_(copy), buffer_(std::move(buffer)) {
        header(0, 1, unitsperbeat);
        trackstart();
    }
    // An unfinished spool belongs to a copy that failed, which said so
    // once: it is dropped without completing it, which would only tell
    // again.
    ~Spool() override {
        if (!closed_ && f_ != nullptr) std::fclose(f_);
        f_ = nullptr;
        closed_ = true;
        if (stream_ != nullptr) std::fclose(stream_);
    }
    // Completes the track and keeps the file open for reading. False,
    // reported as a write error, when the track could not be written whole.
    bool finish() {
        trackend();
        flush();
        if (f_ != nullptr && std::fflush(f_) != 0) {
            keepsystemerror();
            fail("write error (maybe disk full)");
        }
        stream_ = f_;
        eventsbytes_ = static_cast<uint32_t>(filesize_ - SPOOLEVENTS);
        // The writer is done: it must not move the stream or close it.
        f_ = nullptr;
        closed_ = true;
        return !failed();
    }
    // The finished file, and the length of its track's events.
    FILE* stream() const { return stream_; }
    uint32_t eventsbytes() const { return eventsbytes_; }

    void error(const char* message) override { copy_.error(writefailure(*this, message).c_str()); }
    void warning(const char* message) override { copy_.warning(message); }

private:
    MidiWrite& copy_;
    std::unique_ptr<char[]> buffer_;   // outlives the stream: closed by the destructor's body
    FILE* stream_ = nullptr;
    uint32_t eventsbytes_ = 0;
};

void writename(MidiWrite& write, const std::string& name) {
    write.text(smfbytes::TRACKNAME, static_cast<int32_t>(name.size()),
               reinterpret_cast<const uint8_t*>(name.data()));
}

// Reads source track part.source once and writes each of its parts still
// to come: the one at place to write, the later ones to spools.
class Divider {
public:
    Divider(const TrackList& info, const Arrangement& arrangement, PartCopy& reader,
            std::vector<std::unique_ptr<Spool>>& spools)
        : info_(info),
          tracks_(arrangement.tracks),
          channels_(arrangement.channels),
          reader_(reader),
          spools_(spools) {}

    bool divide(size_t place, MidiWrite& write);

private:
    // The writer of the part at place q, its track begun and named.
    MidiWrite* begin(size_t q, size_t place, MidiWrite& write);

    const TrackList& info_;
    const std::vector<TrackPart>& tracks_;
    const ChannelMap& channels_;
    PartCopy& reader_;
    std::vector<std::unique_ptr<Spool>>& spools_;
};

MidiWrite* Divider::begin(size_t q, size_t place, MidiWrite& write) {
    MidiWrite* w = &write;
    if (q == place) {
        write.trackstart();
    } else {
        FILE* f = std::tmpfile();
        if (f == nullptr) {
            std::fprintf(stderr, "could not create a temporary file for track %zu: %s\n", q + 1,
                         reason(errno).c_str());
            return nullptr;
        }
        // A buffer as large as the copy's own: a part's bytes go to the
        // temporary file, and come back, in few system calls.
        auto buffer = std::make_unique<char[]>(STREAMBUFFER);
        std::setvbuf(f, buffer.get(), _IOFBF, STREAMBUFFER);
        spools_[q] = std::make_unique<Spool>(f, std::move(buffer), info_.getunitsperbeat(), write);
        w = spools_[q].get();
    }
    const TrackPart& part = tracks_[q];
    if (part.part >= 0) writename(*w, channeltrackname(info_.track(part.source), part.part));
    return w;
}

bool Divider::divide(size_t place, MidiWrite& write) {
    const int16_t source = tracks_[place].source;
    const TrackInfo* record = info_.track(source);
    if (record == nullptr) {
        reader_.error(unreadtrack(source).c_str());
        return false;
    }
    MidiWrite* others = nullptr;
    std::array<MidiWrite*, 16> bychannel{};
    std::vector<size_t> spooled;
    for (size_t q = place; q < tracks_.size(); ++q) {
        if (tracks_[q].source != source) continue;
        MidiWrite* w = begin(q, place, write);
        if (w == nullptr) return false;
        if (q != place) spooled.push_back(q);
        if (tracks_[q].part == OTHEREVENTS) others = w;
        else bychannel[tracks_[q].part] = w;
    }
    reader_.route(others, bychannel, channels_);
    reader_.seek(record->startpos_);
    if (!reader_.readtrack(source) || !reader_.ok()) return false;
    write.trackend();
    // A spool reports its own failures ("midi write error: ...").
    for (size_t q : spooled)
        if (!spools_[q]->finish()) return false;
    return true;
}

// A part kept aside is a track its writer made whole, on its channels
// already: its bytes go to the copy as they are. A failure to read them
// back is the copy's writer's, which reports it and fails the copy.
void copyspool(const Spool& spool, MidiWrite& write) {
    MidiInput input(nullptr, spool.stream(), 0);
    input.readahead(static_cast<int32_t>(STREAMBUFFER));
    write.track(spool.eventsbytes(), MidiBody(input, SPOOLEVENTS));
}

}  // namespace

// A name a file keeps: the standard one, or the number of a program that
// has none.
static std::string splitprogramname(int16_t program, int16_t channel) {
    const char* standard = gmprogramname(program);
    return standard != nullptr ? standard : programname(program, channel);
}

std::string channeltrackname(const TrackInfo* record, int16_t channel) {
    std::string name;
    if (channel == DRUMCHANNEL)
        name = "Drums";
    else if (record != nullptr && record->program_[channel] >= 0)
        name = splitprogramname(record->program_[channel], channel);
    else if (record != nullptr)
        name = record->name();
    const std::string number = std::to_string(channel + 1);
    return name.empty() ? "Channel " + number : name + " (ch " + number + ")";
}

bool copyarrangement(const TrackList& info, const Arrangement& arrangement,
                     PartCopy& reader, MidiWrite& write) {
    const std::vector<TrackPart>& tracks = arrangement.tracks;
    std::vector<std::unique_ptr<Spool>> spools(tracks.size());
    Divider divider(info, arrangement, reader, spools);
    for (size_t place = 0; place < tracks.size(); ++place) {
        // A failed write fails the copy: what follows would be lost too.
        if (write.failed()) return false;
        const TrackPart& part = tracks[place];
        bool copied;
        if (part.part == WHOLETRACK) {
            reader.route(&write, arrangement.channels);
            copied = copytrack(info, part.source, static_cast<int16_t>(place + 1), reader);
        } else if (spools[place]) {
            copyspool(*spools[place], write);
            spools[place].reset();
            copied = true;
        } else {
            copied = divider.divide(place, write);
        }
        if (!copied) return false;
    }
    return true;
}
