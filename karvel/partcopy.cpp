// PartCopy: one pass over a track hands each event to the writer of the
// part it belongs to.
#include "karvel.h"

namespace {

constexpr int16_t ENDOFTRACK = 0x2F;

}  // namespace

PartCopy::PartCopy(const char* filename, FILE* f) : MidiRead(filename, f, 0) {
    flags_ = GENERICCONTROL | GENERICMETA | GENERICSYSEX;
}

void PartCopy::route(MidiWrite* others, const std::array<MidiWrite*, 16>& bychannel) {
    others_ = others;
    bychannel_ = bychannel;
    nwriters_ = 0;
    auto add = [&](MidiWrite* w) {
        if (w == nullptr) return;
        for (int16_t i = 0; i < nwriters_; ++i)
            if (writers_[i] == w) return;
        writers_[nwriters_++] = w;
    };
    add(others);
    for (MidiWrite* w : bychannel) add(w);
}

void PartCopy::route(MidiWrite* all) {
    std::array<MidiWrite*, 16> bychannel;
    bychannel.fill(all);
    route(all, bychannel);
}

void PartCopy::trackstart(int16_t, uint32_t, int16_t) {}
void PartCopy::trackend(int16_t) {}

// Every writer hears every delta time: the time of an event it does not
// get stays pending and passes to its next event.
void PartCopy::time(uint32_t delta) {
    for (int16_t i = 0; i < nwriters_; ++i) writers_[i]->time(delta);
}

void PartCopy::meta(int16_t type, int32_t length, const uint8_t* data) {
    if (others_ && type != ENDOFTRACK) others_->meta(type, length, data);
}

void PartCopy::program(int16_t channel, int16_t program) {
    if (MidiWrite* w = forchannel(channel)) w->program(channel, program);
}
void PartCopy::control(int16_t channel, int16_t controller, int16_t value) {
    if (MidiWrite* w = forchannel(channel)) w->control(channel, controller, value);
}
void PartCopy::noteon(int16_t channel, int16_t note, int16_t velocity) {
    if (MidiWrite* w = forchannel(channel)) w->noteon(channel, note, velocity);
}
void PartCopy::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    if (MidiWrite* w = forchannel(channel)) w->noteoff(channel, note, velocity);
}
void PartCopy::pitchbend(int16_t channel, int16_t value) {
    if (MidiWrite* w = forchannel(channel)) w->pitchbend(channel, value);
}
void PartCopy::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
    if (MidiWrite* w = forchannel(channel)) w->polyaftertouch(channel, note, pressure);
}
void PartCopy::aftertouch(int16_t channel, int16_t pressure) {
    if (MidiWrite* w = forchannel(channel)) w->aftertouch(channel, pressure);
}
void PartCopy::songposition(int16_t position) {
    if (others_) others_->songposition(position);
}
void PartCopy::songselect(int16_t song) {
    if (others_) others_->songselect(song);
}
void PartCopy::tunerequest() {
    if (others_) others_->tunerequest();
}
void PartCopy::clock() {
    if (others_) others_->clock();
}
void PartCopy::songstart() {
    if (others_) others_->songstart();
}
void PartCopy::songcontinue() {
    if (others_) others_->songcontinue();
}
void PartCopy::songstop() {
    if (others_) others_->songstop();
}
void PartCopy::activesense() {
    if (others_) others_->activesense();
}
void PartCopy::sysex(int32_t length, const uint8_t* data) {
    if (!others_) return;
    // The writer drops a leading F0 of the data as a duplicate of the status.
    if (length > 0 && data && data[0] == 0xF0)
        others_->event(0xF0, length, data);
    else
        others_->sysex(length, data);
}

void PartCopy::error(const char* message) {
    std::printf("// error: %s\n", message);
    ok_ = false;
}
