// -flatten: the arranged tracks merged into one track in time order, by the
// library's merge: every track is read side by side through a window and a
// block of its own, so that the merge costs no more file access than
// reading each track once.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "arrangement.h"
#include "flatten.h"
#include "route.h"
#include "source.h"

namespace {

// The block each entry reads the source through: together within a
// budget, so that the entries of many tracks keep to the stream instead.
int32_t readaheadsize(size_t entries) {
    constexpr size_t BUDGET = size_t{1} << 20, SMALLEST = 4096, LARGEST = 65536;
    const size_t share = entries == 0 ? LARGEST : BUDGET / entries;
    return share < SMALLEST ? 0 : static_cast<int32_t>(std::min(share, LARGEST));
}

// The arranged tracks merged, each an entry of the merge whose events go
// to the one writer through the route of its part. The writer is given
// every time, so that the events a part leaves out keep theirs pending.
class FlattenMerge final : public MidiFastRead<FlattenMerge, MidiMerge<PartRoute>> {
public:
    FlattenMerge(FILE* source, const Arrangement& arrangement, MidiWrite& write)
        : MidiFastRead(nullptr, source), arrangement_(arrangement), write_(write) {}

    // Opens every arranged track, each on the delta time of its first
    // event. False where one could not be (reported).
    bool open(const TrackList& info) {
        const std::vector<TrackPart>& tracks = arrangement_.tracks;
        if (!makeentries(tracks.size())) {
            reportcopyerror(("not enough memory for " + std::to_string(tracks.size()) +
                             " tracks side by side")
                                .c_str());
            return false;
        }
        // Where every track is of one part, the route is set once; else
        // each part's is made once, to be taken again at its turn.
        oneroute_ = std::all_of(tracks.begin(), tracks.end(), [&](const TrackPart& part) {
            return part.part == tracks.front().part;
        });
        if (!oneroute_) {
            routes_.reserve(tracks.size());
            for (const TrackPart& part : tracks) {
                routepart(part);
                routes_.push_back(routing());
            }
            // The routes' one writer, which a part without it would not set.
            route(&write_);
        }
        if (!tracks.empty()) routepart(tracks.front());
        // Each reads without positioning the stream, which the others move.
        const int32_t block = readaheadsize(tracks.size());
        for (size_t k = 0; k < tracks.size(); ++k) {
            const TrackInfo* record = info.track(tracks[k].source);
            if (record == nullptr) {
                reportcopyerror(unreadtrack(tracks[k].source).c_str());
                return false;
            }
            if (!openentry(k, tracks[k].source, record->startpos_, block) || !ok()) return false;
        }
        return true;
    }
    // The merged track; false where a track could not be read or a write
    // failed.
    bool flatten() {
        write_.trackstart();
        if (!mergeentries(*this)) return false;
        // One end-of-track event, at the latest end of any track.
        write_.trackend();
        return true;
    }

    bool plainfits(uint32_t delta) const { return mergefits(delta); }
    // A whole track's turn of plain events goes to the writer as a run,
    // on the channels of the copy.
    MidiWrite* turnwriter() const { return wholewriter(); }
    const int8_t* plainchannels() const { return movedchannels(); }
    // An entry of one part steps over the events of the others (and
    // those of a dropped channel): they reach no writer.
    bool stepsover() const { return dropssome(); }
    bool reportsnothing(int16_t status) const { return drops(status); }
    // The events of one tick, which every entry of a divided track steps
    // over, give the writer no time.
    void time(uint32_t delta) override {
        if (delta != 0) write_.time(delta);
        MidiMerge::time(delta);
    }

private:
    // The merge calls the hooks directly.
    friend class MidiMerge<PartRoute>;

    // The route of the entry's part, where the last one was another's.
    bool turn(size_t k) override {
        if (write_.failed()) return false;
        if (oneroute_) return true;
        const int16_t part = arrangement_.tracks[k].part;
        if (routed_ != part) {
            reroute(routes_[k]);
            routed_ = part;
        }
        return true;
    }
    bool stopped() override { return !ok(); }

    void routepart(const TrackPart& part) {
        routed_ = part.part;
        if (part.part == WHOLETRACK) {
            route(&write_, arrangement_.channels);
            return;
        }
        std::array<MidiWrite*, 16> bychannel{};
        if (part.part >= 0) bychannel[part.part] = &write_;
        route(part.part == OTHEREVENTS ? &write_ : nullptr, bychannel, arrangement_.channels);
    }

    static constexpr int32_t NOROUTE = INT32_MIN;
    const Arrangement& arrangement_;
    MidiWrite& write_;
    int32_t routed_ = NOROUTE;   // the part the route is set for
    bool oneroute_ = false;
    std::vector<Routing> routes_;   // each entry's, where they differ
};

}  // namespace

bool flattenarrangement(const TrackList& info, const Arrangement& arrangement,
                        const Source& source, MidiWrite& write) {
    FlattenMerge merge(source.stream(), arrangement, write);
    return merge.open(info) && merge.flatten();
}
