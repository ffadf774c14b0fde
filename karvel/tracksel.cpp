// Which tracks the copy holds and in which order: the split result, the
// tracks left out with -remove or kept with -keep, then the order options.
#include <algorithm>
#include <cerrno>

#include "arrangement.h"
#include "options.h"
#include "order.h"
#include "source.h"

namespace {

// Stands for a track that is not among those that stay: the order
// computation passes over numbers beyond its count without a word.
constexpr int16_t NOTRACK = INT16_MAX;

// Per track of parts, whether it stays. Track 1 always does.
std::vector<uint8_t> staying(size_t ntracks, const Options& options, bool& removenotice) {
    std::vector<uint8_t> stays(ntracks, options.kept.empty());
    auto named = [&](int16_t number) { return number >= 1 && size_t(number) <= ntracks; };
    for (const int16_t number : options.kept)
        if (named(number)) stays[number - 1] = 1;
    for (const int16_t number : options.removed) {
        if (number == 1) removenotice = true;
        else if (named(number)) stays[number - 1] = 0;
    }
    if (ntracks > 0) stays[0] = 1;
    return stays;
}

// "track 23 does not exist: song.mid has 9 tracks" for each number of list
// above the count, once each. True when there was one.
bool missingtracks(std::span<const int16_t> list, size_t ntracks, const Source& source) {
    bool missing = false;
    for (size_t k = 0; k < list.size(); ++k) {
        if (size_t(list[k]) <= ntracks) continue;
        if (std::find(list.begin(), list.begin() + k, list[k]) != list.begin() + k) continue;
        std::fprintf(stderr, "track %d does not exist: %s has %zu track%s\n", list[k],
                     source.name(), ntracks, ntracks == 1 ? "" : "s");
        missing = true;
    }
    return missing;
}

// Why the copy is refused: of nsource tracks, split into nparts, remaining
// stay, more than limit. The message names the count that is too many; a
// source taken as it is keeps the words it has always had.
void reporttoomany(size_t nsource, size_t nparts, size_t remaining, int32_t limit) {
    if (remaining < nparts)
        std::fprintf(stderr, "Too many tracks to sort (%zu, at most %d). Cannot sort\n",
                     remaining, limit);
    else if (nparts > nsource)
        std::fprintf(stderr, "Too many tracks after splitting (%zu, at most %d). Cannot sort\n",
                     nparts, limit);
    else
        std::fprintf(stderr, "Too many tracks. Cannot sort\n");
}

}  // namespace

std::vector<TrackPart> wholetracks(std::span<const int16_t> channels,
                                   std::span<const uint8_t> setup) {
    return splittracks(channels, setup, {});
}

std::vector<TrackPart> splittracks(std::span<const int16_t> channels,
                                   std::span<const uint8_t> setup,
                                   std::span<const uint16_t> uses, const ChannelMap& map) {
    std::vector<TrackPart> parts;
    for (size_t i = 0; i < channels.size(); ++i) {
        const int16_t source = static_cast<int16_t>(i + 1);
        const uint16_t sourceuse = i < uses.size() ? uses[i] : 0;
        const uint16_t used = map.mask(sourceuse);
        const uint8_t sysex = i < setup.size() ? setup[i] : 0;
        // One channel or none: the track stays as it is.
        if ((used & (used - 1)) == 0) {
            parts.push_back({source, WHOLETRACK, channels[i], sysex});
            continue;
        }
        // The system-exclusive messages stay with the other events.
        parts.push_back({source, OTHEREVENTS, NOCHANNEL, sysex});
        for (int16_t c = 0; c < 16; ++c) {
            if (!(used & (1u << c))) continue;
            uint16_t from = 0;
            for (int16_t s = 0; s < 16; ++s)
                if ((sourceuse >> s & 1u) && map[s] == c) from = static_cast<uint16_t>(from | 1u << s);
            parts.push_back({source, c, c, 0, from});
        }
    }
    return parts;
}

