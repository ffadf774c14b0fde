// The name tables behind programname, kept as data in instruments.cpp.
#ifndef QUOREL_NAMETABLES_H
#define QUOREL_NAMETABLES_H

#include <cstdint>

constexpr int16_t NINSTRUMENTS = 128;

struct DrumKit {
    int16_t program;
    const char* name;
};

extern const char* const INSTRUMENTNAMES[NINSTRUMENTS];
extern const DrumKit DRUMKITS[8];
extern const char* const GMPROGRAMNAMES[NINSTRUMENTS];

#endif
