// -assign and -drop: where the channel messages of each source channel go.
#ifndef KARVEL_CHANNELMAP_H
#define KARVEL_CHANNELMAP_H

#include <array>
#include <cstdint>

#include "mtrack.h"

// The channels of the copy, by source channel (0 to 15). A dropped channel
// goes nowhere, whatever it is assigned to: drops come before assignments,
// so that -drop 10 -assign 3=10 leaves only the former channel 3 on 10.
// Every assignment maps a source channel, so that -assign 1=2 2=1 swaps.
class ChannelMap {
public:
    static constexpr int16_t DROPPED = -1;

    ChannelMap() {
        for (int16_t c = 0; c < 16; ++c) assigned_[c] = static_cast<int8_t>(c);
    }

    // Both 0 to 15. Of a channel assigned twice, the last assignment counts.
    void assign(int16_t from, int16_t to) { assigned_[from] = static_cast<int8_t>(to); }
    void drop(int16_t channel) { dropped_ = static_cast<uint16_t>(dropped_ | 1u << channel); }

    // The channel of the copy for a source channel 0 to 15, or DROPPED.
    int16_t operator[](int16_t channel) const {
        return (dropped_ >> channel & 1u) ? DROPPED : assigned_[channel];
    }
    // Every channel stays where it is: the copy is the plain one.
    bool identity() const;
    // The channels of the copy (bit c for channel c) that the source
    // channels of used become.
    uint16_t mask(uint16_t used) const;
    // The scan's record of a track as the copy's events would fill it: its
    // channels, their first values, and its channel for the order.
    void apply(TrackInfo& record) const;
    // Every record of the scan.
    void apply(const TrackList& info) const;

private:
    std::array<int8_t, 16> assigned_{};
    uint16_t dropped_ = 0;
};

#endif
