// movechannel: copies a Standard MIDI File with the events of one MIDI
// channel moved to another, through quorel's MidiCopy.
//
//   movechannel source.mid destination.mid from to
//
// Channels are given as 1 to 16, as MIDI tools show them.
#include <quorel/quorel.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A channel argument 1..16 as the library's 0..15, or -1.
int16_t channelarg(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 16) return -1;
    return static_cast<int16_t>(value - 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: movechannel source.mid destination.mid from to\n"
                             "moves the events of channel from (1..16) to channel to.\n");
        return 1;
    }
    const int16_t from = channelarg(argv[3]);
    const int16_t to = channelarg(argv[4]);
    if (from < 0 || to < 0) {
        std::fprintf(stderr, "channels must be numbers from 1 to 16\n");
        return 1;
    }

    MidiCopy copy(argv[1], nullptr);
    if (!copy.getf()) {
        std::fprintf(stderr, "could not open %s\n", argv[1]);
        return 1;
    }
    MidiWrite out(argv[2]);
    if (!out.getf()) {
        std::fprintf(stderr, "could not create %s\n", argv[2]);
        return 1;
    }

    copy.setdest(&out);
    copy.mapchannel(from, to);
    const bool read = copy.run() == 1;
    copy.cleardest();
    const bool written = out.close();
    if (!read || !written) {
        std::fprintf(stderr, "%s: copy incomplete\n", argv[2]);
        return 1;
    }
    std::fprintf(stderr, "output written to %s\n", argv[2]);
    return 0;
}
