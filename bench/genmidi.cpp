// Writes the benchmark's source file with the project's own writer: a
// conductor track and 99 note tracks out of channel order, about 4 million
// events per scale unit, with running status, texts and pitch bends. With
// FORMAT 0, one track instead that plays all 16 channels in turn, as
// commercial song files do (about 15 MB per scale unit). With -small, it
// writes COUNT files of the size of a real song instead: 4 to 12 tracks of
// a few hundred notes, some with lyrics, a reset or a tempo change.
//
//     genmidi OUTPUT.mid [SCALE] [FORMAT]
//     genmidi -small FOLDER COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorel.h"

namespace {

constexpr int TRACKS = 100;
constexpr long EVENTSPERTRACK = 40404;  // 99 note tracks: 4 million events

void text(MidiWrite& write, int16_t type, const char* value) {
    write.text(type, -1, reinterpret_cast<const uint8_t*>(value));
}

void conductor(MidiWrite& write, long events) {
    write.trackstart();
    text(write, 3, "Conductor");
    text(write, 2, "benchmark file, written by genmidi");
    write.timesig(4, 4, 24, 8);
    write.tempo(500000);
    for (long bar = 1; bar * 1920 < events * 60; bar *= 2) {
        write.time(uint32_t(bar) * 1920);
        text(write, 6, "section");
        write.tempo(uint32_t(400000 + (bar % 7) * 20000));
    }
    write.trackend();
}

void notetrack(MidiWrite& write, int number, long events) {
    int16_t channel = int16_t((number * 7) % 16);
    char name[32];
    std::snprintf(name, sizeof name, "Track %d", number);
    write.trackstart();
    text(write, 3, name);
    write.program(channel, int16_t(number % 128));
    write.volume(channel, 100);
    for (long i = 0; i < events; i += 2) {
        if (i % 2000 == 1000) {
            write.pitchbend(channel, int16_t(8192 + (i % 4000) - 2000));
            write.time(0);
            write.pitchbend(channel, 8192);
            i += 2;
            if (i >= events) break;
        }
        if (i % 20000 == 10000) text(write, 1, "a few words in the middle of a track");
        int16_t note = int16_t(36 + (i * 5 + number) % 60);
        write.time(150);
        write.noteon(channel, note, int16_t(40 + i % 80));
        write.time(i % 8 == 0 ? 240 : 30);
        write.noteon(channel, note, 0);  // a note-off that keeps the running status
    }
    write.trackend();
}

// One track: the tempo map and texts among notes that go round the 16
// channels, so that the running status rarely holds.
void formatzero(MidiWrite& write, long events) {
    write.trackstart();
    text(write, 3, "Song");
    write.timesig(4, 4, 24, 8);
    write.tempo(500000);
    for (int16_t channel = 0; channel < 16; ++channel) write.program(channel, int16_t(channel * 8));
    for (long i = 0; i < events; i += 2) {
        const int16_t channel = int16_t(i / 2 % 16);
        if (i % 40000 == 20000) text(write, 1, "a few words in the middle of the song");
        if (i % 200000 == 100000) write.tempo(uint32_t(400000 + (i % 7) * 20000));
        if (i % 2000 == 1000) write.pitchbend(channel, int16_t(8192 + (i % 4000) - 2000));
        const int16_t note = int16_t(36 + (i * 5) % 60);
        write.time(channel == 0 ? 60 : 0);
        write.noteon(channel, note, int16_t(40 + i % 80));
        write.time(channel == 15 ? 30 : 0);
        write.noteoff(channel, note, 64);
    }
    write.trackend();
}

// A song of its own shape for every number.
bool smallsong(const char* name, int number) {
    MidiWrite write(name);
    if (!write.getf()) return false;
    write.header(1, 0, 480);
    write.trackstart();
    text(write, 3, "Song");
    write.tempo(uint32_t(400000 + number % 9 * 25000));
    write.time(uint32_t(1920 * (8 + number % 8)));
    write.tempo(450000);
    write.trackend();
    const int tracks = 3 + number % 9;
    for (int t = 1; t <= tracks; ++t) {
        // Track 3 plays the drums; the others keep off their channel.
        int16_t channel = int16_t((t + number) % 16);
        if (t == 3) channel = 9;
        else if (channel == 9) channel = 10;
        write.trackstart();
        text(write, 3, "Part");
        if (t == 1 && number % 4 == 0) write.gmreset();
        write.program(channel, int16_t((number + t * 11) % 128));
        write.volume(channel, 90);
        const int notes = 150 + (number * 37 + t * 53) % 400;
        for (int i = 0; i < notes; ++i) {
            if (t == 2 && number % 3 == 0 && i % 8 == 0) text(write, 5, "la");
            const int16_t key = int16_t(40 + (i * 7 + t * 5) % 40);
            write.time(i % 4 == 0 ? 0 : 120);
            write.noteon(channel, key, int16_t(60 + i % 60));
            write.time(120);
            write.noteon(channel, key, 0);
        }
        write.trackend();
    }
    return write.close();
}

int writesmall(const char* folder, int count) {
    for (int number = 0; number < count; ++number) {
        char name[4096];
        std::snprintf(name, sizeof name, "%s/song%04d.mid", folder, number);
        if (!smallsong(name, number)) {
            std::fprintf(stderr, "genmidi: cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: genmidi OUTPUT.mid [SCALE] [FORMAT]\n"
                             "       genmidi -small FOLDER COUNT\n");
        return 1;
    }
    if (std::strcmp(argv[1], "-small") == 0 && argc == 4)
        return writesmall(argv[2], std::atoi(argv[3]));
    long scale = argc > 2 ? std::atol(argv[2]) : 1;
    if (scale < 1) scale = 1;
    long events = EVENTSPERTRACK * scale;
    const bool onetrack = argc > 3 && std::atoi(argv[3]) == 0;
    MidiWrite write(argv[1]);
    if (!write.getf()) {
        std::fprintf(stderr, "genmidi: cannot create %s\n", argv[1]);
        return 1;
    }
    if (onetrack) {
        write.header(0, 0, 480);
        formatzero(write, events * (TRACKS - 1) * 15 / 16);
        return write.close() ? 0 : 1;
    }
    write.header(1, 0, 480);
    conductor(write, events);
    for (int number = 2; number <= TRACKS; ++number) notetrack(write, number, events);
    return write.close() ? 0 : 1;
}
