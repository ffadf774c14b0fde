// quorel's inline implementation: the fast paths of the reader and the
// writer, and the reader's guard of its end-of-data flag. Not interface:
// included by <quorel/quorel.h>, installed beside it, and never included
// on its own.
#ifndef QUOREL_QUORELDETAIL_H
#define QUOREL_QUORELDETAIL_H

#ifndef QUOREL_QUOREL_H
#error "include <quorel/quorel.h>, not quoreldetail.h"
#endif

// ===========================================================================
// Implementation, not interface: the inline fast paths of the reader and
// the writer, and the reader's guard of its end-of-data flag.
// ===========================================================================

// Runs a step with an end-of-data flag of its own: eof_ is clear while
// the step runs, and afterwards the flag from before comes back, joined
// with what the step met (KEEP) or in place of it (DROP).
class MidiRead::EofScope {
public:
    enum Inner : uint8_t { KEEP, DROP };
    EofScope(MidiRead& reader, Inner inner)
        : flag_(reader.eof_), before_(reader.eof_), inner_(inner) {
        flag_ = 0;
    }
    ~EofScope() { flag_ = inner_ == KEEP ? static_cast<uint8_t>(flag_ | before_) : before_; }
    EofScope(const EofScope&) = delete;
    EofScope& operator=(const EofScope&) = delete;

private:
    uint8_t& flag_;
    const uint8_t before_;
    const Inner inner_;
};

// Behind a chunk that ends before the data lies another chunk, or what
// follows the last one; where the chunk runs to the end of the data, the
// end of the data is met as such.
inline bool MidiRead::pastchunk(int64_t n) const {
    return eventlimit_ < filesize_ && int64_t{curpos_} + n > eventlimit_;
}

inline void MidiRead::skip(int16_t n) {
    next_ += n;
    curpos_ += n;
}

inline void MidiRead::takewindow(const uint8_t* after) {
    curpos_ += static_cast<int32_t>(after - next_);
    next_ = after;
}

// The range of positions known to share the last value computed spares
// most events a division.
inline int16_t MidiRead::progressat(int32_t pos) {
    return pos >= progresslow_ && pos < progresshigh_ ? progressvalue_ : newprogress(pos);
}

template <bool Long, typename Take>
void MidiRead::takeplainevents(int32_t end, Take&& take) {
    if (eof_ || trackended_) return;
    // The last offset in the window where an event may begin: the longest
    // event taken is two delta bytes, a status and two data; it begins in
    // the chunk, and where progress is reported, before its value changes.
    int64_t last = std::min<int64_t>(bufavail() - 5, int64_t{end} - curpos_ - 1);
    if (!(flags_ & NOPROGRESS))
        last = std::min<int64_t>(last, progressknown(curpos_) ? progresshigh_ - curpos_ - 1 : -1);
    if (last < 0) return;
    // The kinds taken, by the high half of the status: notes (8n, 9n) and
    // controller changes (Bn); none for the -1 of a track without a status.
    constexpr uint32_t PLAINKINDS = 1u << 0x8 | 1u << 0x9 | 1u << 0xB;
    const auto plainkind = [](int16_t status) { return PLAINKINDS >> ((status >> 4) & 0xF) & 1; };
    // Without NOTIME the time is kept by the general path: a run takes
    // only events of delta time 0. Where runs are long, each case has a
    // run of its own, the test out of the loop; where they are short, one
    // run with the test in it spares each its start.
    enum : int { TIMEMASK, ANYDELTA, ZERODELTA };
    const uint32_t timekept = flags_ & NOTIME ? 0 : ~uint32_t{0};
    const auto run = [&](auto anydelta) {
        // The reader's state, in locals until the run ends.
        const uint8_t* const start = next_;
        const uint8_t* const lastbegin = start + last;
        int16_t status = status_;
        // A status byte is tested where it comes; the running status only
        // here: where it is not taken, the run begins at a status byte.
        if (!plainkind(status) && start[start[0] >= 0x80 ? 2 : 1] < 0x80) return;
        uint32_t ticks = tickpos_;
        const uint8_t* p = start;
        while (p <= lastbegin) {
            uint32_t delta = p[0];
            const uint8_t* data = p + 1;
            if (delta >= 0x80) {
                if (p[1] >= 0x80) break;
                delta = (delta & 0x7F) << 7 | p[1];
                ++data;
            }
            if constexpr (decltype(anydelta)::value == TIMEMASK) {
                if (delta & timekept) break;
            } else if constexpr (decltype(anydelta)::value == ZERODELTA) {
                if (delta != 0) break;
            }
            int16_t next = status;
            if (*data >= 0x80) {
                next = *data;
                if (!plainkind(next)) break;
                ++data;
            }
            if ((data[0] | data[1]) >= 0x80) break;
            // A take that asks is also shown where the event ends.
            if constexpr (std::is_invocable_v<Take, uint32_t, int16_t, int16_t, int16_t,
                                              const uint8_t*>) {
                if (!take(delta, next, static_cast<int16_t>(data[0]),
                          static_cast<int16_t>(data[1]), data + 2))
                    break;
            } else if (!take(delta, next, static_cast<int16_t>(data[0]),
                             static_cast<int16_t>(data[1]))) {
                break;
            }
            ticks += delta;
            status = next;
            p = data + 2;
        }
        if (p == start) return;
        // Of the last event taken only where its message begins is kept:
        // the rest is read again from there. Its last byte before the two
        // data is its status or, running, the end of its delta; a byte
        // above 127 two before the message and inside the run begins a
        // two-byte delta, as the events taken before end in data.
        const uint8_t* const message = p[-3] >= 0x80 ? p - 3 : p - 2;
        varlenbytes_ = message - 2 >= start && message[-2] >= 0x80 ? 2 : 1;
        status_ = status;
        tickpos_ = ticks;
        eventpos_ = curpos_ + static_cast<int32_t>(message - start);
        skip(static_cast<int16_t>(p - start));
    };
    if constexpr (Long) {
        if (flags_ & NOTIME) run(std::integral_constant<int, ANYDELTA>{});
        else run(std::integral_constant<int, ZERODELTA>{});
    } else {
        run(std::integral_constant<int, TIMEMASK>{});
    }
}

