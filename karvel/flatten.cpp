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

// The arranged tracks that one entry of the merge reads: one, or all the
// parts of a divided track, read once.
struct Span {
    static constexpr uint8_t NOPART = UINT8_MAX;
    size_t first = 0;   // the place in the arrangement of its first
    size_t parts = 1;
    // With parts: the part of the channel messages of each source channel,
    // and that of the other events, each a place from first on.
    std::array<uint8_t, 16> channelpart{};
    uint8_t otherpart = NOPART;
};

// The parts of a divided track from place first on, where they read as
// one: side by side, each of its own, and the track's scan told of
// nothing (the reading of each part would tell it again). With none, or
// on the general path, which reads each part apart, the span of the one
// part at first. An event of a part left out, or of a dropped channel,
// is of none.
Span spanat(const TrackList& info, const Arrangement& arrangement, size_t first) {
    const std::vector<TrackPart>& tracks = arrangement.tracks;
    Span span;
    span.first = first;
    const int16_t source = tracks[first].source;
    const TrackInfo* record = info.track(source);
    if (!fastpath || tracks[first].part == WHOLETRACK || record == nullptr || record->warned_)
        return span;
    // A part's place for each part of the track: other events at 16.
    std::array<uint8_t, 17> place;
    place.fill(Span::NOPART);
    size_t end = first;
    for (; end < tracks.size() && tracks[end].source == source; ++end) {
        const int16_t part = tracks[end].part;
        const size_t slot = part == OTHEREVENTS ? 16 : static_cast<size_t>(part);
        if (part == WHOLETRACK || slot >= place.size() || place[slot] != Span::NOPART) return span;
        place[slot] = static_cast<uint8_t>(end - first);
    }
    if (end - first < 2) return span;
    for (int16_t c = 0; c < 16; ++c) {
        const int16_t to = arrangement.channels[c];
        span.channelpart[c] = to == ChannelMap::DROPPED ? Span::NOPART : place[to];
    }
    span.otherpart = place[16];
    span.parts = end - first;
    return span;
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
        for (size_t first = 0; first < tracks.size(); first += spans_.back().parts)
            spans_.push_back(spanat(info, arrangement_, first));
        if (!makeentries(spans_.size())) {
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
            // A divided track read once: its tick first to no writer.
            route(nullptr, {}, arrangement_.channels);
            nowhere_ = routing();
            // The routes' one writer, which a part without it would not set.
            route(&write_);
        }
        if (!tracks.empty()) routepart(tracks.front());
        stepsover_ = dropssome();
        // Each reads without positioning the stream, which the others move.
        const int32_t block = readaheadsize(spans_.size());
        for (size_t k = 0; k < spans_.size(); ++k) {
            const int16_t source = tracks[spans_[k].first].source;
            const TrackInfo* record = info.track(source);
            if (record == nullptr) {
                reportcopyerror(unreadtrack(source).c_str());
                return false;
            }
            if (!openentry(k, source, record->startpos_, block) || !ok()) return false;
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
    // Every entry on one route: a turn checks only the writer, which a
    // run fills in its buffer and never fails.
    bool turnsalike() const { return oneroute_ && !stepsover_; }
    // An entry of one part steps over the events of the others (and
    // those of a dropped channel): they reach no writer. A divided track
    // read once takes the general turn, its tick read part by part
    // (readevent), and steps over nothing.
    bool stepsover() const { return stepsover_; }
    bool reportsnothing(int16_t status) const { return divided_ == nullptr && drops(status); }
    // A divided track's turn reads its tick; any other, the fast path's
    // readevent, inlined here as it is where it stands alone.
    [[gnu::flatten]] int32_t readevent(int32_t end) override {
        return divided_ != nullptr ? readtick(*divided_, end) : MidiFastRead::readevent(end);
    }
    // The first reading of a divided track's tick tells nothing: where it
    // would, each part reads the tick as its own entry does, and tells it.
    void warning(const char* message) override {
        if (firstreading_) warned_ = true;
        else PartRoute::warning(message);
    }
    // The events of one tick, which every entry of a divided track steps
    // over, give the writer no time.
    void time(uint32_t delta) override {
        if (delta != 0) write_.time(delta);
        MidiMerge::time(delta);
    }

private:
    // The merge calls the hooks directly.
    friend class MidiMerge<PartRoute>;

    // Where an event of a divided track's tick begins, its running status
    // there, and its part's place in the span; a plain one's status and
    // data bytes.
    struct TickEvent {
        int32_t pos;
        int16_t status;
        uint8_t part;
        bool plain;
        uint8_t first, second;
    };
    // The writer's run of a tick's plain events, the first after the time
    // pending: as the merge's turns write them.
    struct TickRun {
        MidiWrite& writer;
        MidiWrite::PlainRun run{};
        uint32_t delta = 0;   // the time pending, taken for the run's first event
        bool open = false;
        // False, writing nothing, for an event the general path writes.
        bool put(const int8_t* channels, const TickEvent& event) {
            if (!open) {
                if (!writer.plaintime(delta)) return false;
                run = writer.beginplain();
                open = true;
            }
            return MidiWrite::putplaincopy(run, delta, channels, event.status, event.first,
                                           event.second);
        }
        // The time an event did not take is pending again.
        void end() {
            if (open) writer.endplain(run, delta);
            open = false;
            delta = 0;
        }
    };

    // The route of the entry's part, where the last one was another's.
    bool turn(size_t k) override {
        if (write_.failed()) return false;
        if (oneroute_) return true;
        const Span& span = spans_[k];
        // A divided track's tick sets the routes itself (readtick).
        divided_ = span.parts > 1 ? &span : nullptr;
        if (divided_ == nullptr) routeto(arrangement_.tracks[span.first].part, routes_[span.first]);
        stepsover_ = divided_ != nullptr || dropssome();
        return true;
    }
    bool stopped() override { return !ok(); }
    // The route of a part (or NOWHERE's), where the last one was another's.
    void routeto(int32_t part, const Routing& route) {
        if (routed_ == part) return;
        reroute(route);
        routed_ = part;
    }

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

    // The events of a divided track's tick, part by part in the parts'
    // order, as each part's entry would read them, the bytes read once:
    // the first reading finds where each event begins and whose it is,
    // keeping a plain one whole, and each is then written in its part's
    // turn, a plain one in the writer's run, any other read again from
    // where it begins, in the window, through its part's route. A tick of
    // more events than tick_ holds is read once for each part. Out of
    // line: readevent, which every turn of the merge runs, keeps its size.
    [[gnu::noinline]] int32_t readtick(const Span& span, int32_t end) {
        // The window holds a tick of half its size whole.
        const int32_t ahead = std::min<int32_t>(WINDOWSIZE / 2, end - curpos_);
        if (ahead > 0 && bufavail() < ahead) peek(static_cast<int16_t>(ahead));
        const int32_t start = curpos_;
        const int16_t startstatus = status_;
        const uint8_t datawarned = datawarned_;
        // The first reading goes to no writer.
        routeto(NOWHERE, nowhere_);
        size_t n = 0;
        int32_t read;
        firstreading_ = true;
        warned_ = false;
        do read = taketickevent(span, end, tick_[n++]);
        while (read > 0 && n < tick_.size() && !stopped() && zerodelta(end));
        firstreading_ = false;
        // A warning, an event cut at the chunk's end (which ends the track
        // there, with one) or too many events: each part reads the tick.
        if (warned_ || (read <= 0 && cut_) || n == tick_.size())
            return rereadtick(span, end, start, startstatus, datawarned);
        if (read <= 0 || stopped()) return read;
        const int32_t after = curpos_;
        const int16_t afterstatus = status_;
        if (!writetick(span, end, n)) return 0;
        seek(after);
        status_ = afterstatus;
        return read;
    }
    // Where the event at the reading position begins and whose it is, and
    // a plain one's bytes, moved past: the length read, as readevent's.
    int32_t taketickevent(const Span& span, int32_t end, TickEvent& event) {
        event.pos = curpos_;
        event.status = status_;
        event.plain = false;
        // Kept whole where it is readevent's common case.
        const bool plain = takecommonevent([&](auto, int16_t status, int16_t first,
                                               int16_t second, const uint8_t* after) {
            event = {curpos_, status, span.channelpart[status & 0x0F], true,
                     static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
            eventpos_ = curpos_;
            cut_ = 0;
            consume(static_cast<int16_t>(after - MidiRead::next_));
            status_ = status;
        });
        if (plain) return curpos_ - eventpos_;
        event.part = partat(span);
        return MidiMerge::readevent(end);
    }
    // The tick's n events, each part's in their order (a counting sort);
    // one of no part (never where the scan told of nothing) is written by
    // none. False where an event read once could not be read again (the
    // input's failure, reported): the copy ends.
    bool writetick(const Span& span, int32_t end, size_t n) {
        std::array<uint16_t, 18> from{};   // where each part's events begin in order_
        for (size_t i = 0; i < n; ++i)
            if (tick_[i].part != Span::NOPART) ++from[tick_[i].part + 1];
        for (size_t p = 1; p < from.size(); ++p) from[p] += from[p - 1];
        const size_t parted = from.back();
        for (size_t i = 0; i < n; ++i)
            if (tick_[i].part != Span::NOPART) order_[from[tick_[i].part]++] = static_cast<uint16_t>(i);
        // Each part's route has the channels of the copy.
        const int8_t* const channels = arrangement_.channels.identity() ? nullptr : newchannel_.data();
        TickRun run{write_};
        for (size_t j = 0; j < parted; ++j) {
            const TickEvent& event = tick_[order_[j]];
            if (event.plain && run.put(channels, event)) continue;
            run.end();
            const size_t place = span.first + event.part;
            routeto(arrangement_.tracks[place].part, routes_[place]);
            seek(event.pos);
            status_ = event.status;
            if (MidiMerge::readevent(end) <= 0) {
                cut_ = 0;
                return false;
            }
            if (stopped()) break;
        }
        run.end();
        return true;
    }
    // The tick from start on, read once for each part through its route,
    // each as its own entry would stand there: the data byte above 127 of
    // which a track is warned once, warned of to each.
    int32_t rereadtick(const Span& span, int32_t end, int32_t start, int16_t startstatus,
                       uint8_t datawarned) {
        int32_t read = 0;
        for (size_t place = span.first; place < span.first + span.parts; ++place) {
            routeto(arrangement_.tracks[place].part, routes_[place]);
            seek(start);
            status_ = startstatus;
            datawarned_ = datawarned;
            trackended_ = 0;
            eof_ = 0;
            do {
                read = MidiMerge::readevent(end);
                if ((read <= 0 && !cut_) || stopped()) return read;
            } while (read > 0 && zerodelta(end));
        }
        return read;
    }
    // The part of the event that begins at the reading position.
    uint8_t partat(const Span& span) {
        const uint8_t* p = peek(1);
        const int16_t status = p == nullptr || p[0] < 0x80 ? status_ : p[0];
        return status >= 0x80 && status < 0xF0 ? span.channelpart[status & 0x0F]
                                                : span.otherpart;
    }
    // Moves past the delta time before the next event where it is 0, as
    // readdelta reads it (at most four bytes, the fourth the last), within
    // the chunk: the next event is then of the same tick. False, moving
    // nothing, where it is not, or where the track ends before it.
    bool zerodelta(int32_t end) {
        if (trackended_ || eof_ || curpos_ >= end) return false;
        const int16_t n = static_cast<int16_t>(std::min<int32_t>(4, end - curpos_));
        const uint8_t* p = peek(n);
        if (p == nullptr) return false;
        for (int16_t i = 0; i < n; ++i) {
            if ((p[i] & 0x7F) != 0) return false;
            if (p[i] < 0x80 || i == 3) {
                consume(static_cast<int16_t>(i + 1));
                return true;
            }
        }
        return false;
    }

    static constexpr int32_t NOROUTE = INT32_MIN;
    static constexpr int32_t NOWHERE = INT32_MIN + 1;   // the route of a tick's first reading
    const Arrangement& arrangement_;
    MidiWrite& write_;
    int32_t routed_ = NOROUTE;   // the part the route is set for, or NOWHERE
    bool oneroute_ = false;
    std::vector<Routing> routes_;   // each entry's, where they differ
    std::vector<Span> spans_;       // the tracks each entry reads
    const Span* divided_ = nullptr;   // the span of the entry whose turn it is, where divided
    bool firstreading_ = false;       // a divided track's tick is read the first time
    bool warned_ = false;             // and would have told a warning
    bool stepsover_ = false;          // asked at every turn: kept as the route is set
    Routing nowhere_{};
    std::array<TickEvent, 256> tick_;
    std::array<uint16_t, 256> order_;
};

}  // namespace

bool flattenarrangement(const TrackList& info, const Arrangement& arrangement,
                        const Source& source, MidiWrite& write) {
    FlattenMerge merge(source.stream(), arrangement, write);
    return merge.open(info) && merge.flatten();
}
