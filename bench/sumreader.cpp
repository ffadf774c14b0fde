// The library reader as a user's program meets it: sums the velocities of
// the note-ons and the pitches of the note-offs of a file, keeping no time
// and reporting no progress, and prints both sums.
// With -fast it reads through the library's fast path (MidiFastRead), as a
// program that wants speed writes its reader.
//
//     sumreader [-fast] FILE.mid
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quorel.h"

namespace {

struct Sums {
    uint64_t velocities = 0;
    uint64_t pitches = 0;
};

// The sums, kept by the operations of a reader over Base.
template <typename Base>
class Summing : public Base {
public:
    explicit Summing(const char* filename) : Base(filename, nullptr, 0) {
        this->flags_ |= MidiRead::NOTIME | MidiRead::NOPROGRESS;
    }
    void noteon(int16_t, int16_t, int16_t velocity) override {
        sums_.velocities += static_cast<uint64_t>(velocity);
    }
    void noteoff(int16_t, int16_t note, int16_t) override {
        sums_.pitches += static_cast<uint64_t>(note);
    }
    Sums sums_;
};

// A plain reader: every event through the general path and a virtual call.
class SumReader : public Summing<MidiRead> {
public:
    using Summing::Summing;
};

// The same operations, called directly by the fast path.
class FastSumReader final : public Summing<MidiFastRead<FastSumReader>> {
public:
    using Summing::Summing;
};

template <typename Reader>
int sum(const char* filename) {
    Reader reader(filename);
    if (reader.getf() == nullptr) {
        std::fprintf(stderr, "could not open %s\n", filename);
        return 1;
    }
    const int result = reader.run();
    std::printf("velocities %llu, pitches %llu\n",
                static_cast<unsigned long long>(reader.sums_.velocities),
                static_cast<unsigned long long>(reader.sums_.pitches));
    return result == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fast = argc == 3 && std::strcmp(argv[1], "-fast") == 0;
    if (argc != 2 && !fast) {
        std::fprintf(stderr, "usage: sumreader [-fast] FILE.mid\n");
        return 1;
    }
    return fast ? sum<FastSumReader>(argv[2]) : sum<SumReader>(argv[1]);
}
