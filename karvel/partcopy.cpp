// PartCopy: one pass over a track hands each event to the writer of the
// part it belongs to.
#include "karvel.h"

namespace {

constexpr int16_t ENDOFTRACK = 0x2F;

}  // namespace

PartCopy::PartCopy(const char* filename, FILE* f) : MidiRead(filename, f, 0) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX;
    bychannel_.fill(NOWRITER);
}

void PartCopy::route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel) {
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

void PartCopy::route(MidiWrite* all) {
    std::array<MidiWrite*, 16> bychannel;
    bychannel.fill(all);
    route(all, bychannel);
}

MidiWrite* PartCopy::target(int16_t channel) {
    const int8_t i = channel < 0 ? others_ : channel < 16 ? bychannel_[channel] : NOWRITER;
    if (i == NOWRITER) return nullptr;
    // The time of the events between that this writer does not get.
    const uint64_t gap = now_ - last_[i];
    writers_[i]->time(gap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gap));
    last_[i] = now_;
    return writers_[i];
}

void PartCopy::trackstart(int16_t, uint32_t, int16_t) {
    now_ = 0;
    last_.fill(0);
}

// Each writer's end-of-track event stands where the source's stood.
void PartCopy::trackend(int16_t) {
    for (int16_t i = 0; i < nwriters_; ++i) {
        const uint64_t gap = now_ - last_[i];
        writers_[i]->time(gap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gap));
        last_[i] = now_;
    }
}

void PartCopy::time(uint32_t delta) { now_ += delta; }

void PartCopy::meta(int16_t type, int32_t length, const uint8_t* data) {
    if (type == ENDOFTRACK) return;
    if (MidiWrite* w = target(-1)) w->meta(type, length, data);
}

void PartCopy::program(int16_t channel, int16_t program) {
    if (MidiWrite* w = target(channel)) w->program(channel, program);
}
void PartCopy::control(int16_t channel, int16_t controller, int16_t value) {
    if (MidiWrite* w = target(channel)) w->control(channel, controller, value);
}
void PartCopy::noteon(int16_t channel, int16_t note, int16_t velocity) {
    if (MidiWrite* w = target(channel)) w->noteon(channel, note, velocity);
}
void PartCopy::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    if (MidiWrite* w = target(channel)) w->noteoff(channel, note, velocity);
}
void PartCopy::pitchbend(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->pitchbend(channel, value);
}
void PartCopy::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
    if (MidiWrite* w = target(channel)) w->polyaftertouch(channel, note, pressure);
}
void PartCopy::aftertouch(int16_t channel, int16_t pressure) {
    if (MidiWrite* w = target(channel)) w->aftertouch(channel, pressure);
}
void PartCopy::songposition(int16_t position) {
    if (MidiWrite* w = target(-1)) w->songposition(position);
}
void PartCopy::songselect(int16_t song) {
    if (MidiWrite* w = target(-1)) w->songselect(song);
}
void PartCopy::tunerequest() {
    if (MidiWrite* w = target(-1)) w->tunerequest();
}
void PartCopy::clock() {
    if (MidiWrite* w = target(-1)) w->clock();
}
void PartCopy::songstart() {
    if (MidiWrite* w = target(-1)) w->songstart();
}
void PartCopy::songcontinue() {
    if (MidiWrite* w = target(-1)) w->songcontinue();
}
void PartCopy::songstop() {
    if (MidiWrite* w = target(-1)) w->songstop();
}
void PartCopy::activesense() {
    if (MidiWrite* w = target(-1)) w->activesense();
}
void PartCopy::sysex(int32_t length, const uint8_t* data) {
    MidiWrite* w = target(-1);
    if (!w) return;
    // The writer drops a leading F0 of the data as a duplicate of the status.
    if (length > 0 && data && data[0] == 0xF0)
        w->event(0xF0, length, data);
    else
        w->sysex(length, data);
}

void PartCopy::error(const char* message) {
    std::printf("// error: %s\n", message);
    ok_ = false;
}
