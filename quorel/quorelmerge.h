// quorel's merge of track chunks in time order (MidiMerge), the one that
// MidiMultiRead and the readers derived from MidiMerge run. Not interface:
// included by <quorel/quorel.h>, installed beside it, and never included
// on its own.
#ifndef QUOREL_QUORELMERGE_H
#define QUOREL_QUORELMERGE_H

#ifndef QUOREL_QUOREL_H
#error "include <quorel/quorel.h>, not quorelmerge.h"
#endif

#include <algorithm>
#include <map>
#include <new>
#include <vector>

// The warning of a chunk whose events go on after its end of track.
extern const char* const quoreleventsafterend;

// The entries waiting, by the tick of their next event, those of one tick
// in entry order. Entries that move in step share a few ticks, so that the
// next one is found without a search, and the ticks passed keep their
// nodes for those to come: no allocation per tick.
template <typename Base>
class MidiMerge<Base>::Queue {
public:
    bool empty() const { return waiting_.empty(); }
    Place top() const {
        const auto& [tick, entries] = *waiting_.begin();
        return {tick, entries[head_]};
    }
    // The entries of tick when still waiting, in order: none where the
    // earliest tick is a later one. They stay until took takes the tick
    // off, as long as nothing is put at that tick.
    std::pair<const size_t*, const size_t*> rest(uint64_t when) const {
        if (waiting_.empty() || waiting_.begin()->first != when) return {nullptr, nullptr};
        const std::vector<size_t>& entries = waiting_.begin()->second;
        return {entries.data() + head_, entries.data() + entries.size()};
    }
    [[gnu::always_inline]] void pop() { took(1); }
    // The first n of the earliest tick's entries are taken off.
    [[gnu::always_inline]] void took(size_t n) {
        if (n == 0) return;
        auto first = waiting_.begin();
        head_ += n;
        if (head_ < first->second.size()) return;
        head_ = 0;
        if (lastput_ == first) lastput_ = waiting_.end();
        spare_.push_back(waiting_.extract(first));
        // The tick has passed: those that wrapped around come next.
        for (const Place& p : wrapped_) put(p);
        wrapped_.clear();
    }
    // The entries of a range, in rising order, each pushed at its tick
    // next(k). Those of entries in step follow one another to one tick:
    // they are appended there at once.
    template <typename Next>
    [[gnu::always_inline]] void putall(const size_t* from, const size_t* to, Next next) {
        while (from != to) {
            const uint64_t tick = next(*from);
            push({tick, *from++});
            if (lastput_ == waiting_.end() || lastput_->first != tick) continue;
            std::vector<size_t>& waiting = lastput_->second;
            if (from == to || *from < waiting.back()) continue;
            const size_t* run = from;
            while (run != to && next(*run) == tick) ++run;
            waiting.insert(waiting.end(), from, run);
            from = run;
        }
    }
    // Never at the tick of the top while its entries are taken one by one.
    // One before it has wrapped around, and waits until that tick passed.
    [[gnu::always_inline]] void push(Place p) {
        if (wraps_ && head_ > 0 && p.first < waiting_.begin()->first) wrapped_.push_back(p);
        else put(p);
    }
    explicit Queue(bool wraps) : wraps_(wraps) {}

private:
    using Waiting = std::map<uint64_t, std::vector<size_t>>;

    [[gnu::always_inline]] void put(Place p) {
        // Entries in step follow one another to the same tick: the one
        // put last is tried before a search.
        auto at = lastput_ != waiting_.end() && lastput_->first == p.first
                      ? lastput_
                      : waiting_.lower_bound(p.first);
        if (at == waiting_.end() || at->first != p.first) {
            if (spare_.empty()) {
                at = waiting_.emplace_hint(at, p.first, std::vector<size_t>{});
            } else {
                auto node = std::move(spare_.back());
                spare_.pop_back();
                node.key() = p.first;
                node.mapped().clear();
                at = waiting_.insert(at, std::move(node));
            }
        }
        lastput_ = at;
        std::vector<size_t>& entries = at->second;
        if (entries.empty() || entries.back() < p.second) entries.push_back(p.second);
        else entries.insert(std::upper_bound(entries.begin(), entries.end(), p.second), p.second);
    }

