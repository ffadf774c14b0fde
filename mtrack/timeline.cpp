// The timeline of a track: when its notes start, as a bar of one character
// per stretch of the file.
#include <algorithm>
#include <cmath>

#include "mtrack.h"

namespace {

// Levels from the least to the most note starts of a column.
constexpr const char* ASCIILEVELS[] = {".", ":", "-", "=", "+", "*", "#", "%", "@"};
constexpr const char* BLOCKLEVELS[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                       "\u2585", "\u2586", "\u2587", "\u2588"};

}  // namespace

void Timeline::add(uint64_t tick) {
    while ((tick >> shift_) >= BUCKETS) {
        // Twice the width: each bucket of the first half takes two.
        for (int i = 0; i < BUCKETS / 2; ++i) counts_[i] = counts_[2 * i] + counts_[2 * i + 1];
        for (int i = BUCKETS / 2; i < BUCKETS; ++i) counts_[i] = 0;
        ++shift_;
    }
    ++counts_[tick >> shift_];
}

std::array<uint64_t, TIMELINEWIDTH> Timeline::columns(uint64_t length) const {
    std::array<double, TIMELINEWIDTH> spread{};
    // A note at the very end counts in the last column.
    const double span = static_cast<double>(std::max<uint64_t>(length, 1));
    const double columnwidth = span / TIMELINEWIDTH;
    const double width = std::ldexp(1.0, shift_);
    for (int i = 0; i < BUCKETS; ++i) {
        if (counts_[i] == 0) continue;
        const double start = std::min(i * width, span);
        const double end = std::min(start + width, span);
        int first = std::min(static_cast<int>(start / columnwidth), TIMELINEWIDTH - 1);
        if (end <= start) {
            spread[first] += counts_[i];
            continue;
        }
        for (int c = first; c < TIMELINEWIDTH && c * columnwidth < end; ++c) {
            const double overlap = std::min(end, (c + 1) * columnwidth) -
                                   std::max(start, c * columnwidth);
            if (overlap > 0) spread[c] += counts_[i] * overlap / (end - start);
        }
    }
    // Whole notes: a bucket that straddles two columns leaves less than
    // half a note in one of them, which is none.
    std::array<uint64_t, TIMELINEWIDTH> out{};
    for (int c = 0; c < TIMELINEWIDTH; ++c)
        out[c] = static_cast<uint64_t>(std::llround(spread[c]));
    return out;
}

void printtimeline(FILE* out, const Timeline* timeline, uint64_t length, bool blocks) {
    const auto columns = timeline != nullptr ? timeline->columns(length)
                                             : std::array<uint64_t, TIMELINEWIDTH>{};
    const uint64_t fullest = *std::max_element(columns.begin(), columns.end());
    const char* const* levels = blocks ? BLOCKLEVELS : ASCIILEVELS;
    const uint64_t nlevels = blocks ? std::size(BLOCKLEVELS) : std::size(ASCIILEVELS);
    std::fputs("  |", out);
    for (uint64_t count : columns) {
        if (count == 0) {
            std::fputc(' ', out);
            continue;
        }
        // The level rounded up, so that one note among many still shows.
        const uint64_t level = (count * nlevels + fullest - 1) / fullest;
        std::fputs(levels[level - 1], out);
    }
    std::fputs("|\n", out);
}

void TrackList::printgraph(FILE* stream, bool blocks) {
    FILE* out = stream != nullptr ? stream : stdout;
    if (getf() == nullptr || ntracks_ <= 0) return;
    const uint64_t length = lengthticks();
    for (int16_t n = 1; n <= ntracks_; ++n) {
        if (const TrackInfo* info = track(n)) {
            printtrack(n, out, false);
            printtimeline(out, info->timeline_.get(), length, blocks);
        }
        if (n == INT16_MAX) break;
    }
}
