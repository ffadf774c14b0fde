// Short display names of programs, drum kits and notes.
#include "nametables.h"
#include "quorel.h"

namespace {

// Kept apart from notebuffer, so one programname result and one notename result can be used
// together.
char numberbuffer[10];
// Just fits the longest names, four characters and the zero: "c#-1" for 1, "d#20" for 255.
char notebuffer[5];

const char* const PITCHCLASSES[12] = {"c", "c#", "d", "d#", "e", "f",
                                      "f#", "g", "g#", "a", "a#", "b"};

const char* formatnumber(int16_t n) {
    std::snprintf(numberbuffer, sizeof numberbuffer, "%d", n);
    return numberbuffer;
}

}  // namespace

const char* programname(int16_t program, int16_t channel) {
    if (channel == DRUMCHANNEL) {
        // DRUMKITS is searched by number, not indexed: its 8 entries carry their own program
        // numbers.
        for (const DrumKit& kit : DRUMKITS)
            if (kit.program == program) return kit.name;
        return formatnumber(program);
    }
    if (program >= 0 && program < NINSTRUMENTS) return INSTRUMENTNAMES[program];
    return formatnumber(program);
}

const char* gmprogramname(int16_t program) {
    return program >= 0 && program < NINSTRUMENTS ? GMPROGRAMNAMES[program] : nullptr;
}

const char* notename(int16_t note) {
    // The mask keeps the index below from going negative: -1 becomes 255.
    const int n = note & 0xFF;
    std::snprintf(notebuffer, sizeof notebuffer, "%s%d", PITCHCLASSES[n % 12], n / 12 - 1);
    return notebuffer;
}