    const bool wraps_;   // ticks may wrap around
    Waiting waiting_;
    typename Waiting::iterator lastput_ = waiting_.end();
    size_t head_ = 0;   // the top's place in the earliest tick's entries
    std::vector<typename Waiting::node_type> spare_;
    std::vector<Place> wrapped_;
};

template <typename Base>
bool MidiMerge<Base>::makeentries(size_t n) {
    freeentries();
    if (n == 0) return true;
    entries_.reset(new (std::nothrow) Entry[n]);
    // A cache line between windows: a whole number of lines apart, the
    // same place of every window falls into the same few sets of the
    // cache, and entries that move in step evict each other's bytes at
    // every turn.
    constexpr size_t CACHELINE = 64;
    constexpr size_t STRIDE = WINDOWSIZE + CACHELINE;
    windowbytes_.reset(new (std::nothrow) uint8_t[n * STRIDE]);
    if (!entries_ || !windowbytes_) {
        freeentries();
        return false;
    }
    for (size_t k = 0; k < n; ++k) entries_[k].window.bytes = windowbytes_.get() + k * STRIDE;
    nentries_ = n;
    return true;
}

template <typename Base>
void MidiMerge<Base>::freeentries() {
    readthrough(-1);
    entries_.reset();
    windowbytes_.reset();
    nentries_ = 0;
}

// Every general turn of the merge passes here: the window's place is kept
// and taken field by field, with where the entry's events stop in it.
template <typename Base>
inline void MidiMerge<Base>::readthrough(ptrdiff_t k) {
    if (current_ == k) return;
    Cursor& out = current_ >= 0 ? entries_[current_].window : own_;
    out.bytes = this->buf_;
    out.next = this->MidiRead::next_;
    out.limit = this->MidiRead::limit_;
    out.origin = this->curpos_ - this->bufpos();
    // The reader's own has no chunk of the merge.
    const int32_t events = current_ >= 0 ? entries_[current_].end - this->curpos_ : 0;
    out.stop = out.next + std::clamp<int32_t>(events, 0, this->bufavail());
    (current_ >= 0 ? entries_[current_].limit : ownlimit_) = this->eventlimit_;
    const Cursor& in = k >= 0 ? entries_[k].window : own_;
    this->buf_ = in.bytes;
    this->MidiRead::next_ = in.next;
    this->MidiRead::limit_ = in.limit;
    this->curpos_ = in.at();
    this->eventlimit_ = k >= 0 ? entries_[k].limit : ownlimit_;
    this->useahead(k >= 0 ? &entries_[k].ahead : nullptr);
    current_ = k;
}

template <typename Base>
bool MidiMerge<Base>::openentry(size_t k, int16_t track, int32_t pos, int32_t block) {
    Entry& e = entries_[k];
    readthrough(static_cast<ptrdiff_t>(k));
    if (block > 0) this->readahead(block);
    e.track = track;
    e.status = -1;
    e.datawarned = 0;
    e.next = 0;
    e.done = true;
    this->seek(pos);
    const int32_t end = this->openchunk();
    if (end < 0) return false;
    e.end = end;
    this->eof_ = 0;
    uint32_t delta = 0;
    // Where the data or the chunk ends, the entry has no event.
    e.done = this->curpos_ >= end || !this->readdelta(end, delta);
    e.next = delta;
    return true;
}