template <typename Fits>
inline bool MidiRead::nextplainfits(Fits&& fits) const {
    if (limit_ - next_ < 2) return false;
    if (next_[0] < 0x80) return fits(next_[0]);
    return next_[1] < 0x80 && fits(uint32_t{next_[0] & 0x7Fu} << 7 | next_[1]);
}

template <typename Derived, typename Base>
int32_t MidiFastRead<Derived, Base>::readevent(int32_t end) {
    static_assert(std::is_final_v<Derived>, "the reader's operations are called directly");
    const int32_t length = Base::readevent(end);
    if (length <= 0 || !fastpath) return length;
    // The operations do not change the routing.
    const uint16_t flags = this->flags_;
    Derived& reader = static_cast<Derived&>(*this);
    // Where Derived may refuse a run (a merge that turns to another entry
    // at most events), that is asked first: a run that cannot begin costs
    // little.
    constexpr bool mayrefuse =
        !std::is_same_v<decltype(&Derived::plainfits), decltype(&MidiFastRead::plainfits)>;
    const auto fits = [&reader](uint32_t delta) { return reader.Derived::plainfits(delta); };
    if constexpr (mayrefuse) {
        if (!this->nextplainfits(fits)) return length;
    }
    // A writer takes the run itself where every plain event reaches it as
    // a generic controller change or a note.
    constexpr uint16_t routing = MidiRead::RAWNOTE | MidiRead::RAWCONTROL |
                                 MidiRead::GENERICCONTROL;
    if ((flags & routing) == MidiRead::GENERICCONTROL) {
        if (MidiWrite* writer = reader.Derived::plainwriter()) {
            // Nor is a writer's run begun, which costs most to begin and
            // end, where no event could join it: the next delta time is
            // longer than two bytes (every event's, in a file of pauses).
            if (!mayrefuse && !this->nextplainfits(fits)) return length;
            const int8_t* const channels = reader.Derived::plainchannels();
            MidiWrite::PlainRun run = writer->beginplain();
            // Whether the map moves channels is known for the run: out of
            // its loop.
            const auto copyrun = [&](auto moves) {
                // A map that drops channels cuts runs short.
                this->template takeplainevents<!decltype(moves)::value>(
                    end, [&reader, writer, &run, channels](uint32_t delta, int16_t status,
                                                                 int16_t first, int16_t second) {
                    (void)channels;   // used where the map moves channels
                    if constexpr (decltype(moves)::value) {
                        if (!MidiWrite::moveplain(channels, status)) return false;
                    }
                    return reader.Derived::plainfits(delta) &&
                           writer->putplain(run, delta, status, first, second);
                });
            };
            if (channels != nullptr) copyrun(std::true_type{});
            else copyrun(std::false_type{});
            writer->endplain(run);
            return length;
        }
        if constexpr (requires { reader.Derived::plainparts(); }) {
            if (auto* parts = reader.Derived::plainparts()) {
                takeparts(end, *parts);
                return length;
            }
        }
    }
    // A pass that needs only the times, and perhaps the channels, steps
    // over the plain events.
    if constexpr (requires { reader.Derived::plainticks(); }) {
        if (uint64_t* const kept = reader.Derived::plainticks()) {
            if constexpr (requires { reader.Derived::plainuses(); }) {
                if (uint8_t* const used = reader.Derived::plainuses()) {
                    stepoverplain(end, *kept, used);
                    return length;
                }
            }
            stepoverplain(end, *kept, std::nullptr_t{});
            return length;
        }
    }
    // A run of a merge's entry that steps over events (MidiMerge::stepover)
    // ends at each event that reaches nothing: the merge steps over it.
    bool stepping = false;
    if constexpr (requires { reader.Derived::reportsnothing(int16_t{0}); })
        stepping = reader.Derived::stepsover();
    const auto takerun = [this, end, stepping](auto& target, auto runflags) {
        // A tally takes whole tracks; a reader's operations may stop a run
        // at every event.
        constexpr bool tallied = !std::is_same_v<std::remove_reference_t<decltype(target)>, Derived>;
        this->template takeplainevents<tallied>(end, [this, runflags, &target, stepping](
                                                               uint32_t delta, int16_t status,
                                                               int16_t first, int16_t second) {
            (void)stepping;   // used where the target steps over events
            if constexpr (requires { target.reportsnothing(status); }) {
                if (stepping && target.reportsnothing(status)) return false;
            }
            return takeplain(target, runflags, delta, status, first, second);
        });
    };
    if constexpr (requires { reader.Derived::plaintally(); }) {
        auto& kept = reader.Derived::plaintally();
        auto tally = kept;
        // Where no flag routes the plain events, as for most tallies, the
        // run is taken with that known: a register and a test per event
        // fewer.
        if ((flags & routing) == 0) takerun(tally, std::integral_constant<uint16_t, 0>{});
        else takerun(tally, flags);
        kept = tally;
    } else {
        takerun(reader, flags);
    }
    return length;
}

