// MidiMultiRead: reports the events of all tracks merged into one stream in
// time order, keeping per track where its next event lies, when it falls,
// and a window on its bytes.
#include "quorel.h"
#include "smfbytes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <vector>

using namespace smfbytes;

namespace {

constexpr int16_t MAXMULTITRACKS = 255;

}  // namespace

MidiMultiRead::MidiMultiRead(const char* filename, FILE* f, uint8_t load)
    : MidiRead(filename, f, load), ntables_(0) {
    // Only MidiMultiRead's own operations would hear this header and its
    // faults: the object is not yet of any further derived class. So it is
    // read quietly here, and run reports what is wrong with it.
    quiet_ = true;
    const int read = readheader();
    quiet_ = false;
    headerfailed_ = !read;
    if (!read) return;
    declared_ = ntracks_;
    if (ntracks_ < 0 || ntracks_ > MAXMULTITRACKS) {
        ntracks_ = 0;
        return;
    }
    if (ntracks_ == 0) {
        freetracks();
        return;
    }
    const size_t n = static_cast<size_t>(ntracks_);
    nextpos_.reset(new (std::nothrow) int32_t[n]);
    chunkend_.reset(new (std::nothrow) int32_t[n]);
    nexttick_.reset(new (std::nothrow) uint32_t[n]);
    trackdone_.reset(new (std::nothrow) uint8_t[n]);
    savedstatus_.reset(new (std::nothrow) int16_t[n]);
    windows_.reset(new (std::nothrow) Window[n]);
    windowbytes_.reset(new (std::nothrow) uint8_t[n * WINDOWSIZE]);
    if (!nextpos_ || !chunkend_ || !nexttick_ || !trackdone_ || !savedstatus_ || !windows_ ||
        !windowbytes_) {
        nomemory_ = true;
        freetracks();
        return;
    }
    ntables_ = ntracks_;
}

MidiMultiRead::~MidiMultiRead() { freetracks(); }

void MidiMultiRead::freetracks() {
    nextpos_.reset();
    chunkend_.reset();
    nexttick_.reset();
    trackdone_.reset();
    savedstatus_.reset();
    windows_.reset();
    windowbytes_.reset();
    ntables_ = 0;
    ntracks_ = 0;
}

// Events are reported by the merged loop; a track's own start and end are
// not, apart from the pass over the track headers.
void MidiMultiRead::trackstart(int16_t, uint32_t, int16_t) {}
void MidiMultiRead::trackend(int16_t) {}

int MidiMultiRead::run() {
    if (ntracks_ == 1) return MidiRead::run();
    if (!nextpos_ || ntables_ == 0) return notables();

    const uint16_t flags = flags_;
    seek(0);
    eventpos_ = 0;
    if (!readheader()) return 0;
    // The tables keep the size the header gave at construction, also if a
    // caller's stream has changed since.
    ntracks_ = ntables_;
    for (int16_t i = 0; i < ntables_; ++i) {
        nextpos_[i] = 0;
        chunkend_[i] = 0;
        nexttick_[i] = 0;
        trackdone_[i] = 0;
        savedstatus_[i] = -1;
    }

    datawarnedof_.reset();
    flags_ = SKIPEVENTS;
    const int ok = readtrackheaders();
    flags_ = flags;
    if (!ok) return 0;

    tickpos_ = 0;
    mstime_ = 0;
    msrest_ = 0;
    if (!mergetracks()) return 0;

    if (curpos_ >= getfilesize()) {
        percent_ = 100;
        percent(100);
    }
    finished();
    return 1;
}

int MidiMultiRead::notables() {
    if (headerfailed_) {
        // Read again, the header says why, now to the derived reader.
        seek(0);
        eventpos_ = 0;
        if (readheader()) error("midi header could not be read when the reader was made");
        ntracks_ = 0;
        return 0;
    }
    char message[96];
    if (declared_ < 0 || declared_ > MAXMULTITRACKS) {
        std::snprintf(message, sizeof message,
                      "midi file has %u tracks; at most %d are read side by side",
                      unsigned{static_cast<uint16_t>(declared_)}, MAXMULTITRACKS);
        error(message);
    } else if (nomemory_) {
        std::snprintf(message, sizeof message, "not enough memory for %d tracks side by side",
                      declared_);
        error(message);
    }
    // No track, or the tables freed: nothing to read.
    return 0;
}