template <typename Base>
template <typename Reader>
int MidiMerge<Base>::mergeentries(Reader& reader) {
    Queue queue(wraps_);
    for (size_t k = 0; k < nentries_; ++k)
        if (!entries_[k].done) queue.push({entries_[k].next, k});
    // The end of the data is per entry here: another may go on.
    this->eof_ = 0;
    uint64_t now = 0;   // the tick of the last event reported
    bool started = false;
    TurnRun open;
    int ok = 1;
    while (ok && !queue.empty()) {
        const uint64_t when = queue.top().first;
        size_t k = queue.top().second;
        queue.pop();
        if (!reader.turn(k)) {
            ok = 0;
            break;
        }
        if (!started || when != now) {
            // No delta time passes 2^28: the gap is at most one delta of
            // the entry whose event comes.
            const uint32_t delta = static_cast<uint32_t>(when - now);
            reader.time(delta);
            if (!(this->flags_ & MidiRead::NOTIME))
                this->advancetime(delta, this->mstime_, this->msrest_);
            started = true;
        }
        now = when;
        if constexpr (requires { reader.plainathand(int16_t{0}, int16_t{0}, int16_t{0}); }) {
            // Where entries move in step, most turns are one plain event:
            // taken where the entry's window stands, the reader left as
            // it is.
            if (fastpath && mayturnplain(reader, k, current_)) {
                const Turn turn = plainturns(reader, queue, k, when, open);
                if (turn == Turn::STOPPED) {
                    ok = 0;
                    break;
                }
                if (turn == Turn::TAKEN) continue;
            }
        }
        // Entry k's turn, perhaps another's of the tick than the first.
        Entry& e = entries_[k];
        open.end();
        // The entry's events come first up to the next place waiting, one
        // that wrapped around among them.
        limit_ = queue.empty() ? Place{UINT64_MAX, 0} : queue.top();
        readthrough(static_cast<ptrdiff_t>(k));
        ok = taketurn(reader, e, when, now);
        if (ok && !e.done) queue.push({e.next, k});
    }
    open.end();
    // The reader's own window again, standing where the last entry read
    // left it.
    const int32_t at = this->curpos_;
    readthrough(-1);
    this->seek(at);
    return ok;
}

template <typename Base>
template <typename Reader>
int MidiMerge<Base>::taketurn(Reader& reader, Entry& e, uint64_t when, uint64_t& now) {
    this->track_ = e.track;
    this->status_ = e.status;
    this->datawarned_ = e.datawarned;
    this->tickpos_ = static_cast<uint32_t>(when);
    this->trackended_ = 0;
    clock_ = when;
    // The entry has an event at when: the merge took it for that.
    int ok = 1;
    do {
        const int32_t read = reader.readevent(e.end);
        if (read <= 0 && !this->cut_) {
            ok = 0;
            break;
        }
        // The fast path may have taken the plain events after it: the
        // entry stands at the last one's tick (a window's events are far
        // fewer than 2^32 ticks).
        now = when + static_cast<uint32_t>(this->tickpos_ - static_cast<uint32_t>(when));
        uint64_t at = now;
        if constexpr (requires { reader.reportsnothing(int16_t{0}); }) {
            if (fastpath && reader.stepsover()) at += stepover(reader, e.end);
        }
        uint32_t delta;
        if (this->eof_ || this->trackended_ || this->curpos_ >= e.end) {
            // A cut-off event ends its entry as it would under readtrack,
            // and so does an end of track, with the same warning.
            if (this->trackended_ && this->curpos_ < e.end) this->warning(quoreleventsafterend);
            e.done = true;
        } else if (!this->readdelta(e.end, delta)) {
            e.done = true;
        } else {
            e.next = (at + delta) & tickmask();
        }
        this->eof_ = 0;
        ok = !reader.stopped();
    } while (ok && !e.done && e.next == when);
    e.status = this->status_;
    e.datawarned = this->datawarned_;
    return ok;
}

// Neither the entry the reader reads through, nor one whose reader steps
// over events: they take the general turn.
template <typename Base>
template <typename Reader>
inline bool MidiMerge<Base>::mayturnplain(Reader& reader, size_t k, ptrdiff_t current) {
    bool stepping = false;
    if constexpr (requires { reader.reportsnothing(int16_t{0}); })
        stepping = reader.stepsover();
    return !stepping && static_cast<ptrdiff_t>(k) != current;
}

