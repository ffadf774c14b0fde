// The new track order: the -order list, then the empty tracks to the end,
// then the sort by channel. The first track never moves.
#include "options.h"
#include "order.h"

namespace {

// Takes the entry at index from out and inserts it at index to.
void move(std::array<int16_t, MAXTRACKS>& order, int from, int to) {
    const int16_t moved = order[from];
    for (; from > to; --from) order[from] = order[from - 1];
    for (; from < to; ++from) order[from] = order[from + 1];
    order[to] = moved;
}

bool mentionedlater(std::span<const int16_t> wanted, size_t k) {
    for (size_t later = k + 1; later < wanted.size(); ++later)
        if (wanted[later] == wanted[k]) return true;
    return false;
}

void applywanted(TrackOrder& result, std::span<const int16_t> wanted) {
    int place = 1;
    for (size_t k = 0; k < wanted.size(); ++k) {
        // Of a number given several times, only its last mention counts.
        if (mentionedlater(wanted, k)) continue;
        if (wanted[k] == 1) {
            // A 1 at the head of the list only confirms where track 1 stays.
            if (k > 0) result.track1notice = true;
            continue;
        }
        for (int l = place; l < result.ntracks; ++l) {
            if (result.order[l] == wanted[k]) {
                move(result.order, l, place++);
                break;
            }
        }
    }
}

// A stable partition: tracks with channel events first. A setup track
// (system-exclusive messages such as a reset) stays among them: players
// handle events of one time in track order, so a reset moved behind the
// program changes of its time would wipe them.
void moveempty(TrackOrder& result, std::span<const int16_t> channels,
               std::span<const uint8_t> setup) {
    auto empty = [&](int index) {
        const int track = result.order[index] - 1;
        return channels[track] == NOCHANNEL &&
               !(static_cast<size_t>(track) < setup.size() && setup[track]);
    };
    for (int i = 1; i < result.ntracks; ++i) {
        int j = i;
        while (j < result.ntracks && empty(j)) ++j;
        if (j == result.ntracks) return;
        move(result.order, j, i);
    }
}

// A stable selection sort of the single-channel tracks; the others stay
// where they are unless pushed on by a track pulled forward.
void sortbychannel(TrackOrder& result, std::span<const int16_t> channels) {
    auto channelat = [&](int index) { return channels[result.order[index] - 1]; };
    for (int i = 1; i < result.ntracks; ++i) {
        if (channelat(i) < 0) continue;
        int best = i;
        for (int j = i + 1; j < result.ntracks; ++j)
            if (channelat(j) >= 0 && channelat(j) < channelat(best)) best = j;
        move(result.order, best, i);
    }
}

}  // namespace

TrackOrder computeorder(std::span<const int16_t> channels, std::span<const int16_t> wanted,
                        bool moveemptytracks, bool bychannel,
                        std::span<const uint8_t> setup) {
    TrackOrder result;
    if (channels.size() >= static_cast<size_t>(MAXTRACKS)) {
        result.toomany = true;
        return result;
    }
    result.ntracks = static_cast<int16_t>(channels.size());
    for (int i = 0; i < result.ntracks; ++i) result.order[i] = static_cast<int16_t>(i + 1);
    if (!wanted.empty()) applywanted(result, wanted);
    if (moveemptytracks) moveempty(result, channels, setup);
    if (bychannel) sortbychannel(result, channels);
    result.unchanged = true;
    for (int i = 0; i < result.ntracks; ++i)
        if (result.order[i] != i + 1) result.unchanged = false;
    return result;
}
