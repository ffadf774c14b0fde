// PartRoute and PartCopy: one pass over a track hands each event to the
// writer of the part it belongs to; a whole track is a route of one writer.
#include "route.h"

void reportcopyerror(const char* message) {
    std::fflush(stderr);   // what came before it, first
    std::printf("// error: %s\n", message);
}

std::string unreadtrack(int16_t source) {
    return "track " + std::to_string(source) + " could not be read";
}

PartRoute::PartRoute(const char* filename, FILE* f) : MidiRead(filename, f, 0) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | STREAMLARGE | RAWINVALID | NOTIME |
             NOPROGRESS;
    for (int16_t c = 0; c < 16; ++c) newchannel_[c] = static_cast<int8_t>(c);
}

void PartRoute::route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel,
                      const ChannelMap& map) {
    nwriters_ = 0;
    auto laneof = [&](MidiWrite* w) -> Lane* {
        if (w == nullptr) return nullptr;
        for (int16_t i = 0; i < nwriters_; ++i)
            if (lanes_[i].writer == w) return &lanes_[i];
        lanes_[nwriters_].writer = w;
        return &lanes_[nwriters_++];
    };
    others_ = laneof(others);
    for (int16_t c = 0; c < 16; ++c) {
        const int16_t to = map[c];
        newchannel_[c] = static_cast<int8_t>(to);
        bychannel_[c] = to == ChannelMap::DROPPED ? nullptr : laneof(bychannel[to]);
    }
    whole_ = false;
    direct_ = nullptr;
    dropped_ = 0;
    for (int16_t c = 0; c < 16; ++c)
        if (bychannel_[c] == nullptr) dropped_ = static_cast<uint16_t>(dropped_ | 1u << c);
}

void PartRoute::route(MidiWrite* all, const ChannelMap& map) {
    std::array<MidiWrite*, 16> bychannel;
    bychannel.fill(all);
    route(all, bychannel, map);
    whole_ = all != nullptr;
    direct_ = map.identity() ? all : nullptr;
    if (direct_) dropped_ = 0;
}

QUOREL_FORWARDING_DEFINITIONS(PartRoute)

MidiWrite* PartRoute::at(Lane* to) {
    if (to == nullptr) return nullptr;
    // A whole track's writer is given every time as it comes.
    Lane& lane = *to;
    if (whole_) return lane.writer;
    // The time of the events between that this writer does not get; none
    // between events of one time.
    const uint64_t gap = now_ - lane.last;
    if (gap != 0) {
        lane.writer->time(gap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gap));
        lane.last = now_;
    }
    return lane.writer;
}

void PartRoute::restart() {
    now_ = 0;
    for (Lane& lane : lanes_) lane.last = 0;
}

void PartRoute::catchup() {
    for (int16_t i = 0; i < nwriters_; ++i) at(&lanes_[i]);
}

void PartRoute::error(const char* message) {
    if (!ok_) return;
    ok_ = false;
    reportcopyerror(message);
}

void PartRoute::warning(const char* message) {
    if (!repeatedwarning(message)) MidiRead::warning(message);
}

void PartCopy::trackstart(int16_t track, uint32_t length, int16_t channel) {
    if (whole()) return PartRoute::trackstart(track, length, channel);
    restart();
}

void PartCopy::trackend(int16_t track) {
    if (whole()) return PartRoute::trackend(track);
    catchup();
}

void PartCopy::time(uint32_t delta) {
    if (whole()) return PartRoute::time(delta);
    now_ += delta;
}

bool copytrack(const TrackList& info, int16_t source, int16_t place, PartCopy& reader) {
    const TrackInfo* record = info.track(source);
    if (record == nullptr) {
        // The scan ended before this track: there is nothing to seek to.
        reader.error(unreadtrack(source).c_str());
        return false;
    }
    reader.seek(record->startpos_);
    return reader.readtrack(place) && reader.ok();
}
