// The one forwarding reader of the tool: each event of a track to the
// writer of its part.
#ifndef KARVEL_ROUTE_H
#define KARVEL_ROUTE_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "channelmap.h"
#include "forwarding.h"
#include "mtrack.h"
#include "smfbytes.h"

// A warning of the source that the scan gave already, once per track, and
// that each later pass over the track would repeat.
inline bool repeatedwarning(const char* message) {
    return std::strcmp(message, smfbytes::EVENTSAFTEREND) == 0;
}

// "// error: <message>" on standard output, after what standard error
// holds: how a copy reports that its source could not be read.
void reportcopyerror(const char* message);
// The message for a track that the scan ended before: there is nothing to
// copy it from.
std::string unreadtrack(int16_t source);

// The forwarding operations of a reader that hands each event of a track
// to the writer of its part (quorel's forwarding.h): channel messages by
// their channel, every other event to one writer; none for events not
// copied, the end-of-track event among them (each writer ends its track
// itself). Before each event its writer is given the time since its own
// last one, so that it keeps the times of the events it receives; a route
// of one writer for every event is given each delta time as it comes.
class PartRoute : public MidiRead {
public:
    PartRoute(const char* filename, FILE* f);

    // The writers for the next track: others for the events other than
    // channel messages, bychannel[c] for channel c of the copy, which the
    // channel messages of the source channels that map puts on c go to,
    // on their new channel.
    void route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel,
               const ChannelMap& map = {});
    // Every event to one writer: a whole track, its channels as map has
    // them.
    void route(MidiWrite* all, const ChannelMap& map = {});
    // False once the source could not be read; the first message was
    // reported (reportcopyerror).
    bool ok() const { return ok_; }

    QUOREL_FORWARDING_DECLARATIONS
    // The first damage ends the copy; what follows would only repeat it.
    void error(const char* message) override;
    // The scan has told of the events after an end of track once.
    void warning(const char* message) override;

protected:
    // A distinct writer of the route: where it stands, and its part of a
    // run of plain events while that is written. Together, so that an
    // event of a run finds its writer's state at one place.
    struct Lane {
        MidiWrite* writer = nullptr;
        uint64_t last = 0;
        MidiWrite::PlainRun run{};
        bool begun = false;
    };
    // The route as it stands, for a reader that switches among the routes
    // of several parts to the same writers: taken again (reroute) at once.
    struct Routing {
        std::array<Lane*, 16> bychannel;
        std::array<int8_t, 16> newchannel;
        Lane* others;
        bool whole;
        uint16_t dropped;
        MidiWrite* direct;
    };
    Routing routing() const {
        return {bychannel_, newchannel_, others_, whole_, dropped_, direct_};
    }
    void reroute(const Routing& r) {
        bychannel_ = r.bychannel;
        newchannel_ = r.newchannel;
        others_ = r.others;
        whole_ = r.whole;
        dropped_ = r.dropped;
        direct_ = r.direct;
    }
    // Whether the messages of some channel go to no writer, and whether
    // those of status's channel do.
    bool dropssome() const { return dropped_ != 0; }
    bool drops(int16_t status) const { return dropped_ >> (status & 0x0F) & 1; }

    // A new track: every writer stands at its start.
    void restart();
    // Gives every writer of the route the time up to now_.
    void catchup();
    // The route is one writer for every event: times and framing go to it
    // as they come.
    bool whole() const { return whole_; }
    // A whole track's one writer, whatever the map does, and the map's
    // channels where it moves or drops any (none where it does not).
    MidiWrite* wholewriter() const { return whole_ ? lanes_[0].writer : nullptr; }
    const int8_t* movedchannels() const { return direct_ ? nullptr : newchannel_.data(); }
    // Where the route has parts: itself, which writes a run of plain
    // events to the parts' writers (beginplain, putplain, endplain).
    PartRoute* parts() { return whole_ ? nullptr : this; }