// Steps over every track chunk in file order, noting where its first event
// lies and at which tick.
int MidiMultiRead::readtrackheaders() {
    for (int16_t i = 0; i < ntables_; ++i) {
        track_ = static_cast<int16_t>(i + 1);
        if (!readtrack(track_)) return 0;
        // Behind any chunks of other types that came first.
        nextpos_[i] = trackdatapos_;
        chunkend_[i] = trackchunkend_;
        if (tracklen_ == 0) {
            trackdone_[i] = 1;
            continue;
        }
        seek(nextpos_[i]);
        if (!readdelta(chunkend_[i], nexttick_[i])) trackdone_[i] = 1;
        nextpos_[i] = curpos_;
        seek(chunkend_[i]);
    }
    return 1;
}

// The tracks with events to come, by the tick of the next one: of one tick,
// in track order. The tracks of the earliest tick are taken out together
// and each is put back once its events of that tick are read, so that one
// whose ticks wrap around comes after the others of that tick, as by a
// search over all tracks.
class MidiMultiRead::Merge {
public:
    bool empty() const { return waiting_.empty(); }
    // The earliest tick and its tracks, taken out.
    uint32_t take(std::vector<int16_t>& tracks) {
        auto first = waiting_.begin();
        const uint32_t tick = first->first;
        tracks.swap(first->second);
        spare_.push_back(waiting_.extract(first));
        return tick;
    }
    void put(uint32_t tick, int16_t track) {
        auto found = waiting_.find(tick);
        if (found == waiting_.end()) {
            if (spare_.empty()) {
                found = waiting_.emplace(tick, std::vector<int16_t>{}).first;
            } else {
                auto node = std::move(spare_.back());
                spare_.pop_back();
                node.key() = tick;
                node.mapped().clear();
                found = waiting_.insert(std::move(node)).position;
            }
        }
        std::vector<int16_t>& tracks = found->second;
        if (tracks.empty() || tracks.back() < track) tracks.push_back(track);
        else tracks.insert(std::upper_bound(tracks.begin(), tracks.end(), track), track);
    }

private:
    std::map<uint32_t, std::vector<int16_t>> waiting_;
    // Entries taken out, kept for the ticks to come: no allocation per tick.
    std::vector<std::map<uint32_t, std::vector<int16_t>>::node_type> spare_;
};

void MidiMultiRead::readthrough(int16_t j) {
    if (current_ == j) return;
    if (current_ >= 0) swapwindow(windows_[current_]);
    if (j >= 0) swapwindow(windows_[j]);
    current_ = j;
}

int MidiMultiRead::mergetracks() {
    for (int16_t i = 0; i < ntables_; ++i)
        windows_[i] = Window{windowbytes_.get() + int32_t{i} * WINDOWSIZE, 0, 0, nextpos_[i]};
    Merge merge;
    for (int16_t i = 0; i < ntables_; ++i)
        if (!trackdone_[i]) merge.put(nexttick_[i], i);
    std::vector<int16_t> round;
    int ok = 1;
    while (ok && !merge.empty()) {
        const uint32_t when = merge.take(round);
        time(when - tickpos_);
        advancetime(when - tickpos_, mstime_, msrest_);
        for (int16_t j : round) {
            while (ok && !trackdone_[j] && nexttick_[j] == when) ok = readnextevent(j, when);
        }
        if (!ok) break;
        for (int16_t j : round)
            if (!trackdone_[j]) merge.put(nexttick_[j], j);
    }
    // The reader's own window again, standing where the last track read
    // left it.
    const int32_t at = curpos_;
    readthrough(-1);
    seek(at);
    return ok;
}

// Reports the next event of track j, which falls on tick when, and finds the
// one after it.
int MidiMultiRead::readnextevent(int16_t j, uint32_t when) {
    track_ = static_cast<int16_t>(j + 1);
    status_ = savedstatus_[j];
    readthrough(j);
    seek(nextpos_[j]);
    tickpos_ = when;
    // The end of the data is per track here: another track may go on.
    EofScope scope(*this, EofScope::DROP);
    trackended_ = 0;
    datawarned_ = datawarnedof_[j];
    const int32_t read = readevent(chunkend_[j]);
    datawarnedof_[j] = datawarned_;
    if (read <= 0 && !cut_) return 0;
    if (eof_ || trackended_ || curpos_ >= chunkend_[j]) {
        // A cut-off event ends its track as it would under readtrack, and
        // so does an end of track, with the same warning.
        if (trackended_ && curpos_ < chunkend_[j]) warning(EVENTSAFTEREND);
        trackdone_[j] = 1;
        return 1;
    }
    savedstatus_[j] = status_;
    uint32_t delta;
    if (!readdelta(chunkend_[j], delta)) {
        trackdone_[j] = 1;
        return 1;
    }
    nexttick_[j] += delta;
    nextpos_[j] = curpos_;
    return 1;
}
