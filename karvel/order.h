// The new order of the tracks, and what the scan tells of each track for it.
#ifndef KARVEL_ORDER_H
#define KARVEL_ORDER_H

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "mtrack.h"
#include "options.h"

// A new track order: entry i is the source track number of output track
// i + 1.
struct TrackOrder {
    std::array<int16_t, MAXTRACKS> order{};
    int16_t ntracks = 0;
    bool toomany = false;      // MAXTRACKS tracks or more: not sorted
    bool track1notice = false; // a 1 not at the head of the -order list
    bool unchanged = false;    // every track stays at its place
};

// channels[i] is the channel of source track i + 1 (NOCHANNEL for a track
// that has none or no record); setup[i], where given, is set for a track
// that holds a system-exclusive message, which moveempty leaves in place.
// A pure function: it prints nothing.
TrackOrder computeorder(std::span<const int16_t> channels, std::span<const int16_t> wanted,
                        bool moveempty, bool bychannel, std::span<const uint8_t> setup = {});

// The channel of every track of the scan, NOCHANNEL where no record exists.
std::vector<int16_t> trackchannels(const TrackList& info);
// Per track of the scan, 1 where it holds a system-exclusive message.
std::vector<uint8_t> setuptracks(const TrackList& info);
// Per track of the scan, bit c set where it uses channel c (0 where no
// record exists).
std::vector<uint16_t> channeluses(const TrackList& info);

#endif
