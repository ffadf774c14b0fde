// Temporary files for the fuzz targets: the readers and the writer under test
// work on named files, so each input is written to one first.
#ifndef FUZZ_FUZZFILES_H
#define FUZZ_FUZZFILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Writes the input to this process's input file and returns its name.
const char* fuzzinput(const uint8_t* data, size_t size);
// The name of this process's output file (for the writer under test).
const char* fuzzoutput();
// An open stream on /dev/null for listings nobody reads.
FILE* fuzznull();

#endif
