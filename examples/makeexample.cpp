// Writes examples/example.mid with quorel's writer: a format 1 file whose
// tracks stand out of channel order, with an empty comment track and a
// drum track, to try karvel on.
//
//   makeexample examples/example.mid
#include <cstdio>

#include <quorel/quorel.h>

namespace {

constexpr int16_t QUARTER = 96;

void name(MidiWrite& w, const char* text) {
    w.text(3, -1, reinterpret_cast<const uint8_t*>(text));
}

// A melody of quarter notes on one channel.
void melody(MidiWrite& w, int16_t channel, std::initializer_list<int16_t> notes) {
    for (int16_t note : notes) {
        w.noteon(channel, note, 90);
        w.time(QUARTER);
        w.noteoff(channel, note, 64);
    }
}

void tempotrack(MidiWrite& w) {
    w.trackstart();
    w.tempo(600000);
    w.timesig(3, 4, 24, 8);
    w.keysig(0, 0);
    w.time(QUARTER * 12);
    w.trackend();
}

void instrument(MidiWrite& w, const char* title, int16_t channel, int16_t program,
                std::initializer_list<int16_t> notes) {
    w.trackstart();
    name(w, title);
    w.program(channel, program);
    w.volume(channel, 100);
    melody(w, channel, notes);
    w.trackend();
}

void comments(MidiWrite& w) {
    w.trackstart();
    name(w, "Comments");
    const char* remark = "Made by makeexample for karvel";
    w.text(1, -1, reinterpret_cast<const uint8_t*>(remark));
    w.trackend();
}

void drums(MidiWrite& w) {
    w.trackstart();
    name(w, "Drums");
    for (int beat = 0; beat < 12; ++beat) {
        const int16_t key = beat % 3 == 0 ? 36 : 42;   // bass drum, closed hi-hat
        w.noteon(9, key, 100);
        w.time(QUARTER);
        w.noteoff(9, key, 0);
    }
    w.trackend();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeexample file.mid\n");
        return 1;
    }
    MidiWrite w(argv[1]);
    if (w.getf() == nullptr) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    w.header(1, 0, QUARTER);
    tempotrack(w);
    instrument(w, "Bass", 3, 33, {40, 47, 45, 43, 40, 47, 45, 43, 40, 47, 45, 40});
    comments(w);
    drums(w);
    instrument(w, "Piano", 0, 0, {64, 67, 72, 71, 67, 64, 65, 69, 72, 71, 67, 64});
    instrument(w, "Strings", 1, 48, {52, 52, 52, 55, 55, 55, 53, 53, 53, 52, 52, 52});
    return w.close() ? 0 : 1;
}
