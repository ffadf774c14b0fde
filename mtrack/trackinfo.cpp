// The per-track record and its name.
#include <cstring>
#include <new>

#include "mtrack.h"

TrackInfo::TrackInfo() : channel_(NOCHANNEL), startpos_(0), length_(0) {
    for (int c = 0; c < 16; ++c) {
        program_[c] = volume_[c] = balance_[c] = chorus_[c] = reverb_[c] = -1;
        used_[c] = 0;
    }
}

TrackInfo::~TrackInfo() { setname(nullptr, 0); }

const char* TrackInfo::name() const { return name_ ? name_.get() : ""; }

void TrackInfo::setname(const char* text, int16_t length) {
    name_.reset();
    if (text == nullptr) return;
    size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    if (size > INT16_MAX) size = INT16_MAX;
    if (size < 1 || text[0] == 0) return;
    name_.reset(new (std::nothrow) char[size + 1]);
    QUOREL_ASSERT(name_ != nullptr);
    // Cut at the first zero byte; the rest stays zero.
    std::memset(name_.get(), 0, size + 1);
    for (size_t i = 0; i < size && text[i] != 0; ++i) name_[i] = text[i];
}
