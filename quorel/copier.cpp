// MidiCopy: replays every event it reads into a caller's writer, moving or
// dropping the channel events of single source channels on the way.
#include "quorel.h"

namespace {

constexpr int16_t SKIPPED = -1;   // channel map entry: events are not copied

}  // namespace

MidiCopy::MidiCopy(const char* filename, FILE* f) : MidiRead(filename, f, 0), dest_(nullptr) {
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

// --- framing and meta events -------------------------------------------------

void MidiCopy::header(int16_t format, int16_t, int16_t unitsperbeat) {
    // The writer fills in the number of tracks it was given when it closes.
    if (dest_) dest_->header(format, 0, unitsperbeat);
}

void MidiCopy::trackstart(int16_t, uint32_t, int16_t) {
    if (dest_) dest_->trackstart();
}

void MidiCopy::trackend(int16_t) {
    if (dest_) dest_->trackend();
}

// Forwarded before every event, also before those then skipped: the delta
// time stays pending in the writer, so later events keep their times.
void MidiCopy::time(uint32_t delta) {
    if (dest_) dest_->time(delta);
}

// Raw deliveries carry their status byte as read, channel included.
void MidiCopy::event(int16_t status, int32_t length, const uint8_t* data) {
    if (dest_) dest_->event(status, length, data);
}

void MidiCopy::meta(int16_t type, int32_t length, const uint8_t* data) {
    if (dest_) dest_->meta(type, length, data);
}

void MidiCopy::text(int16_t type, int32_t length, const char*, const uint8_t* data) {
    if (dest_) dest_->text(type, length, data);
}

void MidiCopy::endoftrack() {
    if (dest_) dest_->endoftrack();
}

// A prefix names a channel, so it follows the map; values of 16 and more
// name no channel of the map and are copied as they stand.
void MidiCopy::channelprefix(int16_t channel) {
    if (!dest_) return;
    const int16_t value = static_cast<int16_t>(channel & 0xFF);
    if (value >= 16) {
        dest_->channelprefix(value);
        return;
    }
    if (channelmap_[value] != SKIPPED) dest_->channelprefix(channelmap_[value]);
}

void MidiCopy::port(int16_t port) {
    if (dest_) dest_->port(port);
}

void MidiCopy::seqnumber(uint16_t number) {
    if (dest_) dest_->seqnumber(number);
}

void MidiCopy::smpteoffset(int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                           int16_t subframes) {
    if (dest_) dest_->smpteoffset(hours, minutes, seconds, frames, subframes);
}

void MidiCopy::timesig(int16_t numerator, int16_t denominator, int16_t clocks,
                       int16_t thirtyseconds) {
    if (dest_) dest_->timesig(numerator, denominator, clocks, thirtyseconds);
}

void MidiCopy::tempo(uint32_t msperbeat) {
    if (dest_) dest_->tempo(msperbeat);
}

void MidiCopy::keysig(int16_t sharpsflats, int16_t minor) {
    if (dest_) dest_->keysig(sharpsflats, minor);
}

// --- channel events ------------------------------------------------------------

void MidiCopy::program(int16_t channel, int16_t program) {
    if (MidiWrite* w = target(channel)) w->program(channel, program);
}

void MidiCopy::control(int16_t channel, int16_t controller, int16_t value) {
    if (MidiWrite* w = target(channel)) w->control(channel, controller, value);
}

void MidiCopy::bankmsb(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->bankmsb(channel, value);
}

void MidiCopy::modulation(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->modulation(channel, value);
}

void MidiCopy::breath(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->breath(channel, value);
}

void MidiCopy::foot(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->foot(channel, value);
}

void MidiCopy::portamentotime(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->portamentotime(channel, value);
}

void MidiCopy::dataentry(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->dataentry(channel, value);
}

void MidiCopy::volume(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->volume(channel, value);
}

void MidiCopy::balance(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->balance(channel, value);
}

void MidiCopy::expression(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->expression(channel, value);
}

void MidiCopy::banklsb(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->banklsb(channel, value);
}

void MidiCopy::sustain(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->sustain(channel, value);
}

void MidiCopy::reverb(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->reverb(channel, value);
}

void MidiCopy::chorus(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->chorus(channel, value);
}

void MidiCopy::dataincrement(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->dataincrement(channel, value);
}

void MidiCopy::datadecrement(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->datadecrement(channel, value);
}

void MidiCopy::noteon(int16_t channel, int16_t note, int16_t velocity) {
    if (MidiWrite* w = target(channel)) w->noteon(channel, note, velocity);
}

void MidiCopy::noteoff(int16_t channel, int16_t note, int16_t velocity) {
    if (MidiWrite* w = target(channel)) w->noteoff(channel, note, velocity);
}

void MidiCopy::pitchbend(int16_t channel, int16_t value) {
    if (MidiWrite* w = target(channel)) w->pitchbend(channel, value);
}

void MidiCopy::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
    if (MidiWrite* w = target(channel)) w->polyaftertouch(channel, note, pressure);
}

void MidiCopy::aftertouch(int16_t channel, int16_t pressure) {
    if (MidiWrite* w = target(channel)) w->aftertouch(channel, pressure);
}

// --- system events: copied whatever the map holds ---------------------------------

void MidiCopy::songposition(int16_t position) {
    if (dest_) dest_->songposition(position);
}

void MidiCopy::songselect(int16_t song) {
    if (dest_) dest_->songselect(song);
}

void MidiCopy::tunerequest() {
    if (dest_) dest_->tunerequest();
}

void MidiCopy::clock() {
    if (dest_) dest_->clock();
}

void MidiCopy::songstart() {
    if (dest_) dest_->songstart();
}

void MidiCopy::songcontinue() {
    if (dest_) dest_->songcontinue();
}

void MidiCopy::songstop() {
    if (dest_) dest_->songstop();
}

void MidiCopy::activesense() {
    if (dest_) dest_->activesense();
}

void MidiCopy::sysex(int32_t length, const uint8_t* data) {
    if (!dest_) return;
    // The writer drops a leading F0 of the data as a duplicate of the
    // status; when the source really holds F0 F0 ..., write it as it stands.
    if (length > 0 && data && data[0] == 0xF0)
        dest_->event(0xF0, length, data);
    else
        dest_->sysex(length, data);
}

void MidiCopy::xgreset() {
    if (dest_) dest_->xgreset();
}

void MidiCopy::gmreset() {
    if (dest_) dest_->gmreset();
}

void MidiCopy::gsreset() {
    if (dest_) dest_->gsreset();
}

void MidiCopy::gsexit() {
    if (dest_) dest_->gsexit();
}
