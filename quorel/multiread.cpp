// MidiMultiRead: reports the events of all tracks merged into one stream in
// time order, through the merge of quorelmerge.h, each track an entry.
#include "quorel.h"
#include "smfbytes.h"

#include <cstdio>

using namespace smfbytes;

const char* const quoreleventsafterend = EVENTSAFTEREND;

namespace {

constexpr int16_t MAXMULTITRACKS = 255;

}  // namespace

MidiMultiRead::MidiMultiRead(const char* filename, FILE* f, uint8_t load)
    : MidiMerge(filename, f, load), ntables_(0) {
    // The ticks of the merge are those a derived reader is told of.
    wraps_ = true;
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
    if (!makeentries(static_cast<size_t>(ntracks_))) {
        nomemory_ = true;
        freetracks();
        return;
    }
    ntables_ = ntracks_;
}

MidiMultiRead::~MidiMultiRead() { freetracks(); }

void MidiMultiRead::freetracks() {
    freeentries();
    ntables_ = 0;
    ntracks_ = 0;
}

// Events are reported by the merged loop; a track's own start and end are
// not, apart from the pass over the track headers.
void MidiMultiRead::trackstart(int16_t, uint32_t, int16_t) {}
void MidiMultiRead::trackend(int16_t) {}

int MidiMultiRead::run() {
    if (ntracks_ == 1) return MidiRead::run();
    if (ntables_ == 0) return notables();

    const uint16_t flags = flags_;
    seek(0);
    eventpos_ = 0;
    if (!readheader()) return 0;
    // The tables keep the size the header gave at construction, also if a
    // caller's stream has changed since.
    ntracks_ = ntables_;

    flags_ = SKIPEVENTS;
    const int ok = readtrackheaders();
    flags_ = flags;
    if (!ok) return 0;

    tickpos_ = 0;
    mstime_ = 0;
    msrest_ = 0;
    if (!mergeentries(*this)) return 0;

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

// Steps over every track chunk in file order, noting for its entry where
// its first event lies and at which tick.
int MidiMultiRead::readtrackheaders() {
    for (int16_t i = 0; i < ntables_; ++i) {
        track_ = static_cast<int16_t>(i + 1);
        if (!readtrack(track_)) return 0;
        Entry& e = entry(static_cast<size_t>(i));
        e.track = track_;
        e.status = -1;
        e.datawarned = 0;
        e.next = 0;
        // Behind any chunks of other types that came first.
        e.end = trackchunkend_;
        e.window.standat(trackdatapos_);
        e.done = tracklen_ == 0;
        if (e.done) continue;
        seek(trackdatapos_);
        uint32_t delta = 0;
        e.done = !readdelta(e.end, delta);
        e.next = delta;
        e.window.standat(curpos_);
        seek(e.end);
    }
    return 1;
}