template <typename Derived, typename Base>
template <typename Uses>
inline void MidiFastRead<Derived, Base>::stepoverplain(int32_t end, uint64_t& kept, Uses used) {
    Derived& reader = static_cast<Derived&>(*this);
    // The run keeps the reader's tick, which a run moves by far less than
    // 2^32: the difference is what it passed.
    const uint32_t from = this->tickpos_;
    this->template takeplainevents<true>(
        end, [&reader, used](uint32_t delta, int16_t status, int16_t first, int16_t) {
            (void)used;   // where the channels are kept
            // A controller 101 may begin the pitch bend range sequence, which
            // the general path reads on from there (a data byte above 127 as
            // the range, without its warning): as in takeplain, it is left to
            // that path, and so, for one test, is any event whose first data
            // byte is 101.
            if (first == 101 || !reader.Derived::plainfits(delta)) return false;
            if constexpr (!std::is_same_v<Uses, std::nullptr_t>) used[status & 0x0F] = 1;
            return true;
        });
    kept += static_cast<uint32_t>(this->tickpos_ - from);
}

template <typename Derived, typename Base>
template <typename Parts>
void MidiFastRead<Derived, Base>::takeparts(int32_t end, Parts& parts) {
    Derived& reader = static_cast<Derived&>(*this);
    parts.beginplain();
    // A divided track's runs are long enough for the loop without the
    // per-event time test (measured).
    this->template takeplainevents<true>(end, [&reader, &parts](uint32_t delta, int16_t status,
                                                       int16_t first, int16_t second) {
        return reader.Derived::plainfits(delta) && parts.putplain(delta, status, first, second);
    });
    parts.endplain();
}

