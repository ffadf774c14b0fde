// The forwarding overrides of a copying reader (MidiCopy, the tool's sorted
// copy, the tests' forwarder), generated from one list so that they cannot
// drift apart: each hands its event to the writer operation of the same
// name, which owns every rule of how an event is written.
//
//   in the class:        QUOREL_FORWARDING_DECLARATIONS
//   in its source file:  QUOREL_FORWARDING_DEFINITIONS(ClassName)
//
// A copy sets STREAMLARGE, so that a body larger than the window goes from
// the source to the writer in pieces (bodyof), and RAWINVALID, so that a
// channel message with a data byte above 127, which the writer's typed
// operations refuse, is copied as the bytes it is (through event, which
// routes a channel message by its channel as the typed operations go).
//
// The class tells where each event goes, through four members that return
// the writer or none to drop the event (its delta time then stays pending
// in the writer, so that the events after it keep their times):
//
//   MidiWrite* target();                        framing, time, system events
//   MidiWrite* target(int16_t& channel);        channel events; may change the channel
//   MidiWrite* prefixtarget(int16_t& channel);  the channel prefix, which names a channel
//   MidiWrite* metatarget(int16_t type, int32_t length, const uint8_t*& data);
//                                               meta events delivered generically;
//                                               may point data at other bytes of length
//
// Private to the library and the programs built with it in this tree.
#ifndef QUOREL_FORWARDING_H
#define QUOREL_FORWARDING_H

#include "quorel.h"
#include "smfbytes.h"