Arrangement arrangetracks(std::span<const TrackPart> parts, const Options& options) {
    Arrangement result;
    // Tracks merged into one in their order are read side by side, as many
    // as a reader can reach; tracks to sort or to write as tracks are
    // bounded by the order.
    result.limit = options.flatten && !options.reorders() ? INT16_MAX : MAXTRACKS - 1;
    result.remaining = parts.size();
    if (parts.size() > size_t(INT16_MAX)) {
        result.toomany = true;
        return result;
    }
    const std::vector<uint8_t> stays = staying(parts.size(), options, result.removenotice);

    // The tracks that stay, numbered anew for the order computation.
    std::vector<TrackPart> remaining;
    std::vector<int16_t> channels, newnumber(parts.size() + 1, NOTRACK);
    std::vector<uint8_t> setup;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!stays[i]) continue;
        remaining.push_back(parts[i]);
        channels.push_back(parts[i].channel);
        setup.push_back(parts[i].setup);
        newnumber[i + 1] = static_cast<int16_t>(remaining.size());
    }
    result.remaining = remaining.size();
    if (remaining.size() > size_t(result.limit)) {
        result.toomany = true;
        return result;
    }
    result.unchanged = remaining.size() == parts.size();
    for (const TrackPart& part : parts) result.unchanged &= part.part == WHOLETRACK;
    if (remaining.size() >= size_t(MAXTRACKS)) {
        // Merged as they are: nothing to sort.
        result.tracks = std::move(remaining);
        return result;
    }
    // Numbers of the -order list name tracks of parts; one that names no
    // track that stays is passed over like a number beyond the count.
    std::vector<int16_t> wanted;
    for (const int16_t number : options.wanted)
        wanted.push_back(size_t(number) <= parts.size() ? newnumber[number] : NOTRACK);

    const TrackOrder order =
        computeorder(channels, wanted, options.moveempty, options.channel, setup);
    result.track1notice = order.track1notice;
    result.reordered = !order.unchanged;
    for (int16_t i = 0; i < order.ntracks; ++i) result.tracks.push_back(remaining[order.order[i] - 1]);
    result.unchanged &= order.unchanged;
    return result;
}

bool arrangecopy(const TrackList& info, const Options& options, const Source& source,
                 Arrangement& arrangement) {
    // The tracks of a format 2 file are songs of their own: neither their
    // channels nor their times belong together.
    if (info.getformat() == 2 && (options.split || options.flatten)) {
        std::fprintf(stderr, "cannot %s %s: its tracks are independent patterns (format 2)\n",
                     options.split ? "split" : "flatten", source.name());
        return false;
    }
    // The source's channels, taken before the map makes the records those
    // of the copy: -split's parts tell where they come from.
    const std::vector<uint16_t> uses = options.split ? channeluses(info) : std::vector<uint16_t>();
    if (!options.channels.identity()) options.channels.apply(info);
    const std::vector<int16_t> channels = trackchannels(info);
    const std::vector<uint8_t> setup = setuptracks(info);
    // Splitting only adds tracks: a source of too many, of which none is
    // left out and which is not merged as it is, is refused at once.
    const bool fewer = !options.removed.empty() || !options.kept.empty() ||
                       (options.flatten && !options.reorders());
    if (channels.size() >= size_t(MAXTRACKS) && !fewer) {
        reporttoomany(channels.size(), channels.size(), channels.size(), MAXTRACKS - 1);
        return false;
    }
    std::vector<TrackPart> parts;
    // More tracks than a reader can reach cannot be split either.
    if (options.split && channels.size() <= size_t(INT16_MAX)) {
        parts = splittracks(channels, setup, uses, options.channels);
        if (parts.size() == channels.size())
            std::fprintf(stderr, "No track of %s uses more than one channel: nothing to split.\n",
                         source.name());
    } else {
        parts = wholetracks(channels, setup);
    }
    // A number above the count is a typing error: -keep 23 for 2 3 would
    // keep track 1 alone. -order has always passed over such numbers.
    const bool removedmissing = missingtracks(options.removed, parts.size(), source);
    const bool keptmissing = missingtracks(options.kept, parts.size(), source);
    if (removedmissing || keptmissing) return false;
    missingtracks(options.wanted, parts.size(), source);
    arrangement = arrangetracks(parts, options);
    arrangement.channels = options.channels;
    if (arrangement.toomany) {
        reporttoomany(channels.size(), parts.size(), arrangement.remaining, arrangement.limit);
        return false;
    }
    if (arrangement.removenotice) std::fprintf(stderr, "track 1 cannot be removed!\n");
    if (arrangement.track1notice) std::fprintf(stderr, "track 1 cannot be moved!\n");
    // A copy whose channels change is no safe copy.
    if (arrangement.unchanged && !options.flatten && options.channels.identity())
        std::fprintf(stderr, "Tracks of %s are already sorted. Building a safe copy.\n",
                     source.name());
    else if (arrangement.reordered && info.getformat() == 2)
        std::fprintf(stderr, "Tracks of %s are played one after the other (format 2): the new "
                             "order changes the song.\n", source.name());
    // A format 0 file holds one track: divided, it becomes format 1, whose
    // first track holds the tempo map.
    arrangement.format = info.getformat();
    if (options.flatten) arrangement.format = 0;
    else if (arrangement.format == 0 && parts.size() > channels.size()) arrangement.format = 1;
    return true;
}