// Whether Derived's operation is MidiRead's own, not one of a class below.
#define QUOREL_INHERITED(name, signature) \
    std::is_same_v<decltype(&Derived::name), void (MidiRead::*) signature>

template <typename Derived, typename Base>
template <bool athand, typename Target>
inline bool MidiFastRead<Derived, Base>::takeplain(Target& target, uint16_t flags,
                                                  uint32_t delta, int16_t status,
                                                  int16_t first, int16_t second) {
    Derived& reader = static_cast<Derived&>(*this);
    // MidiRead's own time does nothing: it is not called. Asked by the
    // overload that a call of time(delta) finds, which other operations
    // named time beside it leave alone.
    constexpr bool ownstime = !requires { [](void (MidiRead::*)(uint32_t)) {}(&Derived::time); };
    // A tally keeps the time of its own.
    constexpr bool calltime = !athand && (ownstime || !std::is_same_v<Target, Derived>);
    // In a merge, as its general path does, a delta time of 0 gives none.
    constexpr bool merged = requires { Base::TICKTIMES; };
    const auto givetime = [&](uint32_t delta) {
        if constexpr (calltime) {
            if (!merged || delta != 0) target.time(delta);
        }
    };
    const auto fits = [&reader](uint32_t delta) {
        return athand || reader.Derived::plainfits(delta);
    };
    const int16_t kind = status & 0xF0;
    const int16_t channel = status & 0x0F;
    if (kind != 0xB0) {
        if (flags & MidiRead::RAWNOTE || !fits(delta)) return false;
        givetime(delta);
        if (kind == 0x90 && second != 0) target.noteon(channel, first, second);
        else target.noteoff(channel, first, second);
        return true;
    }
    if (flags & MidiRead::RAWCONTROL) return false;
    const bool generic = flags & MidiRead::GENERICCONTROL;
    // 101 may begin the pitch bend range sequence, which the general path
    // looks for.
    if ((!generic && first == 101) || !fits(delta)) return false;
    givetime(delta);
    if (!generic) {
        // A named controller's operation that Derived leaves to MidiRead
        // passes the event on to control, which is called here at once.
#define QUOREL_FAST_NAMED(name, number, ...)                                 \
    case number:                                                             \
        if constexpr (QUOREL_INHERITED(name, (int16_t, int16_t)))            \
            target.control(channel, first, second);                          \
        else                                                                 \
            target.name(channel, second);                                    \
        return true;
        switch (first) {
            QUOREL_NAMED_CONTROLLERS(QUOREL_FAST_NAMED)
        default: break;
        }
#undef QUOREL_FAST_NAMED
    }
    target.control(channel, first, second);
    return true;
}

#undef QUOREL_INHERITED

inline bool MidiRead::progressknown(int32_t pos) const {
    // One comparison for low <= pos < high.
    return static_cast<uint32_t>(pos) - static_cast<uint32_t>(progresslow_) <
               static_cast<uint32_t>(progresshigh_ - progresslow_) &&
           progressvalue_ == percent_;
}

// Data bytes above 127 take the general path, which warns of them. take's
// first argument tells a note (std::true_type) from a controller change.
template <typename Take>
[[gnu::always_inline]] inline bool MidiRead::takecommonevent(Take&& take) {
    if (limit_ - next_ < 3) return false;
    const bool running = next_[0] < 0x80;
    const int16_t status = running ? status_ : next_[0];
    const uint8_t* const data = running ? next_ : next_ + 1;
    const int16_t kind = status & 0xF0;
    const int16_t first = data[0];
    const int16_t second = data[1];
    const bool plain = (first | second) < 0x80;
    if ((kind == 0x80 || kind == 0x90) && plain && !(flags_ & RAWNOTE)) {
        take(std::true_type{}, status, first, second, data + 2);
        return true;
    }
    if (kind == 0xB0 && plain && !(flags_ & RAWCONTROL)) {
        take(std::false_type{}, status, first, second, data + 2);
        return true;
    }
    return false;
}

