// PartRoute and PartCopy: one pass over a track hands each event to the
// writer of the part it belongs to.
#include "karvel.h"

PartRoute::PartRoute(const char* filename, FILE* f) : MidiRead(filename, f, 0) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX | STREAMLARGE | RAWINVALID | NOTIME |
             NOPROGRESS;
    bychannel_.fill(NOWRITER);
}

void PartRoute::route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel) {
    nwriters_ = 0;
    auto indexof = [&](MidiWrite* w) -> int8_t {
        if (w == nullptr) return NOWRITER;
        for (int16_t i = 0; i < nwriters_; ++i)
            if (writers_[i] == w) return static_cast<int8_t>(i);
        writers_[nwriters_] = w;
        return static_cast<int8_t>(nwriters_++);
    };
    others_ = indexof(others);
    for (int16_t c = 0; c < 16; ++c) bychannel_[c] = indexof(bychannel[c]);
}

void PartRoute::route(MidiWrite* all) {
    std::array<MidiWrite*, 16> bychannel;
    bychannel.fill(all);
    route(all, bychannel);
}

QUOREL_FORWARDING_DEFINITIONS(PartRoute)

MidiWrite* PartRoute::at(int8_t i) {
    if (i == NOWRITER) return nullptr;
    // The time of the events between that this writer does not get.
    const uint64_t gap = now_ - last_[i];
    writers_[i]->time(gap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gap));
    last_[i] = now_;
    return writers_[i];
}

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

int32_t PartCopy::readevent(int32_t end) {
    const int32_t length = MidiRead::readevent(end);
    if (length <= 0) return length;
    // What time and the forwarding operations do, without the calls.
    takeplainevents(end, [this](uint32_t delta, int16_t status, int16_t first, int16_t second) {
        now_ += delta;
        if (MidiWrite* w = plaintarget(status)) writeplain(*w, status, first, second);
        return true;
    });
    return length;
}
