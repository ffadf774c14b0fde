// PartRoute and PartCopy: one pass over a track hands each event to the
// writer of the part it belongs to.
#include "karvel.h"

PartRoute::PartRoute(const char* filename, FILE* f) : MidiRead(filename, f, 0) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | STREAMLARGE | RAWINVALID | NOTIME |
             NOPROGRESS;
    bychannel_.fill(NOWRITER);
}

void PartRoute::route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel,
                      const ChannelMap& map) {
    nwriters_ = 0;
    auto indexof = [&](MidiWrite* w) -> int8_t {
        if (w == nullptr) return NOWRITER;
        for (int16_t i = 0; i < nwriters_; ++i)
            if (writers_[i] == w) return static_cast<int8_t>(i);
        writers_[nwriters_] = w;
        return static_cast<int8_t>(nwriters_++);
    };
    others_ = indexof(others);
    for (int16_t c = 0; c < 16; ++c) {
        const int16_t to = map[c];
        newchannel_[c] = static_cast<int8_t>(to);
        bychannel_[c] = to == ChannelMap::DROPPED ? NOWRITER : indexof(bychannel[to]);
    }
}

void PartRoute::route(MidiWrite* all, const ChannelMap& map) {
    std::array<MidiWrite*, 16> bychannel;
    bychannel.fill(all);
    route(all, bychannel, map);
}

QUOREL_FORWARDING_DEFINITIONS(PartRoute)

void PartRoute::restart() {
    now_ = 0;
    last_.fill(0);
}

void PartRoute::catchup() {
    for (int16_t i = 0; i < nwriters_; ++i) at(static_cast<int8_t>(i));
}

// The first damage ends the copy; what follows would only repeat the news.
void PartRoute::error(const char* message) {
    if (!ok_) return;
    ok_ = false;
    std::fflush(stderr);   // what came before it, first
    std::printf("// error: %s\n", message);
}

void PartRoute::warning(const char* message) {
    if (!repeatedwarning(message)) MidiRead::warning(message);
}

void PartCopy::trackstart(int16_t, uint32_t, int16_t) { restart(); }

void PartCopy::trackend(int16_t) { catchup(); }

void PartCopy::time(uint32_t delta) { now_ += delta; }

void PartCopy::meta(int16_t type, int32_t length, const uint8_t* data) {
    // A value of 16 or more names no channel of the map: it stays as it is.
    if (type == smfbytes::CHANNELPREFIX && length == 1 && data != nullptr && data[0] < 16) {
        const int8_t to = newchannel_[data[0]];
        if (to == ChannelMap::DROPPED) return;
        const uint8_t prefix = static_cast<uint8_t>(to);
        PartRoute::meta(type, length, &prefix);
        return;
    }
    PartRoute::meta(type, length, data);
}

int32_t PartCopy::readevent(int32_t end) {
    const int32_t length = MidiRead::readevent(end);
    if (length <= 0) return length;
    if (MidiWrite* w = single()) {
        // One writer: each event's time goes straight to it, that of an
        // event left out too, pending there for the next one kept; no
        // writer of the route stands behind.
        catchup();
        takeplainevents(end, [this, w](uint32_t delta, int16_t status, int16_t first,
                                       int16_t second) {
            now_ += delta;
            w->time(delta);
            const int8_t channel = newchannel_[status & 0x0F];
            if (channel != ChannelMap::DROPPED)
                writeplain(*w, static_cast<int16_t>((status & 0xF0) | channel), first, second);
            return true;
        });
        caughtup();
        return length;
    }
    // What time and the forwarding operations do, without the calls.
    takeplainevents(end, [this](uint32_t delta, int16_t status, int16_t first, int16_t second) {
        now_ += delta;
        if (MidiWrite* w = plaintarget(status)) writeplain(*w, status, first, second);
        return true;
    });
    return length;
}
