/*
 * Keeps one input and one output path per process, set at first use and then reused, so each input
 * overwrites the one before.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzzfiles.h"

namespace {

// Memory-backed when /dev/shm exists; one pair of files per process so that
// parallel fuzzing jobs do not share them.
std::string tempname(const char* role) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/karvel-fuzz-" + std::to_string(getpid()) + "-" + role;
}

struct TempFiles {
    std::string input = tempname("in.mid");
    std::string output = tempname("out.mid");
    ~TempFiles() {
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
};

// Built at the first call and destroyed at normal exit, which removes both files; the name
// pointers handed out stay valid until then.
TempFiles& files() {
    static TempFiles instance;
    return instance;
}

}  // namespace

const char* fuzzinput(const uint8_t* data, size_t size) {
    const char* name = files().input.c_str();
    FILE* f = std::fopen(name, "wb");
    // An empty input passes, since fwrite then returns 0. fclose is checked too because buffered
    // bytes may fail only there.
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::perror(name);
        std::abort();
    }
    return name;
}

const char* fuzzoutput() { return files().output.c_str(); }

FILE* fuzznull() {
    static FILE* null = std::fopen("/dev/null", "w");
    return null;
}
