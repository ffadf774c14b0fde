// The per-track record and its name.
#include <cstring>
#include <new>

#include "mtrack.h"

TrackInfo::TrackInfo() : channel_(NOCHANNEL), startpos_(0), length_(0) {
    for (int c = 0; c < 16; ++c) {
        // Tally::keepfirst stores a value only while the slot is negative, so starting at 0 would
        // lose every first value.
        program_[c] = volume_[c] = balance_[c] = chorus_[c] = reverb_[c] = -1;
        used_[c] = 0;
    }
}

TrackInfo::~TrackInfo() { setname(nullptr, 0); }

const char* TrackInfo::name() const { return name_ ? name_.get() : ""; }

bool TrackInfo::setname(const char* text, int16_t length) {
    // The old name is freed before text is read, so text must not point into this record's own
    // name().
    name_.reset();
    if (text == nullptr) return true;
    size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // Only the strlen path can exceed this.
    if (size > INT16_MAX) size = INT16_MAX;
    // Cut at the first zero byte: only the text itself is held.
    if (const void* zero = std::memchr(text, 0, size))
        size = static_cast<size_t>(static_cast<const char*>(zero) - text);
    // An empty name stays a null pointer, which name() turns into "".
    if (size < 1) return true;
    name_.reset(new (std::nothrow) char[size + 1]);
    if (name_ == nullptr) return false;
    std::memcpy(name_.get(), text, size);
    name_[size] = 0;
    return true;
}
