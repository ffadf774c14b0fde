// The channel map of -assign and -drop, and what it makes of the scan.
#include "channelmap.h"

namespace {

// Per channel of the copy, the value of the lowest source channel put on
// it that has one: the scan keeps no times to tell which came first.
void remap(int16_t (&values)[16], const ChannelMap& map) {
    int16_t mapped[16];
    for (int16_t& v : mapped) v = -1;
    for (int16_t c = 0; c < 16; ++c) {
        const int16_t to = map[c];
        if (to != ChannelMap::DROPPED && mapped[to] < 0) mapped[to] = values[c];
    }
    for (int16_t c = 0; c < 16; ++c) values[c] = mapped[c];
}

}  // namespace

bool ChannelMap::identity() const {
    for (int16_t c = 0; c < 16; ++c)
        if ((*this)[c] != c) return false;
    return true;
}

uint16_t ChannelMap::mask(uint16_t used) const {
    uint16_t result = 0;
    for (int16_t c = 0; c < 16; ++c) {
        const int16_t to = (*this)[c];
        if ((used >> c & 1u) && to != DROPPED) result = static_cast<uint16_t>(result | 1u << to);
    }
    return result;
}

void ChannelMap::apply(TrackInfo& record) const {
    uint16_t used = 0;
    for (int16_t c = 0; c < 16; ++c)
        if (record.used_[c]) used = static_cast<uint16_t>(used | 1u << c);
    used = mask(used);
    for (int16_t c = 0; c < 16; ++c) record.used_[c] = used >> c & 1u;
    remap(record.program_, *this);
    remap(record.volume_, *this);
    remap(record.balance_, *this);
    remap(record.chorus_, *this);
    remap(record.reverb_, *this);
    // The track's channel is that of its channel messages in the copy:
    // none left, one, or several.
    if (used == 0) record.channel_ = NOCHANNEL;
    else if ((used & (used - 1)) != 0) record.channel_ = MULTICHANNEL;
    else
        for (int16_t c = 0; c < 16; ++c)
            if (used >> c & 1u) record.channel_ = c;
}

void ChannelMap::apply(const TrackList& info) const {
    const int32_t ntracks = static_cast<uint16_t>(info.getntracks());
    for (int32_t n = 1; n <= ntracks && n <= INT16_MAX; ++n)
        if (TrackInfo* record = info.track(static_cast<int16_t>(n))) apply(*record);
}
