// karvel: rearranges the track chunks of a Standard MIDI File.
#ifndef KARVEL_KARVEL_H
#define KARVEL_KARVEL_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mtrack.h"

// Capacity of the -order list and of a track order; a source with this
// many tracks or more is not sorted.
constexpr int16_t MAXTRACKS = 150;

// What the command line asks for.
struct Options {
    const char* srcfile = nullptr;
    const char* dstfile = nullptr;
    bool track = false;
    bool channel = false;
    bool moveempty = false;
    std::array<int16_t, MAXTRACKS> wanted{};
    int16_t nwanted = 0;
};

// Prints the usage lines on standard error.
void usage();

// Reads the options from argv[1] on. Returns the index of the first file
// name (argc when there is none), or -1 when the run must end with exit
// code 1; the messages are printed then.
int parseoptions(int argc, char* const argv[], Options& options);

// A new track order: entry i is the source track number of output track
// i + 1.
struct TrackOrder {
    std::array<int16_t, MAXTRACKS> order{};
    int16_t ntracks = 0;
    bool toomany = false;      // MAXTRACKS tracks or more: not sorted
    bool track1notice = false; // a 1 not at the head of the -order list
    bool unchanged = false;    // every track stays at its place
};

// channels[i] is the channel of source track i + 1 (NOCHANNEL for a track
// that has none or no record). A pure function: it prints nothing.
TrackOrder computeorder(std::span<const int16_t> channels, std::span<const int16_t> wanted,
                        bool moveempty, bool bychannel);

// The channel of every track of the scan, NOCHANNEL where no record exists.
std::vector<int16_t> trackchannels(const TrackList& info);

// True when both names exist and are the same file (same device and inode,
// symbolic links followed).
bool samefile(const char* a, const char* b);

// The destination of the copy. A regular or new file is written under a
// temporary name in its directory and renamed over it only when the copy
// is complete; anything else (a pipe, a terminal, /dev/null) is written
// without being replaced.
class Destination {
public:
    explicit Destination(const char* name);
    ~Destination();

    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // The stream to write to, or null after printing "could not create".
    FILE* open();
    // Puts the complete copy in place (mode of a replaced file kept).
    // False, with a message, when that fails; the temporary file is gone.
    bool commit();
    // Removes the temporary file, if any; an existing destination stays.
    void discard();

private:
    FILE* opendirect();
    // Sends the complete copy from the temporary file to direct_.
    bool send();

    const char* name_;
    std::string temp_;        // the unfinished copy, or empty
    std::string target_;      // the file that the rename replaces
    FILE* direct_ = nullptr;  // a stream that cannot be positioned
    // The buffer of the stream open() hands out; it outlives the writer.
    std::unique_ptr<char[]> buffer_;
};

// The second reader of the source: hands every event of the track it reads
// on to the writer.
class SortCopy : public MidiRead {
public:
    SortCopy(const char* filename, FILE* f, MidiWrite& write);

    void trackstart(int16_t track, uint32_t length, int16_t channel) override;
    void trackend(int16_t track) override;
    void time(uint32_t delta) override;
    void meta(int16_t type, int32_t length, const uint8_t* data) override;
    void program(int16_t channel, int16_t program) override;
    void control(int16_t channel, int16_t controller, int16_t value) override;
    void noteon(int16_t channel, int16_t note, int16_t velocity) override;
    void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
    void pitchbend(int16_t channel, int16_t value) override;
    void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override;
    void aftertouch(int16_t channel, int16_t pressure) override;
    void songposition(int16_t position) override;
    void songselect(int16_t song) override;
    void tunerequest() override;
    void clock() override;
    void songstart() override;
    void songcontinue() override;
    void songstop() override;
    void activesense() override;
    void sysex(int32_t length, const uint8_t* data) override;
    // Prints "// error: %s" on standard output for the first error and
    // remembers it; the reader ends the track, and the copy fails.
    void error(const char* message) override;
    bool failed() const { return failed_; }

private:
    MidiWrite& write_;
    bool failed_ = false;
};

// Copies the tracks of info in the given order through reader into write.
// False when a track could not be copied (reported through reader.error,
// or a reader's stop without a report).
bool copytracks(const TrackList& info, const TrackOrder& order, SortCopy& reader,
                MidiWrite& write);

// The sort step: the order, its notices, and the copy to options.dstfile.
// Returns the exit code.
int sortmidi(const TrackList& info, const Options& options);

#endif
