// Temporary files for the fuzz targets: the readers and the writer under test
// work on named files, so each input is written to one first.
#ifndef FUZZ_FUZZFILES_H
#define FUZZ_FUZZFILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "quorel.h"

// Writes the input to this process's input file and returns its name.
const char* fuzzinput(const uint8_t* data, size_t size);
// The name of this process's output file (for the writer under test).
const char* fuzzoutput();
// An open stream on /dev/null for listings nobody reads.
FILE* fuzznull();

// A writer whose reports are not printed: a fuzz input may make it refuse
// events, which is expected and not a finding. The first error is kept.
class QuietWrite : public MidiWrite {
public:
    using MidiWrite::MidiWrite;
    ~QuietWrite() override { close(); }
    std::string firsterror;
    void error(const char* message) override {
        if (firsterror.empty()) firsterror = message;
    }
    void warning(const char*) override {}
};

#endif
