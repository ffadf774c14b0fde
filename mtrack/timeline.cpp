// The timeline of a track: when its notes start, as a bar of one character
// per stretch of the file.
#include <algorithm>
#include <cstring>

#include "mtrack.h"

namespace {

// Levels from the least to the most note starts of a column.
constexpr const char* ASCIILEVELS[] = {".", ":", "-", "=", "+", "*", "#", "%", "@"};
constexpr const char* BLOCKLEVELS[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                       "\u2585", "\u2586", "\u2587", "\u2588"};

// The bar's frame: two blanks and a "|" before the columns.
constexpr int BARINDENT = 3;

// A time as m:ss, or the ticks where no time can be told.
std::string axislabel(int64_t ms, uint64_t ticks) {
    return ms >= 0 ? minutesandseconds(ms) : std::to_string(ticks);
}

}  // namespace

void Timeline::add(uint64_t tick) {
    __extension__ typedef unsigned __int128 uint128;
    // Ticks times 60 can pass 64 bits; a note at the very end counts in
    // the last column, as would one beyond it.
    const uint64_t column =
        length_ == 0 ? 0 : static_cast<uint64_t>(uint128{tick} * TIMELINEWIDTH / length_);
    ++counts_[std::min<uint64_t>(column, TIMELINEWIDTH - 1)];
}

std::string minutesandseconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

void printtimeline(FILE* out, const Timeline* timeline, bool blocks) {
    const Timeline::Columns columns = timeline != nullptr ? timeline->columns() : Timeline::Columns{};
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
    std::fputs("|", out);
}

void TrackList::printgraph(FILE* stream, bool blocks) {
    FILE* out = stream != nullptr ? stream : stdout;
    if (getf() == nullptr || ntracks_ <= 0) return;
    bool printed = false;
    for (int16_t n = 1; n <= ntracks_; ++n) {
        if (track(n) != nullptr) {
            printgraphtrack(out, n, blocks);
            printed = true;
        }
        if (n == INT16_MAX) break;
    }
    if (printed) printaxis(out, lengthticks(), lengthms());
}

void TrackList::printgraphtrack(FILE* out, int16_t n, bool blocks) {
    const TrackInfo* info = track(n);
    printtrack(n, out, false);
    printtimeline(out, info->timeline_.get(), blocks);
    // Its duration and its notes beside the bar.
    const std::string duration = axislabel(info->endms_, info->endticks_);
    std::fprintf(out, " %s, %u note%s\n", duration.c_str(), info->notes_,
                 info->notes_ == 1 ? "" : "s");
}

// The time axis: the start, the middle and the end of the file.
void TrackList::printaxis(FILE* out, uint64_t length, int64_t ms) {
    const std::string start = axislabel(0, 0);
    const std::string middle = axislabel(ms < 0 ? -1 : ms / 2, length / 2);
    const std::string end = axislabel(ms, length);
    char axis[BARINDENT + TIMELINEWIDTH + 1];
    std::memset(axis, ' ', sizeof axis - 1);
    axis[sizeof axis - 1] = 0;
    // A label never reaches past the bar; the middle one only where it
    // leaves a blank on each side.
    auto place = [&](const std::string& label, size_t at) {
        std::memcpy(axis + at, label.data(), std::min(label.size(), sizeof axis - 1 - at));
    };
    const size_t endsize = std::min<size_t>(end.size(), TIMELINEWIDTH);
    const size_t endat = BARINDENT + TIMELINEWIDTH - endsize;
    const size_t middleat = BARINDENT + TIMELINEWIDTH / 2 - middle.size() / 2;
    place(start, BARINDENT);
    if (middleat > BARINDENT + start.size() && middleat + middle.size() < endat) place(middle, middleat);
    place(end, endat);
    std::fprintf(out, "%s\n", axis);
}
