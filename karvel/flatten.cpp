// -flatten: the arranged tracks merged into one track in time order. Every
// track is read side by side through a window of its own, so that the
// merge costs no more file access than reading each track once.
#include <algorithm>
#include <map>
#include <utility>

#include "arrangement.h"
#include "flatten.h"
#include "route.h"
#include "source.h"

namespace {

// The time of a cursor's next event and its place in the arrangement:
// the smallest comes first, of equal times the earlier track.
using Pending = std::pair<uint64_t, size_t>;

// The cursors waiting, by the time of their next event, those of one time
// in the order of their tracks. Tracks that move in step share a few
// times, so that the next one is found without a search.
class Merge {
public:
    bool empty() const { return waiting_.empty(); }
    Pending top() const {
        const auto& [when, places] = *waiting_.begin();
        return {when, places[head_]};
    }
    // The one after the top, or a time no event reaches.
    Pending second() const {
        auto first = waiting_.begin();
        if (head_ + 1 < first->second.size()) return {first->first, first->second[head_ + 1]};
        if (++first == waiting_.end()) return {UINT64_MAX, 0};
        return {first->first, first->second.front()};
    }
    void pop() {
        auto first = waiting_.begin();
        if (++head_ < first->second.size()) return;
        waiting_.erase(first);
        head_ = 0;
    }
    // Never at the time of the top while its places are taken one by one.
    void push(Pending p) {
        std::vector<size_t>& places = waiting_[p.first];
        if (places.empty() || places.back() < p.second) places.push_back(p.second);
        else places.insert(std::upper_bound(places.begin(), places.end(), p.second), p.second);
    }

private:
    std::map<uint64_t, std::vector<size_t>> waiting_;
    size_t head_ = 0;   // the top's place in the earliest time's list
};

// One track of the merge: its events one at a time, each reported to the
// writers of its route, and the absolute time of the next one. The merge
// gives the writer the time; the cursor's own writers stand at now_ 0.
class TrackCursor final : public MidiFastRead<TrackCursor, PartRoute> {
public:
    explicit TrackCursor(FILE* f) : MidiFastRead(nullptr, f) {}

    // Begins at the chunk that starts at pos. False on damage (reported).
    bool open(int32_t pos, int16_t track) {
        track_ = track;
        seek(pos);
        end_ = openchunk();
        if (end_ < 0) return false;
        status_ = -1;
        eof_ = 0;
        trackended_ = 0;
        return readnext();
    }
    // Reports the next event and reads the delta time of the one after it.
    // The plain notes and controller changes that follow it and come in the
    // merge before limit (this cursor at place k) go to write at once, now
    // kept as the merge keeps it.
    bool step(size_t k, Pending limit, uint64_t& now, MidiWrite& write) {
        place_ = k;
        limit_ = limit;
        mergenow_ = &now;
        write_ = &write;
        // An event cut at the chunk's end ends the track, as under readtrack.
        if (readevent(end_) <= 0 && !cut_) return false;
        return readnext();
    }

    bool done() const { return done_; }
    uint64_t next() const { return next_; }

    // A plain event that follows in the window comes next in the merge
    // while it stands before the limit; its time is the merge's.
    bool plainfits(uint32_t delta) const { return Pending{next_ + delta, place_} < limit_; }
    void time(uint32_t delta) override {
        const uint64_t when = next_ + delta;
        write_->time(static_cast<uint32_t>(when - *mergenow_));
        *mergenow_ = next_ = when;
    }

private:
    bool readnext() {
        uint32_t delta;
        // Where the data, the chunk or the track ends, the track ends.
        if (cut_ || eof_ || trackended_ || curpos_ >= end_ || !readdelta(end_, delta)) {
            done_ = true;
            return ok_;
        }
        next_ += delta;
        return ok_;
    }

    int32_t end_ = 0;
    uint64_t next_ = 0;   // ticks from the start; wider than any sum of deltas
    bool done_ = false;
    // The merge, while step runs.
    size_t place_ = 0;
    Pending limit_{};
    uint64_t* mergenow_ = nullptr;
    MidiWrite* write_ = nullptr;
};

void routepart(TrackCursor& cursor, const TrackPart& part, const ChannelMap& channels,
               MidiWrite& write) {
    if (part.part == WHOLETRACK) {
        cursor.route(&write, channels);
        return;
    }
    std::array<MidiWrite*, 16> bychannel{};
    if (part.part >= 0) bychannel[part.part] = &write;
    cursor.route(part.part == OTHEREVENTS ? &write : nullptr, bychannel, channels);
}

// The block each cursor reads the source through: together within a
// budget, so that the cursors of many tracks keep to the stream instead.
int32_t readaheadsize(size_t cursors) {
    constexpr size_t BUDGET = size_t{1} << 20, SMALLEST = 4096, LARGEST = 65536;
    const size_t share = cursors == 0 ? LARGEST : BUDGET / cursors;
    return share < SMALLEST ? 0 : static_cast<int32_t>(std::min(share, LARGEST));
}

}  // namespace

bool flattenarrangement(const TrackList& info, const Arrangement& arrangement,
                        const Source& source, MidiWrite& write) {
    const std::vector<TrackPart>& tracks = arrangement.tracks;
    std::vector<std::unique_ptr<TrackCursor>> cursors;
    Merge queue;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const TrackInfo* record = info.track(tracks[k].source);
        if (record == nullptr) {
            reportcopyerror(unreadtrack(tracks[k].source).c_str());
            return false;
        }
        // The source's one stream for all cursors.
        cursors.push_back(std::make_unique<TrackCursor>(source.stream()));
        TrackCursor& cursor = *cursors.back();
        // Each reads without positioning the stream, which the others move.
        if (const int32_t block = readaheadsize(tracks.size())) cursor.readahead(block);
        routepart(cursor, tracks[k], arrangement.channels, write);
        if (!cursor.open(record->startpos_, tracks[k].source)) return false;
        if (!cursor.done()) queue.push({cursor.next(), k});
    }

    write.trackstart();
    uint64_t now = 0;
    while (!queue.empty()) {
        if (write.failed()) return false;
        const auto [when, k] = queue.top();
        const Pending limit = queue.second();
        queue.pop();
        // No delta time passes 2^28: the gap is at most one delta of the
        // track whose event comes.
        write.time(static_cast<uint32_t>(when - now));
        now = when;
        TrackCursor& cursor = *cursors[k];
        while (!cursor.done() && cursor.next() == when)
            if (!cursor.step(k, limit, now, write)) return false;
        if (!cursor.done()) queue.push({cursor.next(), k});
    }
    // One end-of-track event, at the latest end of any track.
    write.trackend();
    return true;
}