// The operations a copy hands on, in slot order: every event operation from
// header to gsexit but the named controllers and the pitch bend range,
// which the reader's defaults pass on through control (and so through any
// channel map, and through a control that a class derived from the copy
// overrides). X(destination, operation, parameters, writer
// call, ...); whatever follows X is passed on to every entry. Each calls
// the writer operation of the same name, but for sysex: the data as the
// reader delivers it may begin with F0 as the first byte of its count,
// which the writer's sysex would take for the message's own status byte,
// so it goes as the raw event that the writer writes exactly as given.
#define QUOREL_FORWARDED(X, ...)                                                                \
    X(target(), header, (int16_t format, int16_t, int16_t unitsperbeat),                       \
      header(format, 0, unitsperbeat), __VA_ARGS__)                                            \
    X(target(), trackstart, (int16_t, uint32_t, int16_t), trackstart(), __VA_ARGS__)           \
    X(target(), trackend, (int16_t), trackend(), __VA_ARGS__)                                  \
    X(target(), time, (uint32_t delta), time(delta), __VA_ARGS__)                              \
    X(QUOREL_EVENTTARGET(status), event, (int16_t status, int32_t length, const uint8_t* data), \
      event(status, length, bodyof(data)), __VA_ARGS__)                                        \
    X(metatarget(type, length, data), meta,                                                    \
      (int16_t type, int32_t length, const uint8_t* data), meta(type, length, bodyof(data)),   \
      __VA_ARGS__)                                                                             \
    X(target(), text, (int16_t type, int32_t length, const char*, const uint8_t* data),        \
      text(type, length, bodyof(data)), __VA_ARGS__)                                           \
    X(target(), endoftrack, (), endoftrack(), __VA_ARGS__)                                     \
    X(prefixtarget(channel), channelprefix, (int16_t channel), channelprefix(channel),         \
      __VA_ARGS__)                                                                             \
    X(target(), port, (int16_t port), port(port), __VA_ARGS__)                                 \
    X(target(), seqnumber, (uint16_t number), seqnumber(number), __VA_ARGS__)                  \
    X(target(), smpteoffset,                                                                   \
      (int16_t hours, int16_t minutes, int16_t seconds, int16_t frames, int16_t subframes),    \
      smpteoffset(hours, minutes, seconds, frames, subframes), __VA_ARGS__)                    \
    X(target(), timesig,                                                                       \
      (int16_t numerator, int16_t denominator, int16_t clocks, int16_t thirtyseconds),         \
      timesig(numerator, denominator, clocks, thirtyseconds), __VA_ARGS__)                     \
    X(target(), tempo, (uint32_t msperbeat), tempo(msperbeat), __VA_ARGS__)                    \
    X(target(), keysig, (int16_t sharpsflats, int16_t minor), keysig(sharpsflats, minor),      \
      __VA_ARGS__)                                                                             \
    X(target(channel), program, (int16_t channel, int16_t program), program(channel, program), \
      __VA_ARGS__)                                                                             \
    X(target(channel), control, (int16_t channel, int16_t controller, int16_t value),          \
      control(channel, controller, value), __VA_ARGS__)                                        \
    X(target(channel), noteon, (int16_t channel, int16_t note, int16_t velocity),              \
      noteon(channel, note, velocity), __VA_ARGS__)                                            \
    X(target(channel), noteoff, (int16_t channel, int16_t note, int16_t velocity),             \
      noteoff(channel, note, velocity), __VA_ARGS__)                                           \
    X(target(channel), pitchbend, (int16_t channel, int16_t value), pitchbend(channel, value), \
      __VA_ARGS__)                                                                             \
    X(target(channel), polyaftertouch, (int16_t channel, int16_t note, int16_t pressure),      \
      polyaftertouch(channel, note, pressure), __VA_ARGS__)                                    \
    X(target(channel), aftertouch, (int16_t channel, int16_t pressure),                        \
      aftertouch(channel, pressure), __VA_ARGS__)                                              \
    X(target(), songposition, (int16_t position), songposition(position), __VA_ARGS__)         \
    X(target(), songselect, (int16_t song), songselect(song), __VA_ARGS__)                     \
    X(target(), tunerequest, (), tunerequest(), __VA_ARGS__)                                   \
    X(target(), clock, (), clock(), __VA_ARGS__)                                               \
    X(target(), songstart, (), songstart(), __VA_ARGS__)                                       \
    X(target(), songcontinue, (), songcontinue(), __VA_ARGS__)                                 \
    X(target(), songstop, (), songstop(), __VA_ARGS__)                                         \
    X(target(), activesense, (), activesense(), __VA_ARGS__)                                   \
    X(target(), sysex, (int32_t length, const uint8_t* data),                                  \
      event(smfbytes::SYSEX, length, bodyof(data)), __VA_ARGS__)                               \
    X(target(), xgreset, (), xgreset(), __VA_ARGS__)                                           \
    X(target(), gmreset, (), gmreset(), __VA_ARGS__)                                           \
    X(target(), gsreset, (), gsreset(), __VA_ARGS__)                                           \
    X(target(), gsexit, (), gsexit(), __VA_ARGS__)

// The destination of a raw event: a channel message goes where a typed one
// of its channel would, with its status on the channel it goes to; any
// other event goes with the framing. A lambda, so that it reaches the
// class's own target members.
#define QUOREL_EVENTTARGET(status)                                               \
    [&]() -> MidiWrite* {                                                        \
        if (status < 0x80 || status >= smfbytes::SYSEX) return target();         \
        int16_t channel = static_cast<int16_t>(status & 0x0F);                   \
        MidiWrite* writer = target(channel);                                     \
        status = static_cast<int16_t>((status & 0xF0) | channel);                \
        return writer;                                                           \
    }()

#define QUOREL_DECLARE_FORWARD(destination, name, parameters, call, ...) \
    void name parameters override;
#define QUOREL_DEFINE_FORWARD(destination, name, parameters, call, C) \
    void C::name parameters {                                         \
        if (MidiWrite* w = destination) w->call;                      \
    }

#define QUOREL_FORWARDING_DECLARATIONS QUOREL_FORWARDED(QUOREL_DECLARE_FORWARD)
#define QUOREL_FORWARDING_DEFINITIONS(C) QUOREL_FORWARDED(QUOREL_DEFINE_FORWARD, C)

#endif
