// The parser's tables: text type names, meta dispatch and controller dispatch.
#include "quorel.h"
#include "smfbytes.h"

#include <array>

using namespace smfbytes;

namespace {

// Names of the text meta types 1..15 passed to text; none above 7.
constexpr const char* TEXTTYPENAMES[16] = {
    nullptr, "text", "copyright", "trackname", "instrument", "lyric", "marker", "cuepoint",
};

using NamedControl = void (MidiRead::*)(int16_t channel, int16_t value);

// Indexed by controller number; none means control. Controller 101 is
// looked at before the table: it may start the pitch bend range sequence.
constexpr auto BYCONTROLLER = [] {
    std::array<NamedControl, 128> table{};
#define QUOREL_TABLE_ENTRY(name, number, ...) table[number] = &MidiRead::name;
    QUOREL_NAMED_CONTROLLERS(QUOREL_TABLE_ENTRY)
#undef QUOREL_TABLE_ENTRY
    return table;
}();

}  // namespace

void MidiRead::dispatchcontrol(int16_t channel, int16_t controller, int16_t value) {
    if (controller == controllers::rpnmsb) {
        // The pitch bend range sequence: 101 = 0, then 100 = 0 and 6 = v,
        // each after a zero delta time and with its full status byte.
        const uint8_t status = static_cast<uint8_t>(0xB0 + channel);
        const uint8_t* p = value == 0 ? peekown(8) : nullptr;
        if (p && p[0] == 0 && p[1] == status && p[2] == controllers::rpnlsb && p[3] == 0 &&
            p[4] == 0 && p[5] == status && p[6] == controllers::dataentry) {
            int16_t semitones = p[7];
            consume(8);
            pitchbendrange(channel, semitones);
        } else {
            rpnmsb(channel, value);
        }
        return;
    }
    NamedControl report = controller < 128 ? BYCONTROLLER[controller] : nullptr;
    if (report) (this->*report)(channel, value);
    else control(channel, controller, value);
}

void MidiRead::dispatchmeta(int16_t type, int32_t length) {
    using Handler = void (*)(MidiRead& r, int16_t type, int32_t length);
    struct Rule {
        int16_t first, last;   // range of meta types
        int32_t length;        // required length, or -1 for any
        Handler report;
    };
    static constexpr Rule RULES[] = {
        {SEQNUMBER, SEQNUMBER, 2, [](MidiRead& r, int16_t, int32_t) { r.seqnumber(r.read16()); }},
        {FIRSTTEXT, LASTTEXT, -1,
         [](MidiRead& r, int16_t type, int32_t length) {
             const char* name = TEXTTYPENAMES[type];
             r.text(type, length, name, r.eventdata(length));
         }},
        {CHANNELPREFIX, CHANNELPREFIX, 1,
         [](MidiRead& r, int16_t, int32_t) { r.channelprefix(r.readbyte()); }},
        {PORT, PORT, 1, [](MidiRead& r, int16_t, int32_t) { r.port(r.readbyte()); }},
        {ENDOFTRACK, ENDOFTRACK, -1, [](MidiRead& r, int16_t, int32_t) { r.endoftrack(); }},
        {TEMPO, TEMPO, -1,
         [](MidiRead& r, int16_t type, int32_t length) {
             // Read whatever the length says, inside the chunk; the caller
             // moves to its end.
             if (r.pastchunk(3)) {
                 r.meta(type, length, r.eventdata(length));
                 return;
             }
             r.msperbeat_ = r.read24();
             r.tempo(r.msperbeat_);
         }},
        {SMPTEOFFSET, SMPTEOFFSET, 5,
         [](MidiRead& r, int16_t, int32_t) {
             const uint8_t* p = r.consume(5);
             if (p) r.smpteoffset(p[0], p[1], p[2], p[3], p[4]);
             else r.smpteoffset(0, 0, 0, 0, 0);
         }},
        {TIMESIG, TIMESIG, 4,
         [](MidiRead& r, int16_t type, int32_t length) {
             const uint8_t* p = r.consume(4);
             // 2 to the power of 15 or more has no 16-bit denominator.
             if (p && p[1] >= 15) r.meta(type, length, p);
             else if (p) r.timesig(p[0], static_cast<int16_t>(1 << p[1]), p[2], p[3]);
             else r.timesig(0, 1, 0, 0);
         }},
        {KEYSIG, KEYSIG, 2,
         [](MidiRead& r, int16_t type, int32_t length) {
             const uint8_t* p = r.consume(2);
             if (!p) {
                 r.meta(type, length, nullptr);
                 return;
             }
             int16_t sharpsflats = static_cast<int8_t>(p[0]);
             int16_t minor = static_cast<int8_t>(p[1]);
             if (sharpsflats >= -7 && sharpsflats <= 7 && (minor == 0 || minor == 1)) {
                 r.keysig(sharpsflats, minor);
             } else {
                 const uint8_t copy[2] = {p[0], p[1]};
                 r.meta(type, length, copy);
             }
         }},
    };
    for (const Rule& rule : RULES) {
        if (type < rule.first || type > rule.last) continue;
        if (rule.length < 0 || rule.length == length) {
            rule.report(*this, type, length);
            return;
        }
        break;
    }
    meta(type, length, eventdata(length));
}