template <typename Base>
template <typename Reader>
typename MidiMerge<Base>::Turn MidiMerge<Base>::plainturns(Reader& reader, Queue& queue,
                                                           size_t& k, uint64_t when,
                                                           TurnRun& open) {
    // The entry and the run in locals, which the bytes the run writes
    // cannot alias: kept in registers from one turn to the next.
    size_t at = k;
    TurnRun run = open;
    Entry* const entries = entries_.get();
    const ptrdiff_t current = current_;
    constexpr uint16_t routing = MidiRead::RAWNOTE | MidiRead::RAWCONTROL |
                                 MidiRead::GENERICCONTROL;
    bool alike = false;
    if constexpr (requires { reader.turnsalike(); }) alike = reader.turnsalike();
    const TurnRules rules{(this->flags_ & routing) == MidiRead::GENERICCONTROL, tickmask(),
                          alike};
    TurnRoute route = turnroute(reader);
    // The tick's entries still waiting are taken in order. Those whose
    // turns passed to a later tick are put there as the turns end, before
    // the entries taken are taken off: none is at this tick.
    const auto [first, last] = queue.rest(when);
    const size_t* waiting = first;
    Turn turn;
    for (;;) {
        turn = plainturn(reader, entries[at], when, run, rules, route);
        if (turn != Turn::TAKEN) break;
        // The tick's next entry, as the merge's loop would turn to it.
        if (waiting == last) break;
        if (alike && run.writer != nullptr) {
            // The turn wrote to the run alone, which now holds no time:
            // the tick's next entries are turned to as this one was.
            turn = aliketurns(reader, waiting, last, at, when, run.run, rules, route.channels);
            break;
        }
        at = *waiting++;
        if (!reader.turn(at)) {
            turn = Turn::STOPPED;
            break;
        }
        if (!mayturnplain(reader, at, current)) {
            turn = Turn::GENERAL;
            break;
        }
        route = turnroute(reader);
    }
    // Every entry turned to passed on, but a last one that did not: k,
    // then those taken of the tick.
    const size_t taken = static_cast<size_t>(waiting - first);
    if (turn == Turn::TAKEN || taken > 0) {
        queue.push({entries[k].next, k});
        const size_t* const passed = turn == Turn::TAKEN ? waiting : waiting - 1;
        queue.putall(first, passed, [entries](size_t e) { return entries[e].next; });
    }
    queue.took(taken);
    k = at;
    open = run;
    return turn;
}

// The turns after one that wrote to the open run, of a reader whose turns
// are alike: each writes its events to the run with no time before the
// first, as plainturn would after plaintime found none pending. They end
// at the entry the reader reads through, left to the general turn.
template <typename Base>
template <typename Reader>
typename MidiMerge<Base>::Turn MidiMerge<Base>::aliketurns(Reader& reader, const size_t*& waiting,
                                                           const size_t* last, size_t& at,
                                                           uint64_t when, MidiWrite::PlainRun& run,
                                                           const TurnRules& rules,
                                                           const int8_t* channels) {
    // All in locals, which the bytes the run writes cannot alias.
    Entry* const entries = entries_.get();
    const ptrdiff_t current = current_;
    const TurnRules kept = rules;
    const size_t* next = waiting;
    MidiWrite::PlainRun written = run;
    Turn turn = Turn::TAKEN;
    while (next != last) {
        const size_t k = *next++;
        if (static_cast<ptrdiff_t>(k) == current) {
            turn = Turn::GENERAL;
            break;
        }
        uint32_t delta = 0;
        turn = plainevents(reader, entries[k], when, kept, false,
                           intorun(written, delta, channels));
        if (turn != Turn::TAKEN) break;
    }
    if (next != waiting) at = next[-1];
    waiting = next;
    run = written;
    return turn;
}

// What plainevents puts its events with, to a writer's run: the first
// after delta, a time plaintime took.
template <typename Base>
inline auto MidiMerge<Base>::intorun(MidiWrite::PlainRun& run, uint32_t& delta,
                                     const int8_t* channels) {
    return [&run, &delta, channels](int16_t status, int16_t first, int16_t second) {
        return MidiWrite::putplaincopy(run, delta, channels, status, first, second);
    };
}

template <typename Base>
template <typename Reader>
inline typename MidiMerge<Base>::TurnRoute MidiMerge<Base>::turnroute(Reader& reader) {
    if constexpr (requires { reader.turnwriter(); })
        return {reader.turnwriter(), reader.plainchannels()};
    return {};
}

