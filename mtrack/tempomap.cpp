// Milliseconds from ticks: the tempo changes of a file, in tick order.
#include <algorithm>

#include "mtrack.h"

namespace {


}  // namespace

int64_t TempoMap::clamped(uint128 ms) {
    return ms > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ms);
}

void TempoMap::clear() {
    changes_.clear();
    prepared_ = true;
    full_ = false;
}

void TempoMap::add(uint64_t tick, uint32_t tempo) {
    if (full_) return;
    if (changes_.size() >= LIMIT) {
        // Rather no time than a wrong one.
        full_ = true;
        changes_.clear();
        changes_.shrink_to_fit();
        return;
    }
    changes_.push_back({tick, tempo, 0});
    prepared_ = false;
}

void TempoMap::prepare() {
    // Tempos of several tracks: of one tick, the later in the file wins.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    // Microseconds times the division, summed exactly up to each change.
    uint128 total = 0;
    uint64_t from = 0;
    uint32_t tempo = DEFAULTTEMPO;
    for (Change& change : changes_) {
        total += uint128{change.tick - from} * tempo;
        change.before = total;
        from = change.tick;
        tempo = change.tempo;
    }
    prepared_ = true;
}

int64_t TempoMap::millisecondsat(uint64_t tick, int16_t division) {
    if (division == 0 || full_) return -1;
    if (division < 0) {
        // The rate 29 stands for 30 drop-frame, 29.97 frames a second.
        const auto [fps, perframe] = framedivision(division);
        if (fps <= 0 || perframe == 0) return -1;
        const uint128 scaled = uint128{tick} * 1000 * (fps == 29 ? 1001 : 1);
        const uint64_t rate = uint64_t(fps == 29 ? 30000 : fps) * perframe;
        return clamped(scaled / rate);
    }
    if (!prepared_) prepare();
    // The last change at or before the tick.
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                        [](uint64_t t, const Change& c) { return t < c.tick; });
    uint128 total = uint128{tick} * DEFAULTTEMPO;
    if (after != changes_.begin()) {
        const Change& last = *(after - 1);
        total = last.before + uint128{tick - last.tick} * last.tempo;
    }
    return clamped(total / (uint64_t{static_cast<uint16_t>(division)} * 1000));
}