// Every event of the general path passes here: its common case is inline,
// as consume's and readvarlen's are; the rest is readotherevent.
inline int32_t MidiRead::readevent(int32_t end) {
    eventpos_ = curpos_;
    if (end != eventlimit_) setlimit(end);
    cut_ = 0;
    // Most events, read here without the cases that the other kinds need.
    const auto take = [this](auto note, int16_t status, int16_t first, int16_t second,
                             const uint8_t* after) {
        takewindow(after);
        status_ = status;
        const int16_t channel = status & 0x0F;
        if constexpr (decltype(note)::value) {
            if ((status & 0xF0) == 0x90 && second != 0) noteon(channel, first, second);
            else noteoff(channel, first, second);
        } else if (flags_ & GENERICCONTROL) {
            control(channel, first, second);
        } else {
            dispatchcontrol(channel, first, second);
        }
    };
    if (takecommonevent(take)) return curpos_ - eventpos_;
    return readotherevent(end);
}

// consume and readbyte sit on every event's path: their common case is
// inline. The window's bytes are what peek handed out (peekown keeps it so
// where a derived reader's peek hands out bytes of its own), so those it
// holds are taken without asking again.
inline const uint8_t* MidiRead::consume(int16_t n) {
    if (n > 0 && bufavail() >= n) {
        const uint8_t* p = next_;
        skip(n);
        return p;
    }
    const uint8_t* p = lookthrough(n);
    if (!p) return consumefailed(n);
    skip(n);
    return p;
}

inline int16_t MidiRead::readbyte() {
    const uint8_t* p = consume(1);
    return p ? p[0] : -1;
}

// Most delta times are one byte the window holds.
inline uint32_t MidiRead::readvarlen() {
    const uint8_t* p = next_;
    if (p < limit_ && p[0] < 0x80) {
        varlenbytes_ = 1;
        const uint8_t value = p[0];
        skip(1);
        return value;
    }
    if (limit_ - p > 1 && p[1] < 0x80) {
        varlenbytes_ = 2;
        const uint32_t value = uint32_t{p[0] & 0x7Fu} << 7 | p[1];
        skip(2);
        return value;
    }
    return readvarlenlong();
}

inline int16_t MidiWrite::encodevarlen(uint32_t v, uint8_t* out) {
    if (v < 0x80) {   // most delta times
        out[0] = static_cast<uint8_t>(v);
        return 1;
    }
    int16_t count = 2;
    while (count < 4 && v >> (7 * count) != 0) ++count;
    // Most significant group first; every byte but the last has bit 7.
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t group = static_cast<uint8_t>(v >> (7 * (count - 1 - i)) & 0x7F);
        out[i] = static_cast<uint8_t>(i + 1 < count ? group | 0x80 : group);
    }
    return count;
}

// Every event passes here: the common case, bytes that fit the buffer,
// is inline.
inline uint8_t* MidiWrite::roomfor(int16_t length) {
    return f_ && length <= WINDOWSIZE - bufpos_ && curpos_ <= INT32_MAX - length ? buf_ + bufpos_
                                                                              : nullptr;
}

inline void MidiWrite::advance(int16_t length) {
    bufpos_ = static_cast<int16_t>(bufpos_ + length);
    if (bufpos_ > buflen_) buflen_ = bufpos_;
    curpos_ += length;
    if (curpos_ > filesize_) filesize_ = curpos_;
}

inline bool MidiWrite::repeatsstatus(bool running, int16_t code, int16_t last,
                                      int16_t firstdata) {
    // A first data byte with its top bit set would be read as a status
    // byte, so running status may not stand before it.
    return running && code == last && code <= 0x9F && firstdata < 0x80;
}

// A release without velocity after a note-on joins its running status.
inline int16_t MidiWrite::releasestatus(int16_t channel, int16_t velocity, int16_t last) {
    const bool afternoteon = last >= 0x90 && last <= 0x9F;
    return static_cast<int16_t>((velocity == 0 && afternoteon ? 0x90 : 0x80) + channel);
}

// Most delta times are one or two bytes.
inline uint8_t* MidiWrite::putdelta(uint32_t delta, uint8_t* p) {
    if (delta < 0x80) {
        *p++ = static_cast<uint8_t>(delta);
    } else if (delta < 0x4000) {
        *p++ = static_cast<uint8_t>(0x80 | delta >> 7);
        *p++ = static_cast<uint8_t>(delta & 0x7F);
    } else {
        p += encodevarlen(delta, p);
    }
    return p;
}