public:
    // A run of plain events, each to the writer of its channel's part with
    // the time since that writer's last event: a run of each writer, begun
    // at its first event, so that a run that reaches few writers costs
    // little.
    void beginplain() {
        for (int16_t i = 0; i < nwriters_; ++i) lanes_[i].begun = false;
    }
    // False, taking nothing, for an event of a dropped channel, after a
    // time the writer's run does not take, or without room.
    bool putplain(uint32_t delta, int16_t status, int16_t first, int16_t second) {
        const int16_t channel = status & 0x0F;
        Lane* const to = bychannel_[channel];
        if (to == nullptr) return false;
        Lane& lane = *to;
        const uint64_t at = now_ + delta;
        const uint64_t gap = at - lane.last;
        if (gap >= PLAINGAP) return false;
        if (!lane.begun) {
            lane.run = lane.writer->beginplain();
            lane.begun = true;
        }
        const int16_t code = static_cast<int16_t>((status & 0xF0) | newchannel_[channel]);
        if (!MidiWrite::putplain(lane.run, static_cast<uint32_t>(gap), code, first, second))
            return false;
        now_ = at;
        lane.last = at;
        return true;
    }
    void endplain() {
        for (int16_t i = 0; i < nwriters_; ++i)
            if (lanes_[i].begun) lanes_[i].writer->endplain(lanes_[i].run);
    }

protected:

    uint64_t now_ = 0;   // ticks from the start of the track
    bool ok_ = true;
    // The channel of the copy for a source channel, or ChannelMap::DROPPED.
    std::array<int8_t, 16> newchannel_{};

private:
    // The lane's writer, given its time; none without a lane.
    MidiWrite* at(Lane* lane);
    // A whole track whose channels stay as they are: its one writer, first.
    MidiWrite* target() { return direct_ ? direct_ : at(others_); }
    // A channel message goes on its channel of the copy; a dropped
    // channel has no writer.
    MidiWrite* target(int16_t& channel) {
        if (direct_) return direct_;
        if (channel < 0 || channel >= 16) return nullptr;
        Lane* const lane = bychannel_[channel];
        channel = newchannel_[channel];
        return at(lane);
    }
    // A channel prefix belongs to the meta events around it.
    MidiWrite* prefixtarget(int16_t&) { return target(); }
    // A channel prefix names a channel: it follows the channel map, and
    // goes with its channel where that is dropped.
    MidiWrite* metatarget(int16_t type, int32_t length, const uint8_t*& data) {
        if (type == smfbytes::ENDOFTRACK) return nullptr;
        if (direct_) return direct_;
        // A value of 16 or more names no channel of the map: it stays.
        if (type == smfbytes::CHANNELPREFIX && length == 1 && data != nullptr && data[0] < 16) {
            const int8_t to = newchannel_[data[0]];
            if (to == ChannelMap::DROPPED) return nullptr;
            prefix_ = static_cast<uint8_t>(to);
            data = &prefix_;
        }
        return at(others_);
    }

    std::array<Lane, 17> lanes_{};   // nwriters_ of them in use
    // A writer's run takes delta times below this (MidiWrite::putplain).
    static constexpr uint64_t PLAINGAP = 0x4000;
    int16_t nwriters_ = 0;
    bool whole_ = false;
    uint16_t dropped_ = 0;   // the channels whose messages go to no writer, a bit each
    // The one writer of a whole track that the map leaves as it is.
    MidiWrite* direct_ = nullptr;
    // The lane of the other events and of each channel; none where they
    // go to no writer.
    Lane* others_ = nullptr;
    std::array<Lane*, 16> bychannel_{};
    // The channel prefix as the map has it, while it is written.
    uint8_t prefix_ = 0;
};

// PartRoute over a whole track read with readtrack: a whole track is
// framed as the source's; for parts the caller frames the writers' tracks,
// and each writer's end-of-track event stands where the source's stood.
class PartCopy final : public MidiFastRead<PartCopy, PartRoute> {
public:
    using MidiFastRead::MidiFastRead;
    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void time(uint32_t delta) override;
    // A whole track's plain events go to its writer, each on its channel
    // of the copy; those of a dropped channel go the general way.
    MidiWrite* plainwriter() const { return wholewriter(); }
    const int8_t* plainchannels() const { return movedchannels(); }
    // A track's parts: each plain event to the writer of its channel's.
    PartRoute* plainparts() { return parts(); }
};

// Copies source track source of info through reader as track place of the
// copy, to the writers of the reader's route. False when it could not be
// copied (reported through reader.error).
bool copytrack(const TrackList& info, int16_t source, int16_t place, PartCopy& reader);

#endif
