// The scan: one pass over the file fills one record per track.
#include <algorithm>
#include <new>

#include "mtrack.h"

namespace {

constexpr int16_t TRACKNAME = 3;

// Keeps the first value seen on a channel.
void keepfirst(int16_t (&values)[16], int16_t channel, int16_t value) {
    if (values[channel] < 0) values[channel] = value;
}

}  // namespace

TrackList::TrackList(const char* filename)
    : MidiRead(filename, nullptr, 0), tempo_(0), numerator_(0), denominator_(0) {
    if (getf() == nullptr) return;
    // A scan that ends early keeps the records it made.
    run();
    if (numerator_ == 0 || denominator_ == 0) numerator_ = denominator_ = 4;
    if (tempo_ == 0) tempo_ = 500000;
}

TrackList::~TrackList() = default;

TrackInfo* TrackList::track(int16_t n) const {
    if (n < 1 || n > ntracks_ || n > tablesize_) return nullptr;
    return tracks_[n - 1].get();
}

TrackInfo* TrackList::current() const { return track(track_); }

TrackInfo* TrackList::usedchannel(int16_t channel) const {
    if (channel < 0 || channel > 15) return nullptr;
    TrackInfo* info = current();
    if (info != nullptr) info->used_[channel] = 1;
    return info;
}

void TrackList::header(int16_t, int16_t ntracks, int16_t) {
    headerread_ = true;
    // A count read as negative is left to run, which reads no track then.
    if (ntracks <= 0) return;
    tracks_.reset(new (std::nothrow) std::unique_ptr<TrackInfo>[ntracks]);
    if (!tracks_) {
        error("out of memory");
        ntracks_ = 0;
        return;
    }
    tablesize_ = ntracks;
}

void TrackList::trackstart(int16_t, uint32_t length, int16_t channel) {
    // The events begin behind "MTrk" and the chunk length.
    chunkend_ = positionafter(positionafter(geteventpos(), 8), length);
    if (track_ < 1 || track_ > tablesize_) return;
    std::unique_ptr<TrackInfo>& entry = tracks_[track_ - 1];
    entry.reset(new (std::nothrow) TrackInfo);
    if (!entry) {
        error("out of memory");
        return;
    }
    entry->startpos_ = geteventpos();
    entry->length_ = static_cast<int32_t>(length);
    entry->channel_ = channel;
    if (channel >= 0 && channel <= 15) entry->used_[channel] = 1;
}

void TrackList::trackend(int16_t) {}
void TrackList::endoftrack() {}
void TrackList::keysig(int16_t, int16_t) {}
void TrackList::finished() {}

void TrackList::text(int16_t type, int32_t length, const char*, const uint8_t* data) {
    if (type != TRACKNAME || length < 1) return;
    TrackInfo* info = current();
    if (info == nullptr || info->name()[0] != 0) return;
    // A name never reaches past its chunk, whatever its count claims. The
    // data follows the status, the type and the count.
    const int64_t datapos = int64_t{geteventpos()} + 2 + varlenbytes_;
    const int64_t inside = std::min<int64_t>(length, chunkend_ - datapos);
    if (inside < 1) return;
    // The event's data is not terminated: never pass a negative length.
    const int16_t kept = static_cast<int16_t>(std::min<int64_t>(inside, INT16_MAX));
    // The name stays empty, and the scan goes on.
    if (!info->setname(reinterpret_cast<const char*>(data), kept)) error("out of memory");
}

void TrackList::timesig(int16_t numerator, int16_t denominator, int16_t, int16_t) {
    numerator_ = numerator;
    denominator_ = denominator;
}

void TrackList::tempo(uint32_t msperbeat) { tempo_ = static_cast<int32_t>(msperbeat); }

void TrackList::program(int16_t channel, int16_t program) {
    if (TrackInfo* info = usedchannel(channel)) keepfirst(info->program_, channel, program);
}

void TrackList::control(int16_t channel, int16_t, int16_t) { usedchannel(channel); }

void TrackList::volume(int16_t channel, int16_t value) {
    if (TrackInfo* info = usedchannel(channel)) keepfirst(info->volume_, channel, value);
}

void TrackList::balance(int16_t channel, int16_t value) {
    if (TrackInfo* info = usedchannel(channel)) keepfirst(info->balance_, channel, value);
}

void TrackList::reverb(int16_t channel, int16_t value) {
    if (TrackInfo* info = usedchannel(channel)) keepfirst(info->reverb_, channel, value);
}

void TrackList::chorus(int16_t channel, int16_t value) {
    if (TrackInfo* info = usedchannel(channel)) keepfirst(info->chorus_, channel, value);
}

void TrackList::noteon(int16_t channel, int16_t, int16_t) { usedchannel(channel); }
void TrackList::noteoff(int16_t channel, int16_t, int16_t) { usedchannel(channel); }

void TrackList::error(const char* message) {
    errorseen_ = true;
    std::printf("error: %s\n", message);
}