inline bool MidiWrite::statusneeded(int16_t code, int16_t firstdata) {
    QUOREL_ASSERT(code >= 0x80);
    const bool omit = repeatsstatus(runningstatus, code, status_, firstdata);
    status_ = code;
    return !omit;
}

// Most messages: a delta time of one or two bytes, encoded where the
// buffer has room, which it mostly has; the slow path has the rest.
inline void MidiWrite::writemessage(int16_t status, int16_t count, int16_t first,
                                    int16_t second) {
    constexpr int16_t LONGEST = 4 + 1 + 2;
    uint8_t* out = roomfor(LONGEST);
    const uint32_t delta = pendingtime_;
    if (!out || delta >= VARLENLIMIT) return writemessageslow(status, count, first, second);
    pendingtime_ = 0;
    uint8_t* p = putdelta(delta, out);
    if (statusneeded(status, first)) *p++ = static_cast<uint8_t>(status);
    if (count > 0) *p++ = static_cast<uint8_t>(first);
    if (count > 1) *p++ = static_cast<uint8_t>(second);
    advance(static_cast<int16_t>(p - out));
}

inline MidiWrite::PlainRun MidiWrite::beginplain() {
    uint8_t* const at = buf_ + bufpos_;
    // The file stays below 2^31 bytes.
    const bool fits = f_ && pendingtime_ == 0;
    const int64_t room = fits ? std::min<int64_t>(WINDOWSIZE - bufpos_, int64_t{INT32_MAX} - curpos_)
                              : 0;
    return PlainRun{at, at + room, status_, runningstatus};
}

inline bool MidiWrite::moveplain(const int8_t* channels, int16_t& status) {
    const int8_t to = channels[status & 0x0F];
    if (to < 0) return false;
    status = static_cast<int16_t>((status & 0xF0) | to);
    return true;
}

inline bool MidiWrite::plaintime(uint32_t& delta) {
    constexpr uint32_t SHORTDELTA = 0x4000;
    if (pendingtime_ >= SHORTDELTA) return false;
    delta = pendingtime_;
    pendingtime_ = 0;
    return true;
}

inline bool MidiWrite::putplain(PlainRun& run, uint32_t delta, int16_t status, int16_t first,
                                int16_t second) {
    constexpr int16_t LONGEST = 4 + 1 + 2;
    if (run.end - run.at < LONGEST) return false;
    // As noteoff writes a release; one with a velocity keeps its status.
    const bool release = status < 0xA0 && second == 0;
    const int16_t code = release ? releasestatus(status & 0x0F, 0, run.status) : status;
    uint8_t* p = putdelta(delta, run.at);
    // The data bytes of a run are below 128.
    if (!repeatsstatus(run.running, code, run.status, 0)) *p++ = static_cast<uint8_t>(code);
    run.status = code;
    p[0] = static_cast<uint8_t>(first);
    p[1] = static_cast<uint8_t>(second);
    run.at = p + 2;
    return true;
}

// In the merge's turns and a divided track's ticks: inline there.
[[gnu::always_inline]] inline bool MidiWrite::putplaincopy(PlainRun& run, uint32_t& delta,
                                                           const int8_t* channels, int16_t status,
                                                           int16_t first, int16_t second) {
    if (channels != nullptr && !moveplain(channels, status)) return false;
    if (!putplain(run, delta, status, first, second)) return false;
    delta = 0;
    return true;
}

inline void MidiWrite::endplain(const PlainRun& run) {
    const int16_t written = static_cast<int16_t>(run.at - (buf_ + bufpos_));
    if (written == 0) return;
    status_ = run.status;
    advance(written);
}

inline void MidiWrite::endplain(const PlainRun& run, uint32_t delta) {
    endplain(run);
    pendingtime_ += delta;
}

inline void MidiWrite::writedata(int16_t length, const uint8_t* data) {
    uint8_t* out = length > 0 && data ? roomfor(length) : nullptr;
    if (!out) return writedataslow(length, data);
    std::memcpy(out, data, static_cast<size_t>(length));
    advance(length);
}

#endif
