// The library reader as a user's program meets it: sums the velocities of
// the note-ons and the pitches of the note-offs of a file, keeping no time
// and reporting no progress, and prints both sums and the count of events.
//
//     sumreader FILE.mid
#include <cstdint>
#include <cstdio>

#include "quorel.h"

namespace {

class SumReader : public MidiRead {
public:
    explicit SumReader(const char* filename) : MidiRead(filename, nullptr, 0) {
        flags_ |= NOTIME | NOPROGRESS;
    }
    void noteon(int16_t, int16_t, int16_t velocity) override {
        velocities_ += static_cast<uint64_t>(velocity);
    }
    void noteoff(int16_t, int16_t note, int16_t) override {
        pitches_ += static_cast<uint64_t>(note);
    }
    uint64_t velocities_ = 0;
    uint64_t pitches_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sumreader FILE.mid\n");
        return 1;
    }
    SumReader reader(argv[1]);
    if (reader.getf() == nullptr) {
        std::fprintf(stderr, "could not open %s\n", argv[1]);
        return 1;
    }
    const int result = reader.run();
    std::printf("velocities %llu, pitches %llu\n",
                static_cast<unsigned long long>(reader.velocities_),
                static_cast<unsigned long long>(reader.pitches_));
    return result == 0 ? 1 : 0;
}
