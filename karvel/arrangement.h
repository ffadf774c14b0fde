// The tracks of the copy: the parts -split makes, -remove, -keep and the
// order options applied to them.
#ifndef KARVEL_ARRANGEMENT_H
#define KARVEL_ARRANGEMENT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "channelmap.h"
#include "mtrack.h"
#include "options.h"
#include "source.h"

// What an output track holds of its source track.
constexpr int16_t WHOLETRACK = -2;    // every event
constexpr int16_t OTHEREVENTS = -1;   // every event but the channel messages
                                      // 0..15: the messages of that channel

struct TrackPart {
    int16_t source;    // source track number, from 1
    int16_t part;      // WHOLETRACK, OTHEREVENTS or a channel
    int16_t channel;   // what the order sees: 0..15, NOCHANNEL or MULTICHANNEL
    uint8_t setup;     // holds system-exclusive messages (setuptracks)
    // Of the messages of one channel: the source channels they come from
    // (bit c for channel c), more than one where -assign joins channels.
    uint16_t sources = 0;
};

// The tracks of the split result. A track whose channel messages use more
// than one channel of the copy (bit c of uses[i] for source channel c of
// track i + 1, put on their channels by map) becomes its other events, then
// one track per channel of the copy in channel order; every other track
// stays whole, with the scan's channel (channels[i]). setup[i] tells
// whether track i + 1 holds system-exclusive messages.
std::vector<TrackPart> splittracks(std::span<const int16_t> channels,
                                   std::span<const uint8_t> setup,
                                   std::span<const uint16_t> uses, const ChannelMap& map = {});
// The source's tracks, each whole.
std::vector<TrackPart> wholetracks(std::span<const int16_t> channels,
                                   std::span<const uint8_t> setup);

// The output tracks, in their order: -remove and -keep, then the order
// options, applied to parts. Track numbers of the options count in parts.
// A pure function: it prints nothing.
struct Arrangement {
    std::vector<TrackPart> tracks;
    // More tracks than limit stay after -remove and -keep (remaining of
    // them), or parts holds more than a reader can reach.
    bool toomany = false;
    size_t remaining = 0;
    int32_t limit = MAXTRACKS - 1;
    bool track1notice = false;   // -order: a 1 not at the head of the list
    bool removenotice = false;   // -remove 1
    bool reordered = false;      // the order options moved a track
    bool unchanged = false;      // the tracks are the source's, in its order
    int16_t format = 0;          // of the copy (set by arrangecopy)
    ChannelMap channels;         // where the channel messages go (-assign, -drop)
};
Arrangement arrangetracks(std::span<const TrackPart> parts, const Options& options);


// The scan that a copy is arranged from: its order, its parts and their
// names need the tracks' channels, programs and names, not their counts.
constexpr uint16_t COPYSCAN = TrackList::CHANNELSONLY;

// The copy's tracks and format for the options, with the notices on
// standard error. False, after a message, when no copy is to be made.
// -assign and -drop act before every other step: the records of the scan
// become those of the copy's channels (ChannelMap::apply), so that the
// order, the split and the names of its tracks see them; so it is called
// once per scan.
bool arrangecopy(const TrackList& info, const Options& options, const Source& source,
                 Arrangement& arrangement);

#endif
