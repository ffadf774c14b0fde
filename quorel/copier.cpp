// MidiCopy: replays every event it reads into a caller's writer, moving or
// dropping the channel events of single source channels on the way.
#include "forwarding.h"

namespace {

constexpr int16_t SKIPPED = -1;   // channel map entry: events are not copied

}  // namespace

MidiCopy::MidiCopy(const char* filename, FILE* f) : MidiRead(filename, f, 0), dest_(nullptr) {
    // Large bodies go from the source to the writer in pieces, and data
    // bytes above 127 as they stand.
    flags_ = STREAMLARGE | RAWINVALID;
    for (int16_t channel = 0; channel < 16; ++channel) channelmap_[channel] = channel;
}

MidiCopy::~MidiCopy() = default;

void MidiCopy::setdest(MidiWrite* dest) {
    QUOREL_ASSERT(dest != NULL && dest->getf() != NULL);
    dest_ = dest;
}

void MidiCopy::mapchannel(int16_t channel, int16_t newchannel) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    QUOREL_ASSERT(newchannel >= 0 && newchannel < 16);
    channelmap_[channel] = newchannel;
}

void MidiCopy::skipchannel(int16_t channel) {
    QUOREL_ASSERT(channel >= 0 && channel < 16);
    channelmap_[channel] = SKIPPED;
}

// Every event operation hands its event to the writer operation of the same
// name (forwarding.h). time is forwarded also before events that are then
// skipped: the delta time stays pending in the writer, so later events keep
// their times. The header's track count is written as 0; the writer fills
// in the number of tracks it was given when it closes.
QUOREL_FORWARDING_DEFINITIONS(MidiCopy)

MidiWrite* MidiCopy::target() const { return dest_; }

// The writer and the channel on which an event of this source channel is
// written, or no writer when the event is not to be written at all. The
// parser only delivers channels 0..15; anything else is never written.
MidiWrite* MidiCopy::target(int16_t& channel) const {
    if (!dest_ || channel < 0 || channel >= 16) return nullptr;
    const int16_t mapped = channelmap_[channel];
    if (mapped == SKIPPED) return nullptr;
    channel = mapped;
    return dest_;
}

// A prefix names a channel, so it follows the map; values of 16 and more
// name no channel of the map and are copied as they stand.
MidiWrite* MidiCopy::prefixtarget(int16_t& channel) const {
    channel = static_cast<int16_t>(channel & 0xFF);
    return channel >= 16 ? dest_ : target(channel);
}

MidiWrite* MidiCopy::metatarget(int16_t, int32_t, const uint8_t*&) const { return dest_; }