template <typename Base>
template <typename Reader>
inline typename MidiMerge<Base>::Turn MidiMerge<Base>::plainturn(Reader& reader, Entry& e,
                                                                 uint64_t when, TurnRun& open,
                                                                 const TurnRules& rules,
                                                                 const TurnRoute& route) {
    // Where the reader would hand every plain event on to one writer, the
    // writer takes them in its run, the first after the time pending; as
    // MidiFastRead's runs, only where the flags route every plain event
    // as a note or a generic controller change.
    if constexpr (requires { reader.turnwriter(); }) {
        MidiWrite* const writer = route.writer;
        uint32_t delta;
        if (writer != nullptr && rules.runs && writer->plaintime(delta)) {
            if (open.writer != writer) {
                open.end();
                open.writer = writer;
                open.run = writer->beginplain();
            }
            const Turn turn = plainevents(reader, e, when, rules, !rules.alike,
                                          intorun(open.run, delta, route.channels));
            // The first event was left: its time is the general path's.
            if (delta != 0) open.end(delta);
            return turn;
        }
        // A time the run does not take is written with the event.
        open.end();
    }
    // What an operation may ask of the event, as taketurn sets it; the
    // positions stay those of the entry the reader reads through.
    this->track_ = e.track;
    this->tickpos_ = static_cast<uint32_t>(when);
    return plainevents(reader, e, when, rules, true,
                       [&reader](int16_t status, int16_t first, int16_t second) {
                           return reader.plainathand(status, first, second);
                       });
}

// As taketurn would read them: each event is plain and ends before the
// chunk does, and the delta time after it, of one or two bytes, lies in
// the chunk too; the window's bytes are the entry's. Each goes to put
// (false leaves it), and stopped asked after each where asks; the rest
// of a turn where an event is not plain or is left is left to taketurn.
template <typename Base>
template <typename Reader, typename Put>
inline typename MidiMerge<Base>::Turn MidiMerge<Base>::plainevents(Reader& reader, Entry& e,
                                                                   uint64_t when,
                                                                   const TurnRules& rules,
                                                                   bool asks, Put&& put) {
    // The window's place and the running status in locals, kept in the
    // entry as the turn ends.
    Cursor& w = e.window;
    const uint8_t* const end = w.stop;
    const uint8_t* p = w.next;
    int16_t status = e.status;
    uint64_t next = when;
    Turn turn = Turn::GENERAL;
    for (;;) {
        // The shortest: two data bytes under running status, and a delta.
        if (end - p < 3) break;
        const bool running = p[0] < 0x80;
        const int16_t code = running ? status : p[0];
        const int16_t kind = code & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xB0) break;
        const uint8_t* const data = running ? p : p + 1;
        // The event ends before the chunk; the delta's bytes are in it.
        const uint8_t* const after = data + 2;
        if (end - after < 1 || (data[0] | data[1]) >= 0x80) break;
        uint32_t delta = after[0];
        const uint8_t* following = after + 1;
        if (delta >= 0x80) {
            if (end - after < 2 || after[1] >= 0x80) break;
            delta = (delta & 0x7F) << 7 | after[1];
            ++following;
        }
        if (!put(code, data[0], data[1])) break;
        p = following;
        status = code;
        next = (when + delta) & rules.ticks;
        if (asks && reader.stopped()) {
            turn = Turn::STOPPED;
            break;
        }
        if (next != when) {
            turn = Turn::TAKEN;
            break;
        }
    }
    w.next = p;
    e.status = status;
    e.next = next;
    return turn;
}

// Events stepped over give no time to anything: the merge's next time
// covers them. So that those times cover what the events' own would have
// told, above all a large pause (2^24 ticks, which the writer warns of),
// the ticks stepped over at once stay far below one (a window's worth,
// below), and an event is stepped over only where the delta time after it
// is of at most two bytes: the time between two events reported then
// never joins into a pause that the ticks stepped over did not hold.
template <typename Base>
template <typename Reader>
uint32_t MidiMerge<Base>::stepover(Reader& reader, int32_t end) {
    // A run's event passes fewer than 2^14 ticks and takes four bytes of
    // the window, or three where it passes fewer than 2^7: a window's worth
    // passes fewer than 2^22.
    static_assert(WINDOWSIZE / 4 * 0x4000u < (1u << 24) / 2, "a window's steps stay short");
    const uint32_t from = this->tickpos_;
    const uint8_t* const windowend = this->MidiRead::limit_;
    this->template takeplainevents<true>(
        end, [&reader, windowend](uint32_t, int16_t status, int16_t, int16_t, const uint8_t* after) {
            return reader.reportsnothing(status) && windowend - after >= 2 &&
                   (after[0] < 0x80 || after[1] < 0x80);
        });
    return this->tickpos_ - from;
}

#endif
